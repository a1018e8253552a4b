// logspace by name: exact powers of ten with pinned ends, counts, complex exponents, errors and
// the device chain.
#include <cmath>
#include <complex>
#include <limits>

#include "marvex/marvex-runtime/builtins/array/creation/creation_test_support.hpp"

namespace marvex_runtime::testing::logspace_test {
namespace {

// Runs logspace through the by-name call helper and compares whole rows, single elements, error
// texts and provider call logs. The first tests check host results, mostly by exact equality, so
// the expected values repeat the arithmetic of the implementation. The last test installs a fake
// provider whose log and buffer table show which device steps ran and what was released. This
// constant has the same digits as the factor used in the implementation, which those exact
// comparisons need.
constexpr double kL = 2.302585092994046;

// The n = 1 row shows that stop wins over start. In 0..Inf the middle exponent is already
// infinite, so only the first value stays finite.
constexpr ValueRow kPowersOfTenValues[] = {
    {"1..3 in 3", "1, 3, 3", "[10 100 1000]"}, {"n = 1 is 10^stop", "1, 3, 1", "[1000]"},
    {"n = 0", "1, 3, 0", "zeros(1, 0)"},       {"2..2", "2, 2, 3", "[100 100 100]"},
    {"0..Inf", "0, Inf, 3", "[1 Inf Inf]"},    {"-2..2 by 1", "-2, 2, 5", "[0.01 0.1 1 10 100]"},
};

TEST(LogspaceTest, PowersOfTen) {
    const double inf = std::numeric_limits<double>::infinity();
    expect_values("logspace", kPowersOfTenValues);
    // With no count given, 50 points are expected.
    const Tensor fifty = call("logspace", {num(0), num(2)})->as<Tensor>();
    ASSERT_EQ(fifty.shape, (Shape{1, 50}));
    EXPECT_EQ(fifty.data[0], 1);
    EXPECT_EQ(fifty.data[49], 100);
    // The expected exponent is written as index * step + start, with step 2/49 for 50 points.
    // Comparing exactly means that another order of operations could differ in the last bit.
    EXPECT_EQ(fifty.data[7], std::pow(10.0, 7 * (2.0 / 49) + 0));
    // The ends come from the pinned powers, 10^-Inf = 0 and 10^0 = 1. The middle has no such pin
    // and shows the undefined interpolation from -Inf.
    const Tensor neg = call("logspace", {num(-inf), num(0), num(3)})->as<Tensor>();
    EXPECT_EQ(neg.data[0], 0);
    EXPECT_TRUE(std::isnan(neg.data[1]));
    EXPECT_EQ(neg.data[2], 1);
}

TEST(LogspaceTest, ComplexExponents) {
    // The exponents are 0 and i. Both have magnitude 1, and the second has angle ln 10.
    auto z = call("logspace", {num(0), Value::complex(0, 1), num(2)});
    const std::vector<std::complex<double>> expected = {{1, 0}, {std::cos(kL), std::sin(kL)}};
    EXPECT_EQ(*z, Value(make_complex_tensor(expected, {1, 2}).value()));
    // A complex run starts from exp(L), not from 10 exactly.
    auto one = call("logspace", {num(1), Value::complex(2, 1), num(3)});
    EXPECT_EQ(one->as<ComplexTensor>().data[0], std::complex<double>(std::exp(1 * kL), 0));
}

// The one-argument text comes from a plain error and has no "logspace:" prefix, unlike the rows
// below it.
constexpr FailureRow kArgumentErrorsFailures[] = {
    {"one argument", "1", "expected at least 2 args, got 1"},
    {"four arguments", "1, 2, 3, 4", "logspace: expected two or three input arguments"},
    {"2.5", "1, 2, 2.5", "logspace: number of points must be an integer"},
    {"Inf", "1, 2, Inf", "logspace: number of points must be finite"},
    {"1e300", "1, 2, 1e300", "logspace: number of points is too large for this platform"},
    {"-2", "1, 2, -2", "logspace: number of points must be >= 0"},
    {"[2 3]", "1, 2, [2 3]", "logspace: number of points must be a scalar"},
    {"\"a\"", R"(1, 2, "a")", R"(logspace: number of points must be numeric, got $("a"))"},
    {"[1 2] endpoint", "[1 2], 3", "logspace: expected scalar input"},
    {"text endpoint", "'a', 3", "logspace: endpoints must be numeric scalars; received a string-like value"},
};

TEST(LogspaceTest, ArgumentErrors) {
    expect_failures("logspace", kArgumentErrorsFailures);
}

TEST(LogspaceTest, DeviceChain) {
    ThreadFakeProvider provider;
    // The fake numbers its results from 1000: linspace makes 1000, the multiply 1001 and the
    // exponential 1002. Only 1002 should survive.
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
    // The uploaded row was computed on the host, so its last value is the pinned 10^3.
    EXPECT_EQ(provider.buffers.at(uploaded->as<GpuTensorHandle>().buffer_id).data.back(), 1000);
    const Value g(provider.upload(1, {{1.0}, {1, 1}, false}, {1, 1}));
    // The failure has to be lifted, or the empty row would also end in an upload.
    provider.fail_on.clear();
    auto empty = call("logspace", {g, num(3), num(0)});
    ASSERT_TRUE(empty && empty->is<GpuTensorHandle>());
    // The failed exponential takes no number: 1003 and 1004 are the freed intermediates, 1005 is
    // the uploaded row, and 1006 begins the next chain.
    EXPECT_EQ(provider.calls,
              (std::vector<std::string>{"linspace 1 3 5000", "scalar_mul #1003 2.302585", "free #1003",
                                        "unary_exp #1004", "free #1004", "upload [1, 5000]", "linspace 1 3 0",
                                        "scalar_mul #1006 2.302585", "free #1006", "unary_exp #1007", "free #1007"}));
}

}  // namespace
}  // namespace marvex_runtime::testing::logspace_test
