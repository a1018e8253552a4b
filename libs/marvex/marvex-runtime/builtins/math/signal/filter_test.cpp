// filter by name: forms and output counts, the recursion against a literal reference bit for bit,
// continuing a stream through the final state, lanes along either dimension, the argument errors,
// real arithmetic for real filters, and the device attempt with the fake provider.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "common/logging/log.hpp"
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::testing::filter_test {
namespace {

// Rows hold the argument text and the expected y. For [1 1] on [1 2; 3 4], dim 2 filters the rows
// to [1 3; 3 7], while '', {} or "" in place of zi or dim keep the default, columns. In the row
// with a fourth argument 5, that value is zi, not dim: the first output is 1 + 5 = 6, then 2 + 1 =
// 3 and 3 + 2 = 5. The rows with 1+0i show that a zero imaginary part still gives complex results.
constexpr ValueRow kFilterForms[] = {
    {"filter", "1, 1, [1 2 3]", "[1 2 3]"},
    {"filter", "2, 4, [1 2 3]", "[0.5 1 1.5]"},
    {"filter", "[0.5 0.5], 1, [1 2 3 4]", "[0.5 1.5 2.5 3.5]"},
    {"filter", "1, [1 -0.5], [1 1 1]", "[1 1.5 1.75]"},
    {"filter", "1, [2 1], [1 1 1]", "[0.5 0.25 0.375]"},
    {"filter", "[1 1], 1, [1 2; 3 4], [], 2", "[1 3; 3 7]"},
    {"filter", "[1 1], 1, [1 2; 3 4], '', []", "[1 2; 4 6]"},
    {"filter", "[1 1], 1, [1 2; 3 4], {}, \"\"", "[1 2; 4 6]"},
    {"filter", "reshape([1 1 0 0], 1, 1, 4), 1, [1 2 3]", "[1 3 5]"},
    {"filter", "[1 1], 1, [1 2 3], 5", "[6 3 5]"},
    {"filter", "[1 1], 1, zeros(0, 0)", "zeros(0, 0)"},
    {"filter", "[1 1], 1, zeros(0, 5)", "zeros(0, 5)"},
    {"filter", "[1 1], 1, 7, [], 3", "7"},
    {"filter", "1, 1, [1+2i 3]", "[1+2i 3+0i]"},
    {"filter", "1, 1+0i, 5", "5+0i"},
    {"filter", "1, 1, [true false true]", "[1 0 1]"},
    {"filter", "1+0i, 1, [1 2]", "[1+0i 2+0i]"},
    {"filter", "int8(2), uint8(4), [1 2]", "[0.5 1]"},
    // Real filters run in real arithmetic: an infinite sample leaves later samples infinite, not NaN,
    // and a tiny a(1) divides exactly.
    {"filter", "[1 1], [1 -0.5], [Inf 0]", "[Inf Inf]"},
    {"filter", "1e-170, 1e-170, [1 2]", "[1 2]"},
    {"filter", "[1e-170 2e-170], [1e-170 1e-170], [1 1]", "[1 2]"},
    {"filter", "1e-170, 1e-170+0i, [1 2]", "[1+0i 2+0i]"},
};

TEST(Filter, Forms) {
    expect_named_values(kFilterForms);
    // A NaN a(1) is not equal to zero, so it passes the leading-coefficient test and every
    // division by it gives NaN. The elements are tested one by one because NaN never compares
    // equal, which rules out an expected value in the table.
    auto nan = call("filter", {Value(1.0), value_of("[NaN 1]"), value_of("[1 2]")});
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(nan->as<Tensor>().data[0]) && std::isnan(nan->as<Tensor>().data[1]));
}

struct OutputRow {
    const char* args;
    // The number of outputs requested. Even a request for one or none is compared with an output
    // list here.
    size_t count;
    const char* expected;
};

// Expected y and zf together. For [1 1 1] on the column 1 3 5, the first delay ends as 3 + 5 = 8
// and the second as 5, which is the first column of [8 10; 5 6]. A filter of order one has an
// empty zf whose zero extent lies along the filtered dimension: 1x0 for a row and 0x1 for a
// column. A third output is filled with 0. In the complex row the single delay goes to -1 and then
// to 1, which gives zf = 1+0i.
constexpr OutputRow kOutputs[] = {
    {"[0.5 0.5], 1, [1 2 3 4]", 2, "outputs([0.5 1.5 2.5 3.5], 2)"},
    {"1, [1 -0.5], [1 1 1]", 2, "outputs([1 1.5 1.75], 0.875)"},
    {"[1 1], 1, [1 2 3]", 3, "outputs([1 3 5], 3, 0)"},
    {"[1 1], 1, [1 2 3]", 1, "outputs([1 3 5])"},
    {"[1 1], 1, [1 2 3]", 0, "outputs()"},
    {"[1 1], 1, zeros(0, 0)", 2, "outputs(zeros(0, 0), zeros(1, 0))"},
    {"1, 1, [1 2 3 4 5]", 2, "outputs([1 2 3 4 5], zeros(1, 0))"},
    {"1, 1, [1; 2; 3; 4; 5]", 2, "outputs([1; 2; 3; 4; 5], zeros(0, 1))"},
    {"[1 1 1], 1, [1 2; 3 4; 5 6]", 2, "outputs([1 2; 4 6; 9 12], [8 10; 5 6])"},
    {"[1 1 1], 1, [1 2; 3 4; 5 6], [], 2", 2, "outputs([1 3; 3 7; 5 11], [3 2; 7 4; 11 6])"},
    {"1, [1 1+0i], [1 0]", 2, "outputs([1+0i -1+0i], 1+0i)"},
};

TEST(Filter, Outputs) {
    for (const OutputRow& r : kOutputs) {
        auto out = call("filter", values_of(r.args), r.count);
        // Stops here on failure with the argument text, since the next line dereferences the
        // result.
        ASSERT_TRUE(out) << r.args << ": " << out.error().message;
        EXPECT_EQ(*out, value_of(r.expected)) << r.args << " gave " << out->fmt_debug();
    }
}

// The documented recursion written out for one real lane: w = b0 v + z0, z[k-1] = (z[k] + bk v) - ak w.
std::vector<double> literal_filter(std::vector<double> b, std::vector<double> a, const std::vector<double>& x,
                                   std::vector<double>& z) {
    // z is both input and output: it brings the initial delays in and holds the final ones on
    // return, so a caller that needs the start values has to keep a copy.
    const size_t n = std::max(b.size(), a.size());
    const double a0 = a[0];
    // a0 was copied beforehand, because the second loop divides a[0] itself and would otherwise
    // change the divisor midway.
    for (double& c : b) c /= a0;
    for (double& c : a) c /= a0;
    b.resize(n, 0.0);
    a.resize(n, 0.0);
    // Missing delays start at 0; for n = 1 the vector becomes empty.
    z.resize(n - 1, 0.0);
    std::vector<double> y;
    for (double v : x) {
        const double w = b[0] * v + (n > 1 ? z[0] : 0.0);
        // For n = 1 no delay is added, matching the gain loop of run_real; adding 0.0 would turn a
        // -0 into +0.
        y.push_back(n > 1 ? w : b[0] * v);
        // The conditional stands in for the extra zero slot of the kernels. The grouping must stay
        // the same as theirs, or the last bits of the results could differ.
        for (size_t k = 1; k < n; ++k) z[k - 1] = ((k < n - 1 ? z[k] : 0.0) + b[k] * v) - a[k] * w;
    }
    return y;
}

// The seed fixes the sequence, so a failure can be repeated on the same standard library. The
// reference and the builtin get the same numbers, so the exact values do not matter.
std::vector<double> random_values(size_t n, unsigned seed, double lo = -1.0, double hi = 1.0) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(lo, hi);
    std::vector<double> xs(n);
    for (double& x : xs) x = u(rng);
    return xs;
}

