// linspace by name: the formula and its pinned last point, counts at their edges, complex rows,
// argument errors, and the device route with its trace lines.
#include <cmath>
#include <complex>
#include <limits>

#include "common/logging/log.hpp"
#include "marvex/marvex-runtime/builtins/array/creation/creation_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

Failure lin_error(std::string message) {
    return {std::move(message), std::nullopt};
}
Value complex_row(std::vector<std::complex<double>> data) {
    const uint64_t n = data.size();
    return Value(make_complex_tensor(std::move(data), {1, n}).value());
}

TEST(LinspaceTest, PointsAndCounts) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> hundred;
    for (int k = 0; k < 99; ++k) hundred.push_back(k * (1.0 / 99) + 0);
    hundred.push_back(1);
    const Value empty_row = tensor({1, 0}, {});
    expect_calls(
        "linspace",
        {
            {"0:1 in 5", {num(0), num(1), num(5)}, row({0, 0.25, 0.5, 0.75, 1})},
            {"default 100", {num(0), num(1)}, row(hundred)},
            {"n = 1 is stop", {num(2), num(7), num(1)}, row({7})},
            {"n = 2", {num(2), num(7), num(2)}, row({2, 7})},
            {"n = 0", {num(2), num(7), num(0)}, empty_row},
            {"n = false", {num(2), num(7), Value(false)}, empty_row},
            {"n = true", {num(2), num(7), Value(true)}, row({7})},
            {"n = int8(3)", {num(0), num(1), Value(IntValue::i8(3))}, row({0, 0.5, 1})},
            {"n = 1e-17 is 0", {num(1), num(2), num(1e-17)}, empty_row},
            {"n = 1.0000000000000002 is 1", {num(1), num(2), num(1.0000000000000002)}, row({2})},
            {"1x1x1 count", {num(0), num(1), tensor({1, 1, 1}, {3})}, row({0, 0.5, 1})},
            {"5:5", {num(5), num(5), num(3)}, row({5, 5, 5})},
            {"decreasing, 1/3 steps", {num(1), num(0), num(4)}, row({1, 1 * (-1.0 / 3) + 1, 2 * (-1.0 / 3) + 1, 0})},
            {"true:3", {Value(true), num(3), num(3)}, row({1, 2, 3})},
            {"int8(1):3", {Value(IntValue::i8(1)), num(3), num(3)}, row({1, 2, 3})},
            {"complex 0i takes the real path", {Value::complex(1, 0), num(2), num(3)}, row({1, 1.5, 2})},
            {"complex -0i too", {Value::complex(1, -0.0), num(2), num(3)}, row({1, 1.5, 2})},
            {"complex", {Value::complex(1, 2), num(3), num(3)}, complex_row({{1, 2}, {2, 1}, {3, 0}})},
            {"complex n = 1", {Value::complex(1, 2), Value::complex(3, 4), num(1)}, complex_row({{3, 4}})},
            {"complex n = 0", {Value::complex(1, 2), num(3), num(0)}, complex_row({})},
        });
    const Tensor t = call("linspace", {num(0), num(inf), num(3)})->as<Tensor>();
    EXPECT_TRUE(std::isnan(t.data[0]));
    EXPECT_EQ(t.data[1], inf);
    EXPECT_EQ(t.data[2], inf);
    const Tensor u = call("linspace", {num(-inf), num(inf), num(3)})->as<Tensor>();
    EXPECT_TRUE(std::isnan(u.data[0]) && std::isnan(u.data[1]));
    EXPECT_EQ(u.data[2], inf);
    const Tensor v = call("linspace", {num(std::nan("")), num(4), num(3)})->as<Tensor>();
    EXPECT_TRUE(std::isnan(v.data[0]) && std::isnan(v.data[1]));
    EXPECT_EQ(v.data[2], 4);
}

