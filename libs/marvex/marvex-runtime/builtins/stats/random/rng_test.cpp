// rng by name: snapshots, seeding, options, restores, the shuffle seed, errors and the provider push.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "marvex/marvex-runtime/builtins/common/rng_state.hpp"
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing::rng_test {
namespace {

namespace gen = builtins::common::rng;

// The state that rng(1) must produce, pinned as a literal rather than derived, so a change in how
// seeds map to states fails both the snapshot test and the provider test.
constexpr uint64_t kSeed1State = 0x910A2DEC89025CC1ULL;

Value num(double x) { return Value(x); }
// A 1x2 row tensor, the shape in which a snapshot carries its State field.
Value pair(double low, double high) { return Value(make_tensor({low, high}, {1, 2}).value()); }
// The 64-bit state is split into two 32-bit halves, low half first, because a double holds
// integers exactly only up to 2^53. State 5 + 2^32 becomes [5, 1].
Value snapshot(double seed, uint64_t state) {
    StructValue s = make_struct_value();
    s.insert("Type", str("twister"));
    s.insert("Seed", num(seed));
    s.insert("State", pair(static_cast<double>(state & 0xFFFFFFFFULL), static_cast<double>(state >> 32)));
    return Value(std::move(s));
}
// Fields go in under exactly the names given, so a case can change a name's letter case or leave a
// field out.
Value restore_struct(std::initializer_list<std::pair<std::string, Value>> fields) {
    StructValue s = make_struct_value();
    for (const auto& [name, v] : fields) s.insert(name, v);
    return Value(std::move(s));
}
std::optional<std::string> builtin_of(const BuiltinResult& r) {
    return r ? std::nullopt : r.error().context.builtin;
}
// Reads the record directly instead of through a snapshot, since a snapshot shows a missing seed
// as 0. The temporary lock lives until the result has been copied.
gen::RngState record() { return gen::RngLock().state(); }
// The generator outlives a single call, so a test that expects default settings has to put them
// back first.
void reset() { ASSERT_TRUE(call("rng", {str("default")})); }

const Value kDefault = snapshot(0, gen::kDefaultState);

TEST(RngTest, SnapshotsSeedsAndRestores) {
    reset();
    EXPECT_EQ(call("rng", {}).value(), kDefault);
    // The literal pins the default itself; the check above would still pass if kDefaultState and
    // the generator changed together.
    EXPECT_EQ(call("rng", {}).value(), snapshot(0, 0x9E3779B97F4A7C15ULL));
    EXPECT_EQ(call("rng", {num(1)}).value(), kDefault);  // the settings it replaced
    EXPECT_EQ(call("rng", {}).value(), snapshot(1, kSeed1State));

    // A snapshot restores the exact stream, draws in between notwithstanding.
    const Value s = call("rng", {}).value();
    // This draw advances the state, so an equal second draw shows that the restore really rewound
    // the stream.
    const Value first = call("rand", {num(1), num(4)}).value();
    ASSERT_TRUE(call("rng", {s}));
    EXPECT_EQ(call("rand", {num(1), num(4)}).value(), first);

    // Option and generator names work in either letter case, and zero may be an integer, a
    // negative zero or 1e-17, which is near enough to an integer to be read as 0.
    for (const Value& to_default : {str("default"), str("DEFAULT"), str("twister"), str("marvex-lcg"), num(0),
                                    Value(IntValue::i32(0)), num(-0.0), num(1e-17)}) {
        // Seeding with 5 first moves the record off the default; without it, a call that did
        // nothing would pass.
        ASSERT_TRUE(call("rng", {num(5)}));
        ASSERT_TRUE(call("rng", {to_default})) << to_default.fmt_debug();
        EXPECT_EQ(call("rng", {}).value(), kDefault) << to_default.fmt_debug();
    }
    // 2^53 is accepted as a double, while an int64 seed may go beyond it, here to 2^60. A 1x1
    // tensor counts as a scalar.
    const std::vector<Value> accepted = {num(std::ldexp(1.0, 53)), Value(IntValue::i64(int64_t{1} << 60)),
                                         Value(make_tensor({7}, {1, 1}).value())};
    for (const Value& seed : accepted) EXPECT_TRUE(call("rng", {seed, str("twister")})) << seed.fmt_debug();
    // The loop ends on the tensor seed, so the record must hold its 7.
    EXPECT_EQ(record().seed, 7u);

    // Lower-case fields; a struct without a seed leaves none, reported as 0.
    ASSERT_TRUE(call("rng", {restore_struct({{"type", str("twister")}, {"state", pair(5, 1)}})}));
    // Only the record can tell "no seed" from "seed 0"; the snapshot below reports 0 for both.
    EXPECT_EQ(record().seed, std::nullopt);
    // State [5, 1] is read low word first: 5 + 1 * 2^32 = 4294967301.
    EXPECT_EQ(record().state, 5 + (1ULL << 32));
    EXPECT_EQ(call("rng", {}).value(), snapshot(0, 5 + (1ULL << 32)));
    // A scalar State is accepted too and gives the low word, with the high word zero.
    ASSERT_TRUE(call("rng", {restore_struct({{"Type", str("default")}, {"Seed", num(3)}, {"State", num(9)}})}));
    EXPECT_EQ(record().state, 9u);
    EXPECT_EQ(record().seed, 3u);
}

TEST(RngTest, ShuffleSeeds) {
    ASSERT_EQ(setenv("MARVEX_RNG_SHUFFLE_SEED", "123", 1), 0);
    ASSERT_TRUE(call("rng", {num(123)}));
    // Reference record from an explicit seed; a shuffle that takes its seed from the variable must
    // give the same seed and state.
    const gen::RngState by_seed = record();
    for (const char* env : {"123", "+123"}) {
        ASSERT_EQ(setenv("MARVEX_RNG_SHUFFLE_SEED", env, 1), 0);
        // Without this reset the record left by the earlier seeding would satisfy the checks even
        // if the shuffle did nothing.
        reset();
        ASSERT_TRUE(call("rng", {str("shuffle")}));
        EXPECT_EQ(record().seed, by_seed.seed) << env;
        EXPECT_EQ(record().state, by_seed.state) << env;
    }
    // Texts that are no plain unsigned decimal fall through to the clock, whose seed fits 53 bits
    // and is never 0, so its snapshot restores.
    for (const char* env : {" 123", "-5", "+", "", "18446744073709551616", "12a"}) {
        // 18446744073709551616 is 2^64, one past the largest uint64_t, so overflow is treated like
        // malformed text.
        ASSERT_EQ(setenv("MARVEX_RNG_SHUFFLE_SEED", env, 1), 0);
        ASSERT_TRUE(call("rng", {str("shuffle")}));
        const gen::RngState shuffled = record();
        ASSERT_TRUE(shuffled.seed.has_value());
        EXPECT_NE(*shuffled.seed, 0u);
        // The bound matters because a Seed field above 2^53 is refused on restore, which would
        // make the shuffled snapshot unusable.
        EXPECT_LE(*shuffled.seed, 1ULL << 53) << env;
        const Value s = call("rng", {}).value();
        // Wipes the shuffled state, so the final check passes only if the snapshot brings it back.
        reset();
        ASSERT_TRUE(call("rng", {s})) << env;
        EXPECT_EQ(record().state, shuffled.state);
    }
    // The environment belongs to the whole process, so the variable must not reach later tests.
    unsetenv("MARVEX_RNG_SHUFFLE_SEED");
}

TEST(RngTest, BadArgumentsLeaveTheRecordUnchanged) {
    const std::string invalid = "Marvex:rng:InvalidArgument";
    const std::string negative = "Marvex:rng:SeedMustBeNonnegative";
    const std::string generator = "Marvex:rng:GeneratorUnsupported";
    struct Case {
        std::vector<Value> args;
        Failure expected;
    };
    // Some cases pin the order of checks: "foo" with "bar" reports the generator, but "foo" with
    // "twister" reports the option, so the generator name is checked first. The seed case uses
    // 2^53 + 2 because 2^53 + 1 has no double of its own. "TYPE" is refused although "Type" and
    // "type" work, so field lookup does not ignore case in general. 4294967296 is 2^32, one more
    // than a State word can hold.
    const std::vector<Case> cases = {
        {{num(1), num(2), num(3)}, {"rng: invalid number of arguments", invalid}},
        {{num(-1)}, {"rng: seed: seed must be non-negative", negative}},
        {{Value(IntValue::i8(-3))}, {"rng: seed: seed must be non-negative", negative}},
        {{num(NAN)}, {"rng: seed: seed must be finite", invalid}},
        {{num(0.5)}, {"rng: seed: seed must be an integer", invalid}},
        {{num(std::ldexp(1.0, 53) + 2)}, {"rng: seed: seed exceeds 53-bit integer precision", invalid}},
        {{Value(true)}, {"rng: seed: expected a scalar numeric seed", invalid}},
        {{Value(make_tensor({1, 2}, {1, 2}).value())}, {"rng: seed: expected a scalar numeric seed", invalid}},
        {{str("foo")}, {"rng: unknown option 'foo'", invalid}},
        {{str("shuffle"), num(5)}, {"rng: generator name must be a string", invalid}},
        {{num(5), str("mt19937")}, {"rng: generator 'mt19937' is not supported", generator}},
        {{str("foo"), str("twister")}, {"rng: unknown option 'foo'", invalid}},
        {{str("foo"), str("bar")}, {"rng: generator 'bar' is not supported", generator}},
        {{restore_struct({{"State", num(1)}})},
         {"rng: state struct is missing the 'Type' field", "Marvex:rng:StateTypeFieldMissing"}},
        {{restore_struct({{"TYPE", str("twister")}, {"State", num(1)}})},
         {"rng: state struct is missing the 'Type' field", "Marvex:rng:StateTypeFieldMissing"}},
        {{restore_struct({{"Type", num(1)}, {"State", num(1)}})}, {"rng: Type field must be a string", invalid}},
        {{restore_struct({{"Type", str("philox")}, {"State", num(1)}})},
         {"rng: generator 'philox' is not supported", generator}},
        {{restore_struct({{"Type", str("twister")}})}, {"rng: state struct is missing the 'State' field", invalid}},
        {{restore_struct({{"Type", str("twister")}, {"Seed", num(-2)}, {"State", num(1)}})},
         {"rng: Seed: seed must be non-negative", negative}},
        {{restore_struct({{"Type", str("twister")}, {"Seed", num(std::ldexp(1.0, 60))}, {"State", num(1)}})},
         {"rng: Seed: seed exceeds 53-bit integer precision", invalid}},
        {{restore_struct({{"Type", str("twister")}, {"State", num(-1)}})}, {"rng: State must be non-negative", invalid}},
        {{restore_struct({{"Type", str("twister")}, {"State", num(INFINITY)}})}, {"rng: State must be finite", invalid}},
        {{restore_struct({{"Type", str("twister")}, {"State", num(1.5)}})},
         {"rng: State must be an integer vector", invalid}},
        {{restore_struct({{"Type", str("twister")}, {"State", Value(make_tensor({1, 2, 3}, {1, 3}).value())}})},
         {"rng: State tensor must contain one or two elements", invalid}},
        {{restore_struct({{"Type", str("twister")}, {"State", pair(4294967296.0, 0)}})},
         {"rng: State[1]: exceeds uint32 precision", invalid}},
        {{restore_struct({{"Type", str("twister")}, {"State", pair(1, -1)}})},
         {"rng: State[2]: must be non-negative", invalid}},
        {{restore_struct({{"Type", str("twister")}, {"State", str("x")}})},
         {"rng: unsupported State value " + str("x").fmt_debug(), invalid}},
    };
    // A seed other than the default makes an unwanted reset visible as well as a partial write.
    ASSERT_TRUE(call("rng", {num(42)}));
    const gen::RngState before = record();
    for (const Case& c : cases) {
        BuiltinResult r = call("rng", c.args);
        EXPECT_EQ(failure_of(r), c.expected);
        EXPECT_EQ(builtin_of(r), "rng") << c.expected.message;
        // Arguments must be fully checked before anything is stored; a struct with a good Type and
        // a bad State may not leave half its settings behind.
        EXPECT_EQ(record().state, before.state) << c.expected.message;
        EXPECT_EQ(record().seed, before.seed) << c.expected.message;
    }
}

TEST(RngTest, NewStateReachesTheProvider) {
    // Has to exist before the first seeding call, since the checks read the calls and the state it
    // recorded.
    ThreadFakeProvider fake;
    ASSERT_TRUE(call("rng", {num(1)}));
    EXPECT_EQ(fake.rng_state, kSeed1State);
    EXPECT_EQ(fake.calls, std::vector<std::string>{"set_rng_state " + std::to_string(kSeed1State)});
    // A query sends nothing; a failing push is no error.
    ASSERT_TRUE(call("rng", {}));
    fake.fail_on["set_rng_state"] = 0;
    EXPECT_TRUE(call("rng", {str("default")}));
    // Two calls in total: the first seeding and the failed push, which is still recorded. The
    // query in between added none.
    EXPECT_EQ(fake.calls.size(), 2u);
}

}  // namespace
}  // namespace marvex_runtime::testing::rng_test