// Builds a 1xN tensor. The result of make_tensor is dereferenced without a test, so the data has
// to match the shape, which it does by construction.
Value row(const std::vector<double>& v) {
    return Value(*make_tensor(v, {1, v.size()}));
}

TEST(Filter, LiteralRecursionBitForBit) {
    // Orders 1 to 12 (kernels with the state in registers and the general one), a(1) other than 1.
    for (size_t order = 1; order <= 12; ++order) {
        // Seeds depend on the order, so each round has its own coefficients, signal and state. The
        // range 0.1 to 0.3 keeps the feedback coefficients small next to a(1) = 1.7.
        std::vector<double> b = random_values(order, 10 + order), a = random_values(order, 40 + order, 0.1, 0.3);
        a[0] = 1.7;
        const std::vector<double> x = random_values(300, 70 + order);
        // z starts as a copy because literal_filter overwrites it with the final delays, while z0
        // is still needed as the builtin's zi.
        std::vector<double> z0 = random_values(order - 1, 90 + order), z = z0;
        const std::vector<double> want = literal_filter(b, a, x, z);
        // The signal is a 300x1 column, so the state shape is delays by 1 and zi must be a column
        // as well. Order 1 has no delays, and the call passes [] instead.
        const Value zi = Value(*make_tensor(z0, {z0.size(), 1}));
        auto out =
            call("filter", {row(b), row(a), Value(*make_tensor(x, {x.size(), 1})), order > 1 ? zi : value_of("[]")}, 2);
        ASSERT_TRUE(out) << order << ": " << out.error().message;
        const auto& values = out->as<OutputList>().values;
        // Vector equality on doubles allows no tolerance. Orders 2 to 9 run the kernels with 1 to
        // 8 fixed delays, and 10 to 12 run the general loop.
        EXPECT_EQ(values[0].as<Tensor>().data.vec(), want) << "order " << order;
        // zf is a tensor from two delays upwards. For order 1 it is empty, and for order 2 the
        // single delay comes back as a plain number, which as<Tensor>() would not fit.
        if (order > 2) {
            EXPECT_EQ(values[1].as<Tensor>().data.vec(), z) << "order " << order;
        }
    }
}