TEST(LinspaceTest, ArgumentErrors) {
    const Value cell = cell_of({1, 1}, {num(1)});
    expect_calls(
        "linspace",
        {
            {"one argument", {num(1)}, lin_error("expected at least 2 args, got 1")},
            {"four arguments, bad endpoints too",
             {str("a"), str("b"), num(3), num(4)},
             lin_error("linspace: expected at most three input arguments")},
            {"2.5 points", {num(1), num(2), num(2.5)}, lin_error("linspace: number of points must be an integer")},
            {"3 + 2 eps points",
             {num(1), num(2), num(3 + 4.440892098500626e-16)},
             lin_error("linspace: number of points must be an integer")},
            {"NaN points", {num(1), num(2), num(std::nan(""))}, lin_error("linspace: number of points must be finite")},
            {"-1 points", {num(1), num(2), num(-1)}, lin_error("linspace: number of points must be >= 0")},
            {"int8(-1) points",
             {num(1), num(2), Value(IntValue::i8(-1))},
             lin_error("linspace: number of points must be >= 0")},
            {"1e300 points",
             {num(1), num(2), num(1e300)},
             lin_error("linspace: number of points is too large for this platform")},
            {"1e15 points meet the size guard",
             {num(0), num(1), num(1e15)},
             lin_error("linspace: array of size [1, 1000000000000000] is too large for memory")},
            {"[3 4] points", {num(1), num(2), row({3, 4})}, lin_error("linspace: number of points must be a scalar")},
            {"complex points",
             {num(1), num(2), Value::complex(3, 0)},
             lin_error("linspace: number of points must be a scalar: got " + Value::complex(3, 0).fmt_debug())},
            {"[1 2] endpoint", {row({1, 2}), num(3)}, lin_error("linspace: expected scalar input")},
            {"empty endpoint", {tensor({0, 0}, {}), num(3)}, lin_error("linspace: expected scalar input")},
            {"string endpoint",
             {str("a"), num(1)},
             lin_error("linspace: endpoints must be numeric scalars; received a string-like value")},
            {"char endpoint",
             {num(1), chars("a")},
             lin_error("linspace: endpoints must be numeric scalars; received a string-like value")},
            {"cell endpoint",
             {cell, num(2)},
             lin_error("linspace: endpoints must be numeric scalars; received " + cell.fmt_debug())},
            {"logical endpoint",
             {logical({1, 1}, {1}), num(2)},
             lin_error("linspace: endpoints must be numeric scalars; received " + logical({1, 1}, {1}).fmt_debug())},
        });
    EXPECT_EQ(builtin_of(call("linspace", {num(1), num(2), num(-1)})), "linspace");
}

TEST(LinspaceTest, DeviceRouteAndTraceLines) {
    qv::log::set_min_level(qv::log::Level::trace);
    std::vector<std::string> lines;
    const int id = qv::log::add_listener([&](qv::log::Level, std::string_view target, std::string_view message) {
        if (target == "marvex_runtime::builtins::array::creation::linspace") lines.emplace_back(message);
    });
    {
        ThreadFakeProvider provider;
        auto r = call("linspace", {num(0), num(1), num(5000)});
        ASSERT_TRUE(r && r->is<GpuTensorHandle>());
        provider.declined = {"linspace"};
        auto up = call("linspace", {num(0), num(1), num(5000)});
        ASSERT_TRUE(up && up->is<GpuTensorHandle>());
        EXPECT_EQ(provider.buffers.at(up->as<GpuTensorHandle>().buffer_id).data.back(), 1.0);
        EXPECT_TRUE(call("linspace", {num(0), num(1), num(10)})->is<Tensor>());
        // A device endpoint prefers the device; a device count does not.
        const Value g(provider.upload(1, {{3.0}, {1, 1}, false}, {1, 1}));
        provider.declined.clear();
        EXPECT_TRUE(call("linspace", {g, num(1), num(3)})->is<GpuTensorHandle>());
        EXPECT_TRUE(call("linspace", {num(0), num(1), g})->is<Tensor>());
        // Complex rows stay on the host.
        EXPECT_TRUE(call("linspace", {Value::complex(0, 1), num(1), num(5000)})->is<ComplexTensor>());
        EXPECT_EQ(provider.calls, (std::vector<std::string>{"linspace 0 1 5000", "linspace 0 1 5000",
                                                            "upload [1, 5000]", "linspace 3 1 3"}));
    }
    EXPECT_TRUE(call("linspace", {num(0), num(1), num(5000)})->is<Tensor>());
    qv::log::remove_listener(id);
    qv::log::set_min_level(qv::log::Level::info);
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
