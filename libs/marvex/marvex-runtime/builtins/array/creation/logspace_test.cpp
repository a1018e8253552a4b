// logspace by name: exact powers of ten with pinned ends, counts, complex exponents, errors and
// the device chain.
#include <cmath>
#include <complex>
#include <limits>

#include "marvex/marvex-runtime/builtins/array/creation/creation_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

Failure log_error(std::string message) {
    return {std::move(message), std::nullopt};
}
constexpr double kL = 2.302585092994046;

TEST(LogspaceTest, PowersOfTen) {
    const double inf = std::numeric_limits<double>::infinity();
    expect_calls("logspace", {
                                 {"1..3 in 3", {num(1), num(3), num(3)}, row({10, 100, 1000})},
                                 {"n = 1 is 10^stop", {num(1), num(3), num(1)}, row({1000})},
                                 {"n = 0", {num(1), num(3), num(0)}, tensor({1, 0}, {})},
                                 {"2..2", {num(2), num(2), num(3)}, row({100, 100, 100})},
                                 {"0..Inf", {num(0), num(inf), num(3)}, row({1, inf, inf})},
                                 {"-2..2 by 1", {num(-2), num(2), num(5)}, row({0.01, 0.1, 1, 10, 100})},
                             });
    const Tensor fifty = call("logspace", {num(0), num(2)})->as<Tensor>();
    ASSERT_EQ(fifty.shape, (Shape{1, 50}));
    EXPECT_EQ(fifty.data[0], 1);
    EXPECT_EQ(fifty.data[49], 100);
    EXPECT_EQ(fifty.data[7], std::pow(10.0, 7 * (2.0 / 49) + 0));
    const Tensor neg = call("logspace", {num(-inf), num(0), num(3)})->as<Tensor>();
    EXPECT_EQ(neg.data[0], 0);
    EXPECT_TRUE(std::isnan(neg.data[1]));
    EXPECT_EQ(neg.data[2], 1);
}

TEST(LogspaceTest, ComplexExponents) {
    auto z = call("logspace", {num(0), Value::complex(0, 1), num(2)});
    const std::vector<std::complex<double>> expected = {{1, 0}, {std::cos(kL), std::sin(kL)}};
    EXPECT_EQ(*z, Value(make_complex_tensor(expected, {1, 2}).value()));
    // A complex run starts from exp(L), not from 10 exactly.
    auto one = call("logspace", {num(1), Value::complex(2, 1), num(3)});
    EXPECT_EQ(one->as<ComplexTensor>().data[0], std::complex<double>(std::exp(1 * kL), 0));
}

TEST(LogspaceTest, ArgumentErrors) {
    expect_calls("logspace",
                 {
                     {"one argument", {num(1)}, log_error("expected at least 2 args, got 1")},
                     {"four arguments",
                      {num(1), num(2), num(3), num(4)},
                      log_error("logspace: expected two or three input arguments")},
                     {"2.5", {num(1), num(2), num(2.5)}, log_error("logspace: number of points must be an integer")},
                     {"Inf",
                      {num(1), num(2), num(std::numeric_limits<double>::infinity())},
                      log_error("logspace: number of points must be finite")},
                     {"1e300",
                      {num(1), num(2), num(1e300)},
                      log_error("logspace: number of points is too large for this platform")},
                     {"-2", {num(1), num(2), num(-2)}, log_error("logspace: number of points must be >= 0")},
                     {"[2 3]", {num(1), num(2), row({2, 3})}, log_error("logspace: number of points must be a scalar")},
                     {"\"a\"",
                      {num(1), num(2), str("a")},
                      log_error("logspace: number of points must be numeric, got " + str("a").fmt_debug())},
                     {"[1 2] endpoint", {row({1, 2}), num(3)}, log_error("logspace: expected scalar input")},
                     {"text endpoint",
                      {chars("a"), num(3)},
                      log_error("logspace: endpoints must be numeric scalars; received a string-like value")},
                 });
}

TEST(LogspaceTest, DeviceChain) {
    ThreadFakeProvider provider;
    auto chained = call("logspace", {num(0), num(2), num(5000)});
    ASSERT_TRUE(chained && chained->is<GpuTensorHandle>());
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"linspace 0 2 5000", "scalar_mul #1000 2.302585", "free #1000",
                                                        "unary_exp #1001", "free #1001"}));
    EXPECT_EQ(provider.buffers.size(), 1u);  // the intermediates are gone

    // A failing exponential: the host values are uploaded; an endpoint on the device runs the chain
    // even for n = 0.
    provider.calls.clear();
    provider.fail_on["unary_exp"] = 0;
    auto uploaded = call("logspace", {num(1), num(3), num(5000)});
    ASSERT_TRUE(uploaded && uploaded->is<GpuTensorHandle>());
    EXPECT_EQ(provider.buffers.at(uploaded->as<GpuTensorHandle>().buffer_id).data.back(), 1000);
    const Value g(provider.upload(1, {{1.0}, {1, 1}, false}, {1, 1}));
    provider.fail_on.clear();
    auto empty = call("logspace", {g, num(3), num(0)});
    ASSERT_TRUE(empty && empty->is<GpuTensorHandle>());
    EXPECT_EQ(provider.calls,
              (std::vector<std::string>{"linspace 1 3 5000", "scalar_mul #1003 2.302585", "free #1003",
                                        "unary_exp #1004", "free #1004", "upload [1, 5000]", "linspace 1 3 0",
                                        "scalar_mul #1006 2.302585", "free #1006", "unary_exp #1007", "free #1007"}));
}

}  // namespace
}  // namespace marvex_runtime::testing