// Filters a signal whole and in two halves, passing zf of the first half as zi of the second, and
// expects identical outputs. This ties the layout written by final_state to the one read by
// initial_state, for contiguous and for strided lanes.
TEST(Filter, StreamsContinueThroughTheFinalState) {
    const Value b = value_of("[0.2 0.3 0.1]"), a = value_of("[1 -0.4 0.05]");
    const std::vector<double> data = random_values(24, 5);
    for (const char* dim : {"1", "2"}) {
        const bool rows = std::string_view(dim) == "2";
        // Either way there are four lanes of six samples; along dimension 2 they are strided,
        // along dimension 1 contiguous.
        const Shape whole = rows ? Shape{4, 6} : Shape{6, 4};
        const Value x = Value(*make_tensor(data, whole));
        auto full = call("filter", {b, a, x, value_of("[]"), value_of(dim)});
        ASSERT_TRUE(full);
        // The first and second halves along the dimension, the second started from the first's zf.
        std::vector<double> first, second;
        for (size_t i = 0; i < data.size(); ++i) {
            // Position of element i within its lane in column-major storage: the column i / 4 for
            // 4x6, the row i % 6 for 6x4. Element 13 is in column 3 and goes to the second half
            // for dim 2, but in row 1 and goes to the first half for dim 1.
            const size_t along = rows ? i / 4 : i % 6;
            (along < 3 ? first : second).push_back(data[i]);
        }
        const Shape half = rows ? Shape{4, 3} : Shape{3, 4};
        auto one = call("filter", {b, a, Value(*make_tensor(first, half)), value_of("[]"), value_of(dim)}, 2);
        ASSERT_TRUE(one);
        const Value zf = one->as<OutputList>().values[1];
        // Three coefficients leave two delays, so the filtered extent of 3 is replaced by 2 and
        // the other extent stays 4.
        EXPECT_EQ(zf.as<Tensor>().shape, rows ? (Shape{4, 2}) : (Shape{2, 4})) << dim;
        auto two = call("filter", {b, a, Value(*make_tensor(second, half)), zf, value_of(dim)});
        ASSERT_TRUE(two);
        const std::vector<double>& y = full->as<Tensor>().data.vec();
        const std::vector<double>& y1 = one->as<OutputList>().values[0].as<Tensor>().data.vec();
        const std::vector<double>& y2 = two->as<Tensor>().data.vec();
        // The halves were filled in storage order, so one running index into each of them is
        // enough to pair the elements again.
        size_t i1 = 0, i2 = 0;
        for (size_t i = 0; i < y.size(); ++i) {
            const size_t along = rows ? i / 4 : i % 6;
            // Compared exactly: zf carries the delays as the same doubles the uninterrupted run
            // keeps, so splitting must not change a bit.
            EXPECT_EQ(y[i], along < 3 ? y1[i1++] : y2[i2++]) << "dim " << dim << " element " << i;
        }
    }
}

