// linspace by name: the formula and its pinned last point, counts at their edges, complex rows,
// argument errors, and the device route with its trace lines.
#include <cmath>
#include <complex>
#include <limits>

#include "common/logging/log.hpp"
#include "marvex/marvex-runtime/builtins/array/creation/creation_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// Each row holds a label, the arguments and the expected row. With 1, 0, 4 the third point is 2 *
// (-1/3) + 1 = 0.33333333333333337, which pins the formula start + k * step, while the last point
// is exactly 0 because stop is written there directly. For the same reason one point gives stop,
// not start. Counts a hair off an integer are rounded: 1e-17 is 0 and 1.0000000000000002 is 1.
constexpr ValueRow kPointsAndCountsValues[] = {
    {"0:1 in 5", "0, 1, 5", "[0 0.25 0.5 0.75 1]"},
    {"n = 1 is stop", "2, 7, 1", "[7]"},
    {"n = 2", "2, 7, 2", "[2 7]"},
    {"n = 0", "2, 7, 0", "zeros(1, 0)"},
    {"n = false", "2, 7, false", "zeros(1, 0)"},
    {"n = true", "2, 7, true", "[7]"},
    {"n = int8(3)", "0, 1, int8(3)", "[0 0.5 1]"},
    {"n = 1e-17 is 0", "1, 2, 1e-17", "zeros(1, 0)"},
    {"n = 1.0000000000000002 is 1", "1, 2, 1.0000000000000002", "[2]"},
    {"1x1x1 count", "0, 1, reshape([3], 1, 1, 1)", "[0 0.5 1]"},
    {"5:5", "5, 5, 3", "[5 5 5]"},
    {"decreasing, 1/3 steps", "1, 0, 4", "[1 0.6666666666666667 0.33333333333333337 0]"},
    {"true:3", "true, 3, 3", "[1 2 3]"},
    {"int8(1):3", "int8(1), 3, 3", "[1 2 3]"},
    {"complex 0i takes the real path", "1+0i, 2, 3", "[1 1.5 2]"},
    {"complex -0i too", "1-0i, 2, 3", "[1 1.5 2]"},
    {"complex", "1+2i, 3, 3", "[1+2i 2+1i 3+0i]"},
    {"complex n = 1", "1+2i, 3+4i, 1", "[3+4i]"},
    {"complex n = 0", "1+2i, 3, 0", "complex(zeros(1, 0))"},
};

// Checks the default count, the table, and endpoints that are infinite or NaN. The last group
// reads single elements because NaN does not equal itself, so a whole-row comparison would fail.
TEST(LinspaceTest, PointsAndCounts) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> hundred;
    // Repeats the arithmetic of the formula, with the step 1/99 worked out first and then
    // multiplied. Writing k / 99.0 could round differently in the last bit. The loop stops at k =
    // 98 because the hundredth point is stop itself.
    for (int k = 0; k < 99; ++k) hundred.push_back(k * (1.0 / 99) + 0);
    hundred.push_back(1);
    expect_calls("linspace", {
                                 {"default 100", {num(0), num(1)}, row(hundred)},
                             });
    expect_values("linspace", kPointsAndCountsValues);
    // The step is infinite, so the first point is 0 * inf, which is NaN, the second is inf, and
    // the last is stop.
    const Tensor t = call("linspace", {num(0), num(inf), num(3)})->as<Tensor>();
    EXPECT_TRUE(std::isnan(t.data[0]));
    EXPECT_EQ(t.data[1], inf);
    EXPECT_EQ(t.data[2], inf);
    // The first point is again 0 * inf; the second is inf + -inf, also NaN. The pinned last point
    // is the one that survives.
    const Tensor u = call("linspace", {num(-inf), num(inf), num(3)})->as<Tensor>();
    EXPECT_TRUE(std::isnan(u.data[0]) && std::isnan(u.data[1]));
    EXPECT_EQ(u.data[2], inf);
    // A NaN start spoils every computed point, but the last is a copy of stop and stays 4.
    const Tensor v = call("linspace", {num(std::nan("")), num(4), num(3)})->as<Tensor>();
    EXPECT_TRUE(std::isnan(v.data[0]) && std::isnan(v.data[1]));
    EXPECT_EQ(v.data[2], 4);
}

