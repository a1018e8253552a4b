// The sequence residency rule: the order of its checks, the environment words, the threshold.
#include <gtest/gtest.h>

#include "marvex/marvex-runtime/builtins/common/sequence_gpu.hpp"
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"

namespace marvex_runtime::builtins::common {
namespace {

using R = SequenceGpuReason;
using K = SequenceKind;

// Leaves the disable variable unset, so that a case varies the minimum alone.
SequenceEnv with_min(std::optional<std::string> min) {
    return {std::nullopt, std::move(min)};
}
SequenceEnv with_disable(std::optional<std::string> disable) {
    return {std::move(disable), std::nullopt};
}

// The smallest length the rule sends to the device.
uint64_t threshold(K kind, const SequenceEnv& env) {
    // Bisects on the decision itself, which works because it changes from no to yes once as the
    // length grows. Lengths below lo are known to fail; hi is a passing length or the starting
    // bound 2^62, which is returned untested when nothing shorter passes.
    uint64_t lo = 1, hi = uint64_t{1} << 62;
    while (lo < hi) {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (sequence_gpu_decision(mid, kind, false, env).prefer_gpu) {
            hi = mid;
        } else {
            // mid itself failed, so it is excluded; a passing mid stays a candidate as hi.
            lo = mid + 1;
        }
    }
    return lo;
}

TEST(SequenceGpuDecisionTest, ThresholdFromTheMinimumVariable) {
    // Must live through the whole test: with no provider the rule refuses each length before it
    // looks at the threshold, and the bisection would end at 2^62.
    marvex_runtime::testing::ThreadFakeProvider provider;
    struct Case {
        std::optional<std::string> min;
        K kind;
        uint64_t threshold;
    };
    // The rows cover the default for each kind, the floor of 1024 from both sides, accepted
    // spellings (a plus sign, blanks around the digits), and texts that do not parse and so give
    // the default. Halving for meshgrid comes before the floor: 2000 becomes 1000 and is then
    // raised to 1024.
    const Case cases[] = {
        {std::nullopt, K::Colon, 4096},
        {std::nullopt, K::Linspace, 4096},
        {std::nullopt, K::Logspace, 4096},
        {std::nullopt, K::Meshgrid, 2048},
        {"100", K::Colon, 1024},
        {"1025", K::Colon, 1025},
        {"1024", K::Colon, 1024},
        {"+5000", K::Colon, 5000},
        {" \t5000 \n", K::Colon, 5000},
        {"\u30005000\u3000", K::Colon, 5000},  // ideographic space trims too
        {"-5", K::Colon, 4096},
        {"5e3", K::Colon, 4096},
        {"", K::Colon, 4096},
        {"+", K::Colon, 4096},
        {"++5000", K::Colon, 4096},
        {"50 00", K::Colon, 4096},
        {"18446744073709551616", K::Colon, 4096},  // overflows 64 bits
        {"3000", K::Meshgrid, 1500},
        {"2000", K::Meshgrid, 1024},
        {"2051", K::Meshgrid, 1026},                 // 1025.5 rounds half away from zero
        {std::string("50\xff", 3), K::Colon, 4096},  // not valid Unicode: unset
    };
    for (const Case& c : cases) {
        EXPECT_EQ(threshold(c.kind, with_min(c.min)), c.threshold) << c.min.value_or("<unset>");
    }
    // A minimum beyond the signed range saturates at 2^63 - 1.
    const SequenceEnv huge = with_min("18446744073709551615");
    // These lengths lie above the bisection's upper bound of 2^62, so the two sides of the
    // saturated threshold are tested by direct calls.
    EXPECT_FALSE(sequence_gpu_decision(INT64_MAX - 1, K::Colon, false, huge).prefer_gpu);
    EXPECT_TRUE(sequence_gpu_decision(INT64_MAX, K::Colon, false, huge).prefer_gpu);
    // An empty environment uses the default of 4096; the pair checks the reason just below it and
    // exactly at it.
    EXPECT_EQ(sequence_gpu_decision(4095, K::Colon, false, {}).reason, R::BelowThreshold);
    EXPECT_EQ(sequence_gpu_decision(4096, K::Colon, false, {}).reason, R::ThresholdHint);
}

// Many rows meet two conditions at once, for example length 0 with the variable set to "yes", so
// the reported reason shows which check comes first.
TEST(SequenceGpuDecisionTest, OrderOfTheChecks) {
    struct Case {
        const char* label;
        bool provider;
        uint64_t len;
        bool prefer;
        std::optional<std::string> disable;
        SequenceGpuDecision expected;
    };
    // The length 1 << 20 is 1048576, far above the default threshold of 4096, so a row where
    // nothing else applies must report ThresholdHint.
    const Case cases[] = {
        {"device input wins over the variable", true, 10, true, "1", {true, R::ExplicitGpuInput}},
        {"device input without a provider", false, 0, true, std::nullopt, {true, R::ExplicitGpuInput}},
        {"length 0 before the variable", true, 0, false, "yes", {false, R::ZeroLength}},
        {"length 0 without a provider", false, 0, false, std::nullopt, {false, R::ZeroLength}},
        {"TRUE with blanks", true, 1 << 20, false, "  TRUE ", {false, R::DisabledByEnv}},
        {"Yes", true, 1 << 20, false, "Yes", {false, R::DisabledByEnv}},
        {"1", true, 1 << 20, false, "1", {false, R::DisabledByEnv}},
        {"disabled before the provider check", false, 1 << 20, false, "1", {false, R::DisabledByEnv}},
        {"on has no effect", true, 1 << 20, false, "on", {true, R::ThresholdHint}},
        {"0 has no effect", true, 1 << 20, false, "0", {true, R::ThresholdHint}},
        {"false has no effect", true, 1 << 20, false, "false", {true, R::ThresholdHint}},
        {"invalid Unicode counts as unset", true, 1 << 20, false, std::string("1\xc0", 2), {true, R::ThresholdHint}},
        {"no provider", false, 1 << 20, false, std::nullopt, {false, R::ProviderUnavailable}},
    };
    for (const Case& c : cases) {
        // Built anew for each row and destroyed at the end of the iteration, so a row that asks
        // for no provider does not inherit the one before it.
        std::optional<marvex_runtime::testing::ThreadFakeProvider> provider;
        if (c.provider) provider.emplace();
        const SequenceGpuDecision d = sequence_gpu_decision(c.len, K::Linspace, c.prefer, with_disable(c.disable));
        EXPECT_EQ(d.prefer_gpu, c.expected.prefer_gpu) << c.label;
        // Comparing names instead of enumerators makes a failing row print readable words.
        EXPECT_EQ(sequence_gpu_reason_name(d.reason), sequence_gpu_reason_name(c.expected.reason)) << c.label;
    }
}

// The process environment is read at every call: set here in a child process.
TEST(SequenceGpuDecisionTest, ReadsTheProcessEnvironmentAtEveryCall) {
    // The child exits with 0 only if three steps hold: a length of 2000 meets a minimum of 2000,
    // setting the disable word then turns the device off, and an unparsable minimum with the word
    // removed restores the boundary between 4095 and 4096. Running in a child keeps these settings
    // out of the other tests.
    EXPECT_EXIT(
        {
            marvex_runtime::testing::ThreadFakeProvider provider;
            setenv("MARVEX_SEQUENCE_GPU_MIN", "2000", 1);
            unsetenv("MARVEX_SEQUENCE_GPU_DISABLE");
            const bool low = sequence_gpu_enabled(2000, K::Colon, false).prefer_gpu;
            setenv("MARVEX_SEQUENCE_GPU_DISABLE", "yes", 1);
            const bool off = !sequence_gpu_enabled(2000, K::Colon, false).prefer_gpu;
            setenv("MARVEX_SEQUENCE_GPU_MIN", "junk", 1);
            unsetenv("MARVEX_SEQUENCE_GPU_DISABLE");
            const bool back = !sequence_gpu_enabled(4095, K::Colon, false).prefer_gpu &&
                              sequence_gpu_enabled(4096, K::Colon, false).prefer_gpu;
            std::exit(low && off && back ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace marvex_runtime::builtins::common