// Messages read "row message: detail", which is why some texts appear twice. Several rows pin the
// order of the checks: six arguments are reported before the invalid {1}, and an empty numerator
// before the invalid 'x'. A real 0x2x3 fails as a non-vector but a complex one as empty. For zi,
// [1; 2; 3] fails on its count of 3 against 2, while [1 2] has the right count and fails on its
// shape. The rows with -0 show that a negative zero in a(1) counts as zero.
constexpr FailureRow kFilterErrors[] = {
    {"filter", "1, 1", "expected at least 3 args, got 2"},
    {"filter", "1, 1, [1 2], [], 1, 2",
     "filter: expected between three and five input arguments: (b, a, x [, zi [, dim]])", "Marvex:filter:ArgCount"},
    {"filter", "{1}, 1, [1 2], [], 1, 2",
     "filter: expected between three and five input arguments: (b, a, x [, zi [, dim]])", "Marvex:filter:ArgCount"},
    {"filter", "ones(2, 3), 1, [1 2]",
     "filter: invalid coefficient input: filter: numerator coefficients must be a row or column vector",
     "Marvex:filter:InvalidCoefficients"},
    {"filter", "[], 'x', [1 2]",
     "filter: numerator coefficients cannot be empty: filter: numerator coefficients cannot be empty",
     "Marvex:filter:EmptyNumerator"},
    {"filter", "1, zeros(1, 0), [1 2]",
     "filter: denominator coefficients cannot be empty: filter: denominator coefficients cannot be empty",
     "Marvex:filter:EmptyDenominator"},
    {"filter", "complex(zeros(0, 2, 3)), 1, [1 2]",
     "filter: numerator coefficients cannot be empty: filter: numerator coefficients cannot be empty",
     "Marvex:filter:EmptyNumerator"},
    {"filter", "zeros(0, 2, 3), 1, [1 2]",
     "filter: invalid coefficient input: filter: numerator coefficients must be a row or column vector",
     "Marvex:filter:InvalidCoefficients"},
    {"filter", "1, 'a', [1 2]", "filter: invalid coefficient input: filter: received $('a')",
     "Marvex:filter:InvalidCoefficients"},
    {"filter", "1, 1, 'ab'", "filter: invalid signal input: received $('ab')", "Marvex:filter:InvalidSignal"},
    {"filter", "1, 1, [1 2], [], 2.5",
     "filter: dimension must be numeric and >= 1: filter: dimension must be an integer",
     "Marvex:filter:InvalidDimension"},
    {"filter", "1, 1, [1 2], [], 0", "filter: dimension must be numeric and >= 1: filter: dimension must be >= 1",
     "Marvex:filter:InvalidDimension"},
    {"filter", "1, 1, [1 2], [], NaN", "filter: dimension must be numeric and >= 1: filter: dimension must be finite",
     "Marvex:filter:InvalidDimension"},
    {"filter", "1, 1, [1 2], [], [2]", "filter: dimension must be numeric and >= 1: received $([2])",
     "Marvex:filter:InvalidDimension"},
    {"filter", "1, 1, [1 2], [], true", "filter: dimension must be numeric and >= 1: received $(true)",
     "Marvex:filter:InvalidDimension"},
    {"filter", "1, 1, [1 2], [], 1e12",
     "filter: dimension must be numeric and >= 1: filter: dimension must be <= 1048576",
     "Marvex:filter:InvalidDimension"},
    {"filter", "[1 1 1], 1, [1; 2; 3; 4], [1 2]",
     "filter: invalid initial state input: filter: initial conditions must have shape [2, 1], received [1, 2]",
     "Marvex:filter:InvalidInitialState"},
    {"filter", "[1 1 1], 1, [1; 2; 3; 4], [1; 2; 3]",
     "filter: invalid initial state input: filter: initial conditions have 3 elements but 2 were expected",
     "Marvex:filter:InvalidInitialState"},
    {"filter", "[1 1 1], 1, [1; 2; 3; 4], 1",
     "filter: invalid initial state input: filter: initial conditions have 1 elements but 2 were expected",
     "Marvex:filter:InvalidInitialState"},
    {"filter", "[1 1 1], 1, ones(3, 4), ones(2, 3)",
     "filter: invalid initial state input: filter: initial conditions have 6 elements but 8 were expected",
     "Marvex:filter:InvalidInitialState"},
    {"filter", "[1 1 1], 1, ones(3, 4), ones(2, 2), 2",
     "filter: invalid initial state input: filter: initial conditions have 4 elements but 6 were expected",
     "Marvex:filter:InvalidInitialState"},
    {"filter", "[1 1 1], 1, [1 2], {1}",
     "filter: invalid initial state input: filter: unsupported initial condition type $({1})",
     "Marvex:filter:InvalidInitialState"},
    {"filter", "2, 1, [1 2], 5",
     "filter: invalid initial state input: filter: initial conditions must be empty when the filter order is zero; "
     "received $(5)",
     "Marvex:filter:InvalidInitialState"},
    {"filter", "2, 1, [1 2], [5 6]",
     "filter: invalid initial state input: filter: initial conditions must be empty when the filter order is zero",
     "Marvex:filter:InvalidInitialState"},
    {"filter", "1, [0 1], [1 2]", "filter: denominator coefficient a(1) must be non-zero",
     "Marvex:filter:DenominatorLeadingZero"},
    {"filter", "1, [-0 1], [1 2]", "filter: denominator coefficient a(1) must be non-zero",
     "Marvex:filter:DenominatorLeadingZero"},
    {"filter", "1, complex(0, -0), [1 2]", "filter: denominator coefficient a(1) must be non-zero",
     "Marvex:filter:DenominatorLeadingZero"},
};