// The third column is the whole message, and $(...) stands for the debug text of a value.
// 3.0000000000000004 is two epsilons above 3 and is refused, where the values table accepts 1 plus
// one epsilon. 1e300 fails as a count, while 1e15 is a valid count and is stopped later by the
// size check. A logical array [true] is refused as an endpoint although a plain true is accepted.
constexpr FailureRow kArgumentErrorsFailures[] = {
    {"one argument", "1", "expected at least 2 args, got 1"},
    {"four arguments, bad endpoints too", R"("a", "b", 3, 4)", "linspace: expected at most three input arguments"},
    {"2.5 points", "1, 2, 2.5", "linspace: number of points must be an integer"},
    {"3 + 2 eps points", "1, 2, 3.0000000000000004", "linspace: number of points must be an integer"},
    {"NaN points", "1, 2, NaN", "linspace: number of points must be finite"},
    {"-1 points", "1, 2, -1", "linspace: number of points must be >= 0"},
    {"int8(-1) points", "1, 2, int8(-1)", "linspace: number of points must be >= 0"},
    {"1e300 points", "1, 2, 1e300", "linspace: number of points is too large for this platform"},
    {"1e15 points meet the size guard", "0, 1, 1e15",
     "linspace: array of size [1, 1000000000000000] is too large for memory"},
    {"[3 4] points", "1, 2, [3 4]", "linspace: number of points must be a scalar"},
    {"complex points", "1, 2, 3+0i", "linspace: number of points must be a scalar: got $(3+0i)"},
    {"[1 2] endpoint", "[1 2], 3", "linspace: expected scalar input"},
    {"empty endpoint", "[], 3", "linspace: expected scalar input"},
    {"string endpoint", R"("a", 1)", "linspace: endpoints must be numeric scalars; received a string-like value"},
    {"char endpoint", "1, 'a'", "linspace: endpoints must be numeric scalars; received a string-like value"},
    {"cell endpoint", "{1}, 2", "linspace: endpoints must be numeric scalars; received $({1})"},
    {"logical endpoint", "[true], 2", "linspace: endpoints must be numeric scalars; received $([true])"},
};

TEST(LinspaceTest, ArgumentErrors) {
    expect_failures("linspace", kArgumentErrorsFailures);
    // linspace's errors do name their builtin, which fill's do not.
    EXPECT_EQ(builtin_of(call("linspace", {num(1), num(2), num(-1)})), "linspace");
}

