// The containers.Map storage under many keys: growth, removal and compaction, a map emptied and
// refilled, and a random sequence checked against a reference dictionary.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "marvex/marvex-runtime/builtins/containers/map/map_test_support.hpp"
#include "marvex/marvex-runtime/builtins/introspection/object_indexing.hpp"

namespace marvex_runtime::testing {
namespace {

using namespace map_tests;
// Drives MapStorage directly, without handles or builtins. Most of its entries are removed in
// shuffled order and new ones are appended behind the survivors; then both views of the storage
// are checked, the listing by for_each and the look-up by find, since they must agree after
// entries have moved.
TEST(MapStorage, ManyKeysSurviveGrowthRemovalAndCompaction) {
    using builtins::common::MapEntry;
    using builtins::common::MapKey;
    builtins::common::MapStorage s(builtins::common::MapKeyType::Double, builtins::common::MapValueType::Any, false);
    constexpr int kCount = 5000;
    // Each entry carries the key used for look-up, the key value that listings show, and the
    // stored value. The keys are distinct, so nothing needs to be looked up before appending.
    for (int k = 0; k < kCount; ++k) s.append({MapKey{static_cast<double>(k)}, num(k), num(k)});
    // A fixed seed keeps the removal order the same from run to run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::vector<int> order(kCount);
    for (int k = 0; k < kCount; ++k) order[k] = k;
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<bool> kept(kCount, true);
    // 5000 * 9 / 10 is 4500 removals, which leaves 500 entries scattered over the original range.
    for (int i = 0; i < kCount * 9 / 10; ++i) {
        ASSERT_TRUE(s.remove(MapKey{static_cast<double>(order[i])}));
        kept[order[i]] = false;
    }
    // This key was the first one removed, so a second removal must find nothing and say so.
    EXPECT_FALSE(s.remove(MapKey{static_cast<double>(order[0])}));
    for (int k = 0; k < kCount; k += 7) {
        // A missing multiple of seven comes back as a half-step key that no whole key can equal:
        // if 14 was removed, 14.5 is appended with the value 14.
        if (!s.find(MapKey{static_cast<double>(k)})) s.append({MapKey{k + 0.5}, num(k + 0.5), num(k)});
    }
    // The survivors come first, ascending because they were appended that way and removal must not
    // reorder them. The half-step keys follow in the order of the loop that added them.
    std::vector<double> expected;
    for (int k = 0; k < kCount; ++k)
        if (kept[k]) expected.push_back(k);
    for (int k = 0; k < kCount; k += 7)
        if (!kept[k]) expected.push_back(k + 0.5);
    std::vector<double> listed;
    s.for_each([&](const MapEntry& e) { listed.push_back(e.key_value.as<double>()); });
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(s.count(), expected.size());
    // Looks up all whole keys, removed ones included: a survivor must still lead to its own value,
    // and a removed key must not lead to an entry that took its place.
    for (int k = 0; k < kCount; ++k) {
        const MapEntry* e = s.find(MapKey{static_cast<double>(k)});
        ASSERT_EQ(e != nullptr, static_cast<bool>(kept[k])) << k;
        if (e) {
            EXPECT_EQ(e->value, num(k));
        }
    }
}

// Removal down to one entry across several blocks of places, then to none, and filling again:
// keys come back in insertion order, a re-assigned key keeps its place, a removed key comes last.
TEST(ContainersMap, EmptiedAndRefilledMapKeepsInsertionOrder) {
    Value m = make_map({});
    auto key = [](int k) { return "k" + std::to_string(k); };
    for (int k = 0; k < 300; ++k) ASSERT_TRUE(put(m, chars(key(k)), num(k)));
    // The one survivor is the last entry, so all the removed places lie before it.
    for (int k = 0; k < 299; ++k) ASSERT_TRUE(call("containers.Map.remove", {m, chars(key(k))}));
    EXPECT_EQ(key_texts(m), (std::vector<std::string>{"k299"}));
    ASSERT_TRUE(call("containers.Map.remove", {m, chars("k299")}));
    EXPECT_EQ(count(m), 0);
    // The order goes k5, k1, k7 after filling; assigning k1 again moves nothing; removing k5
    // leaves k1, k7; adding it again gives k1, k7, k5.
    for (int k : {5, 1, 7}) ASSERT_TRUE(put(m, chars(key(k)), num(k)));
    ASSERT_TRUE(put(m, chars("k1"), num(10)));
    ASSERT_TRUE(call("containers.Map.remove", {m, chars("k5")}));
    ASSERT_TRUE(put(m, chars("k5"), num(50)));
    EXPECT_EQ(key_texts(m), (std::vector<std::string>{"k1", "k7", "k5"}));
    EXPECT_EQ(*get(m, chars("k1")), num(10));
    EXPECT_EQ(*get(m, chars("k5")), num(50));
    // A key from the first filling must stay gone after the map has been filled again.
    EXPECT_EQ(failure_of(get(m, chars("k299"))), kMissing);
}

// Random assignments, lookups and removals, failed ones included, against a reference dictionary.
TEST(ContainersMap, RandomSequenceMatchesAReferenceDictionary) {
    std::mt19937 rng(20261217);
    Value m = make_map({});
    std::map<std::string, double> ref;
    // The reference dictionary iterates in key order, so insertion order needs a list of its own.
    std::vector<std::string> order;
    // Only 40 different keys exist, so over 3000 steps both hits and misses come up often.
    auto key = [&] { return "k" + std::to_string(rng() % 40); };
    for (int step = 0; step < 3000; ++step) {
        // The two keys can be equal, which the two-key cases below have to allow for.
        const std::string k1 = key(), k2 = key();
        switch (rng() % 6) {
            case 0: {
                const double v = static_cast<double>(rng() % 1000);
                ASSERT_TRUE(put(m, chars(k1), num(v)));
                if (!ref.contains(k1)) order.push_back(k1);
                ref[k1] = v;
                break;
            }
            case 1: {  // two keys, sometimes with one value too few
                const bool short_rhs = rng() % 3 == 0;
                std::vector<double> vs{static_cast<double>(step), static_cast<double>(step + 1)};
                if (short_rhs) vs.pop_back();
                const uint64_t n = vs.size();
                auto r = call("containers.Map.subsasgn", {m, str("()"), row({row({chars(k1), chars(k2)})}), tensor(vs, {1, n})});
                // A refused assignment leaves the reference untouched, so the checks after the
                // switch also notice a map that stored one of the two keys.
                ASSERT_EQ(static_cast<bool>(r), !short_rhs);
                if (!short_rhs) {
                    // With equal keys the first round adds the key to the order and the second
                    // only overwrites its value, so the later value wins.
                    for (const auto& [k, v] : {std::pair{k1, vs[0]}, std::pair{k2, vs[1]}}) {
                        if (!ref.contains(k)) order.push_back(k);
                        ref[k] = v;
                    }
                }
                break;
            }
            case 2: {
                auto r = get(m, chars(k1));
                if (ref.contains(k1)) {
                    EXPECT_EQ(*r, num(ref[k1]));
                } else {
                    EXPECT_EQ(failure_of(r), kMissing);
                }
                break;
            }
            case 3: {
                auto r = call("containers.Map.remove", {m, chars(k1)});
                ASSERT_EQ(static_cast<bool>(r), ref.contains(k1));
                if (r) {
                    ref.erase(k1);
                    order.erase(std::find(order.begin(), order.end(), k1));
                }
                break;
            }
            case 4: {  // all or nothing
                // Equal keys make the removal fail even when the key is present, because the
                // second mention finds nothing left to remove.
                const bool ok = k1 != k2 && ref.contains(k1) && ref.contains(k2);
                auto r = call("containers.Map.remove", {m, row({chars(k1), chars(k2)})});
                ASSERT_EQ(static_cast<bool>(r), ok);
                if (ok) {
                    for (const std::string& k : {k1, k2}) {
                        ref.erase(k);
                        order.erase(std::find(order.begin(), order.end(), k));
                    }
                }
                break;
            }
            default:
                EXPECT_EQ(*call("containers.Map.isKey", {m, chars(k1)}), Value(ref.contains(k1)));
                break;
        }
        // The count is compared after each step, the full key order only at every fiftieth; the
        // last step is 2999, so the order is compared once more after the loop.
        ASSERT_EQ(count(m), static_cast<double>(ref.size()));
        if (step % 50 == 0) {
            ASSERT_EQ(key_texts(m), order) << step;
        }
    }
    EXPECT_EQ(key_texts(m), order);
}

}  // namespace
}  // namespace marvex_runtime::testing