TEST(Filter, Errors) {
    expect_named_failures(kFilterErrors);
    // The state shape along the other dimension: 3x4 along dimension 2 with two delays is 3x2.
    EXPECT_TRUE(call(
        "filter", {value_of("[1 1 1]"), value_of("1"), value_of("ones(3, 4)"), value_of("ones(3, 2)"), value_of("2")}));
}

TEST(Filter, ResultType) {
    using marvex_builtins::Dims;
    // Takes the first builtin registered under the name and asks its type resolver directly,
    // without evaluating a filter.
    const auto* f = marvex_builtins::find_builtins("filter")[0];
    const auto resolve = [&](std::vector<Type> args) { return f->type_resolver(args, {}); };
    // The result takes its type from the third argument: a tensor keeps its dimensions, including
    // the unknown one.
    EXPECT_EQ(resolve({Type::Num{}, Type::Num{}, Type::Tensor{Dims{3, std::nullopt}}}),
              Type(Type::Tensor{Dims{3, std::nullopt}}));
    // Logical signals are filtered as numbers, so Bool resolves to Num and a Logical array to a
    // Tensor.
    EXPECT_EQ(resolve({Type::Num{}, Type::Num{}, Type::Bool{}}), Type(Type::Num{}));
    EXPECT_EQ(resolve({Type::Num{}, Type::Num{}, Type::Logical{std::nullopt}}), Type(Type::Tensor{std::nullopt}));
    // With no signal argument there is nothing to derive a type from, and the result is Any.
    EXPECT_EQ(resolve({Type::Num{}, Type::Num{}}), Type(Type::Any{}));
}