// Drives the routing decision and device_row with a fake provider, and checks both the provider's
// calls and the exact trace lines.
TEST(LinspaceTest, DeviceRouteAndTraceLines) {
    // The trace lines are needed here, so the level is lowered for this test and set back to info
    // at its end.
    qv::log::set_min_level(qv::log::Level::trace);
    std::vector<std::string> lines;
    // The listener writes into lines by reference, so it has to be removed before that vector goes
    // out of scope.
    const int id = qv::log::add_listener([&](qv::log::Level, std::string_view target, std::string_view message) {
        // Keeps messages from other parts of the runtime out of the comparison.
        if (target == "marvex_runtime::builtins::array::creation::linspace") lines.emplace_back(message);
    });
    {
        // The provider lives in this inner block so that the call after it runs without one.
        ThreadFakeProvider provider;
        auto r = call("linspace", {num(0), num(1), num(5000)});
        ASSERT_TRUE(r && r->is<GpuTensorHandle>());
        provider.declined = {"linspace"};
        // With the hook refused, the handle must come from the upload of the host row; its last
        // element is exactly 1 because stop is pinned.
        auto up = call("linspace", {num(0), num(1), num(5000)});
        ASSERT_TRUE(up && up->is<GpuTensorHandle>());
        EXPECT_EQ(provider.buffers.at(up->as<GpuTensorHandle>().buffer_id).data.back(), 1.0);
        // Ten points lie below the threshold, so the row stays on the host although a provider is
        // present.
        EXPECT_TRUE(call("linspace", {num(0), num(1), num(10)})->is<Tensor>());
        // A device endpoint prefers the device; a device count does not.
        const Value g(provider.upload(1, {{3.0}, {1, 1}, false}, {1, 1}));
        provider.declined.clear();
        // g holds 3, so here it is the start of a row from 3 to 1, and in the next call it is a
        // count of 3. The same value prefers the device as an endpoint and not as a count.
        EXPECT_TRUE(call("linspace", {g, num(1), num(3)})->is<GpuTensorHandle>());
        EXPECT_TRUE(call("linspace", {num(0), num(1), g})->is<Tensor>());
        // Complex rows stay on the host.
        EXPECT_TRUE(call("linspace", {Value::complex(0, 1), num(1), num(5000)})->is<ComplexTensor>());
        // Six calls leave four entries: the second call adds both the refused hook and the upload,
        // and the short, device-count and complex calls add none.
        EXPECT_EQ(provider.calls, (std::vector<std::string>{"linspace 0 1 5000", "linspace 0 1 5000",
                                                            "upload [1, 5000]", "linspace 3 1 3"}));
    }
    // Long enough for the device, but the provider is gone, so the reason turns to
    // ProviderUnavailable.
    EXPECT_TRUE(call("linspace", {num(0), num(1), num(5000)})->is<Tensor>());
    qv::log::remove_listener(id);
    qv::log::set_min_level(qv::log::Level::info);
    // One decision line per call, with the attempt and its outcome after it where the hook was
    // tried. The complex call is the second to last: it prefers the device by its length, yet no
    // attempt follows because the complex branch returns first.
    const std::vector<std::string> expected = {
        "linspace: len=5000 prefer_gpu=true reason=ThresholdHint",
        "linspace: attempting provider.linspace start=0 stop=1 count=5000",
        "linspace: provider.linspace succeeded",
        "linspace: len=5000 prefer_gpu=true reason=ThresholdHint",
        "linspace: attempting provider.linspace start=0 stop=1 count=5000",
        "linspace: provider.linspace failed: linspace: not supported by this provider",
        "linspace: len=10 prefer_gpu=false reason=BelowThreshold",
        "linspace: len=3 prefer_gpu=true reason=ExplicitGpuInput",
        "linspace: attempting provider.linspace start=3 stop=1 count=3",
        "linspace: provider.linspace succeeded",
        "linspace: len=3 prefer_gpu=false reason=BelowThreshold",
        "linspace: len=5000 prefer_gpu=true reason=ThresholdHint",
        "linspace: len=5000 prefer_gpu=false reason=ProviderUnavailable",
    };
    EXPECT_EQ(lines, expected);
}

TEST(LinspaceTest, DisabledByTheEnvironment) {
    // The statement runs in a child process, so the environment variable, the log level and the
    // listener cannot leak into other tests. The child reports through its exit code: 0 when the
    // row is on the host, the provider saw no call and the last trace line gives DisabledByEnv as
    // the reason. Since line is overwritten by each message, this also shows that no device
    // attempt was logged after the decision.
    EXPECT_EXIT(
        {
            qv::log::set_min_level(qv::log::Level::trace);
            std::string line;
            qv::log::add_listener([&](qv::log::Level, std::string_view, std::string_view m) { line = m; });
            ThreadFakeProvider provider;
            setenv("MARVEX_SEQUENCE_GPU_DISABLE", "yes", 1);
            auto r = call("linspace", {num(0), num(1), num(5000)});
            std::exit(r->is<Tensor>() && provider.calls.empty() &&
                              line == "linspace: len=5000 prefer_gpu=false reason=DisabledByEnv"
                          ? 0
                          : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace marvex_runtime::testing
