// How the containers.Map builtins reach a map: the call that lends its arguments and the call that
// hands them over answer alike, callers on several threads share maps safely, and an exception
// thrown while a map is open for writing poisons the registry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "marvex/marvex-runtime/builtins/containers/map/map_test_support.hpp"
#include "marvex/marvex-runtime/call_by_move.hpp"

namespace marvex_runtime::testing {
namespace {

using namespace map_tests;

// Each row runs once with the arguments lent (read where they stand) and once handed over, on maps
// filled alike: the answers, and the maps' keys and values afterwards, are the same.
TEST(ContainersMapAccess, LentAndHandedOverArgumentsAnswerAlike) {
    struct Row {
        const char* label;
        const char* builtin;
        std::vector<Value> rest;  // the arguments after the map
    };
    const std::vector<Row> rows = {
        {"new key", "containers.Map.subsasgn", {str("()"), row({chars("z")}), num(9)}},
        {"replaced key", "containers.Map.subsasgn", {str("()"), row({chars("a")}), chars("text")}},
        {"two keys", "containers.Map.subsasgn", {str("()"), row({row({chars("a"), chars("y")})}), tensor({7, 8}, {1, 2})}},
        {"values too few", "containers.Map.subsasgn", {str("()"), row({row({chars("a"), chars("y")})}), num(1)}},
        {"bad kind", "containers.Map.subsasgn", {str("{}"), row({chars("a")}), num(1)}},
        {"numeric key", "containers.Map.subsasgn", {str("()"), row({num(1)}), num(1)}},
        {"remove one", "containers.Map.remove", {chars("b")}},
        {"remove missing", "containers.Map.remove", {chars("q")}},
        {"remove two", "containers.Map.remove", {row({chars("a"), chars("b")})}},
        {"remove twice", "containers.Map.remove", {row({chars("a"), chars("a")})}},
    };
    auto filled = [] {
        Value m = make_map({});
        EXPECT_TRUE(put(m, chars("a"), num(1)));
        EXPECT_TRUE(put(m, chars("b"), num(2)));
        return m;
    };
    auto contents = [](const Value& m) { return std::pair(*call("containers.Map.keys", {m}), *call("containers.Map.values", {m})); };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        Value lent_map = filled(), moved_map = filled();
        std::vector<Value> lent{lent_map}, moved{moved_map};
        lent.insert(lent.end(), r.rest.begin(), r.rest.end());
        moved.insert(moved.end(), r.rest.begin(), r.rest.end());
        BuiltinResult a = call_builtin(r.builtin, lent, 1);
        BuiltinResult b = call_builtin_moved(r.builtin, BuiltinArgs(std::move(moved)), 1);
        ASSERT_EQ(static_cast<bool>(a), static_cast<bool>(b));
        if (a) {
            EXPECT_TRUE(a->as<HandleRef>() == lent_map.as<HandleRef>());
            EXPECT_TRUE(b->as<HandleRef>() == moved_map.as<HandleRef>());
        } else {
            EXPECT_EQ(failure_of(a), failure_of(b));
        }
        EXPECT_EQ(contents(lent_map), contents(moved_map));
    }
}

// Writers, readers and removers on one shared map and on maps of their own, at once. The values
// stored are maps too, so replacing or removing one drops the last handle of another map, whose
// record then leaves the registry under the same lock.
TEST(ContainersMapAccess, CallersOnSeveralThreadsShareMaps) {
    constexpr int kThreads = 4;
    constexpr int kKeys = 300;
    const size_t records = builtins::common::map_registry_size();
    {
        Value shared = make_map({});
        std::vector<std::thread> threads;
        std::vector<int> faults(kThreads, 0);
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                Value own = make_map({});
                auto key = [t](int k) { return chars("t" + std::to_string(t) + "k" + std::to_string(k)); };
                for (int k = 0; k < kKeys; ++k) {
                    Value inner = *call("containers.Map", {});
                    faults[t] += !put(shared, key(k), inner) + !put(own, key(k), inner);
                    faults[t] += !put(shared, key(k), *call("containers.Map", {}));  // drops the first inner map's shared copy
                    faults[t] += !get(shared, key(k)) + !get(own, key(k));
                    if (k % 2 == 0) faults[t] += !call("containers.Map.remove", {shared, key(k)});
                }
                faults[t] += count(own) != kKeys;
            });
        }
        for (std::thread& th : threads) th.join();
        for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[t], 0) << "thread " << t;
        EXPECT_EQ(count(shared), kThreads * kKeys / 2);
        EXPECT_EQ(builtins::common::map_registry_size(), records + 1 + kThreads * kKeys / 2);
    }
    EXPECT_EQ(builtins::common::map_registry_size(), records);
}

// Throws inside a write on m, then reads m and writes a map made before: 0 when both answer the
// poisoned registry's error.
int poison_and_check(const Value& m) {
    Value other = make_map({});
    try {
        (void)builtins::common::with_map_write(m, "test", [](builtins::common::MapWrite&) -> BuiltinResult {
            throw std::runtime_error("halfway");
        });
    } catch (const std::runtime_error&) {
    }
    const Failure poisoned{"containers.Map: internal operation failed: registry lock poisoned",
                           "Marvex:containers.Map:Internal"};
    return failure_of(get(m, chars("k"))) == poisoned && failure_of(put(other, chars("k"), num(2))) == poisoned ? 0 : 1;
}

// A failure answered as an error leaves the registry usable; an exception thrown halfway through a
// change poisons it for every map (in a child process, since poisoning lasts).
TEST(ContainersMapAccessDeathTest, AnExceptionWhileWritingPoisonsTheRegistry) {
    Value m = make_map({});
    EXPECT_EQ(failure_of(call("containers.Map.remove", {m, chars("absent")})), kMissing);
    ASSERT_TRUE(put(m, chars("k"), num(1)));
    EXPECT_EXIT(std::exit(poison_and_check(m)), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(*get(m, chars("k")), num(1));
}

}  // namespace
}  // namespace marvex_runtime::testing