TEST(Filter, GatherFailures) {
    // A handle made by hand while no provider is registered, so gathering it must fail wherever it
    // is passed.
    const Value h(GpuTensorHandle{{1, 2}, 0, 1});
    const auto invoke = [](BuiltinArgs args) {
        return marvex_builtins::find_builtins("filter")[0]->invoke(args);
    };
    const char* id = "Marvex:filter:GatherFailed";
    // The same identifier is expected for the three arguments; the context at the end of the
    // message tells which one failed.
    EXPECT_EQ(failure_of(invoke({h, Value(1.0), Value(1.0)})),
              (Failure{"filter: failed to gather GPU value: coefficient gather failed", id}));
    EXPECT_EQ(failure_of(invoke({Value(1.0), Value(1.0), h})),
              (Failure{"filter: failed to gather GPU value: signal gather failed", id}));
    // Two numerator coefficients leave one delay, so zi is read as a real initial state and not
    // through the branch for filters without delays.
    auto r = invoke({value_of("[1 1]"), Value(1.0), value_of("[1 2]"), h});
    EXPECT_EQ(failure_of(r), (Failure{"filter: failed to gather GPU value: initial-state gather failed", id}));
    ASSERT_FALSE(r);
    // The outer message names the argument, and the provider's absence has to remain visible as
    // its cause.
    ASSERT_NE(r.error().cause(), nullptr);
    EXPECT_EQ(r.error().cause()->display(), "gather: no acceleration provider registered");
}

TEST(Filter, DevicePaths) {
    ThreadFakeProvider p;
    // The signal gets buffer id 1, which is the #1 in the recorded hook calls.
    const GpuTensorHandle x = p.upload(1, {{1, 2, 3, 4}, {4, 1}}, {4, 1});
    const Value b = value_of("[1 1 1]"), a = value_of("[2 0.5]");
    auto out = call("filter", {b, a, Value(x)}, 2);
    ASSERT_TRUE(out);
    // The coefficients are uploaded as columns of their own lengths, 3 and 2, without padding to
    // the filter order. No zi is passed, the axis is zero-based, and both uploads are freed after
    // the hook while the signal #1 is not.
    EXPECT_EQ(p.calls, texts_of("upload [3, 1]; upload [2, 1]; iir_filter #1000 #1001 #1 zi=- dim=0; free #1000; "
                                "free #1001"));
    const auto& values = out->as<OutputList>().values;
    // The fake hands back the signal's own values; a real run would start with 1 / 2 = 0.5. What
    // is tested is that y is the hook's buffer.
    EXPECT_EQ(p.buffers.at(values[0].as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{1, 2, 3, 4}));
    EXPECT_TRUE(values[1].is<GpuTensorHandle>());

    // A host initial state is uploaded with the state's shape and freed; a device one passes as it is.
    p.calls.clear();
    const Value host_zi = value_of("[0.5; 0.25]");
    ASSERT_TRUE(call("filter", {b, a, Value(x), host_zi}));
    // The ids continue at 1004 because the first hook call took two for its outputs. The third
    // upload is zi, passed as #1006 and freed with the coefficients.
    EXPECT_EQ(p.calls, texts_of("upload [3, 1]; upload [2, 1]; upload [2, 1]; iir_filter #1004 #1005 #1 zi=#1006 "
                                "dim=0; free #1004; free #1005; free #1006"));
    p.calls.clear();
    const GpuTensorHandle zi = p.upload(2, {{0.5, 0.25}, {2, 1}}, {2, 1});
    ASSERT_TRUE(call("filter", {b, a, Value(x), Value(zi)}));
    // The caller's zi #2 goes straight to the hook, with no third upload and no free.
    EXPECT_EQ(p.calls, texts_of("upload [3, 1]; upload [2, 1]; iir_filter #1009 #1010 #1 zi=#2 dim=0; free #1009; "
                                "free #1010"));

    // Without a final state from the hook, zf is zeros of the state's shape on the host.
    p.iir_final_state = false;
    auto zeros = call("filter", {b, a, Value(x)}, 2);
    ASSERT_TRUE(zeros);
    // Two delays on one channel give a 2x1 state, here a host tensor and not a handle.
    EXPECT_EQ(zeros->as<OutputList>().values[1], value_of("[0; 0]"));

    // Complex filters, host signals and a failing hook go to the host.
    p.calls.clear();
    EXPECT_EQ(*call("filter", {value_of("1+0i"), Value(1.0), Value(x)}), value_of("complex([1; 2; 3; 4])"));
    // Nothing was uploaded: a complex numerator is enough to skip the provider, although the
    // signal is on the device.
    EXPECT_TRUE(p.calls.empty());
    // Divided by a(1) = 2, b is [0.5 0.5 0.5] and a is [1 0.25]. The first output is 0.5, the
    // first delay becomes 0.5 - 0.25 * 0.5 = 0.375, and the second output is 0.5 * 2 + 0.375 =
    // 1.375.
    EXPECT_EQ(*call("filter", {b, a, value_of("[1; 2]")}), value_of("[0.5; 1.375]"));
    EXPECT_TRUE(p.calls.empty());
    std::vector<std::string> lines;
    // The fallback message is logged at debug level, so the minimum level has to be lowered for
    // the listener to see it.
    qv::log::set_min_level(qv::log::Level::debug);
    // The listener writes to the local vector by reference and must be removed before that vector
    // goes out of scope.
    const int id = qv::log::add_listener([&](qv::log::Level level, std::string_view target, std::string_view m) {
        if (level == qv::log::Level::debug) lines.push_back(std::string(target) + " | " + std::string(m));
    });
    p.fail_on["iir_filter"] = 0;
    // The correct values prove the host took over: 1, 2 + 0.5, 3 + 1.25 and 4 + 2.125.
    EXPECT_EQ(*call("filter", {value_of("1"), value_of("[1 -0.5]"), Value(x)}), value_of("[1; 2.5; 4.25; 6.125]"));
    qv::log::remove_listener(id);
    qv::log::set_min_level(qv::log::Level::info);
    // The uploads are freed although the hook failed, since Uploads releases them when its block
    // ends.
    EXPECT_EQ(p.calls, texts_of("upload [1, 1]; upload [2, 1]; iir_filter #1016 #1017 #1 zi=- dim=0; free #1016; "
                                "free #1017"));
    // Exactly one line is expected, carrying filter's log target and the provider's own error
    // text.
    EXPECT_EQ(lines, (std::vector<std::string>{"marvex_runtime::builtins::math::signal::filter | filter: provider "
                                               "iir_filter failed (iir_filter failed); falling back to host "
                                               "implementation"}));

    // Upload failures are errors, and leave nothing uploaded behind.
    p.calls.clear();
    // Lets the numerator upload succeed and the denominator upload fail, so that one buffer is
    // already held when the error occurs.
    p.fail_on["upload"] = 2;
    auto failed = call("filter", {b, a, Value(x)});
    // Unlike the failing hook above, this does not fall back to the host: the call returns the
    // error, naming the upload that failed.
    EXPECT_EQ(failure_of(failed), (Failure{"filter: failed to upload provider input: denominator upload failed: upload "
                                           "failed",
                                           "Marvex:filter:ProviderUploadFailed"}));
    // The failed upload is recorded but has no buffer to free. The numerator #1018 is freed, and
    // the hook is never reached.
    EXPECT_EQ(p.calls, texts_of("upload [3, 1]; upload [2, 1]; free #1018"));
}

}  // namespace
}  // namespace marvex_runtime::testing::filter_test
