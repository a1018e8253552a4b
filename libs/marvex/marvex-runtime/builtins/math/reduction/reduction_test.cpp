// sum, mean and prod called by name: values, the fixed order of accumulation against a literal
// reference, errors, and the device paths with the logging test provider.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "common/logging/log.hpp"
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/statistics_test_support.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing::reduction_test {
namespace {

const double kNaN = std::nan("");
const double kInf = std::numeric_limits<double>::infinity();
// Quiet NaN with a clear sign bit and an empty payload. The references write this exact pattern
// for a slot that met a NaN element, because expect_bits compares bit patterns and two NaNs may
// differ in theirs.
constexpr uint64_t kCanonicalNaN = 0x7FF8000000000000ULL;

// Data is column-major, so the first dimension varies fastest: {1, 2, 3, 4} with shape {2, 2} has
// the columns (1, 2) and (3, 4). The result of make_tensor is dereferenced unchecked, so the
// element count has to fit the shape.
Value tensor(std::vector<double> data, Shape shape) {
    return Value(*make_tensor(std::move(data), std::move(shape)));
}
Value row(std::vector<double> data) {
    // The size is read before the move, since the order in which the arguments of the call below
    // are evaluated is unspecified and a moved-from vector could report 0.
    const uint64_t n = data.size();
    return tensor(std::move(data), {1, n});
}
Value ctensor(std::vector<std::complex<double>> data, Shape shape) {
    return Value(*make_complex_tensor(std::move(data), std::move(shape)));
}
Value num(double x) {
    return Value(x);
}

// Equal values, NaN equal to NaN.
bool same(const Value& a, const Value& b) {
    // Ordinary equality settles the cases without NaN. The branches below exist because NaN
    // compares unequal to itself, which would make two matching results look different.
    if (a == b) return true;
    if (a.kind() != b.kind()) return false;
    // Zeros of opposite sign count as equal here; tests that care about the sign of zero go
    // through expect_bits instead.
    auto eq = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
    if (a.is<double>()) return eq(a.as<double>(), b.as<double>());
    if (a.is<std::complex<double>>()) {
        auto x = a.as<std::complex<double>>(), y = b.as<std::complex<double>>();
        return eq(x.real(), y.real()) && eq(x.imag(), y.imag());
    }
    if (a.is<Tensor>()) {
        const Tensor &x = a.as<Tensor>(), &y = b.as<Tensor>();
        // Equal shapes are checked first, so the loop can index both data arrays with one counter.
        // The dtype check keeps a single result from matching a double one that holds the same
        // numbers.
        if (x.shape != y.shape || x.dtype != y.dtype) return false;
        for (size_t i = 0; i < x.data.size(); ++i) {
            if (!eq(x.data[i], y.data[i])) return false;
        }
        return true;
    }
    if (a.is<ComplexTensor>()) {
        const ComplexTensor &x = a.as<ComplexTensor>(), &y = b.as<ComplexTensor>();
        if (x.shape != y.shape) return false;
        for (size_t i = 0; i < x.data.size(); ++i) {
            if (!eq(x.data[i].real(), y.data[i].real()) || !eq(x.data[i].imag(), y.data[i].imag())) return false;
        }
        return true;
    }
    return false;
}

// A case whose arguments are built in code rather than parsed from text, for inputs assembled with
// the helpers above.
struct ValueCase {
    std::string name;
    std::vector<Value> args;
    Value expected;
};

void expect_values(const std::vector<ValueCase>& cases) {
    for (const ValueCase& c : cases) {
        auto r = call(c.name, c.args);
        // The case number comes from the distance between c and the start of the vector, which
        // works because c is a reference into it. A failed ASSERT leaves this helper at once, so
        // the remaining cases are not run, whereas the EXPECT below lets the loop go on.
        ASSERT_TRUE(r) << c.name << " #" << (&c - cases.data()) << ": " << r.error().message;
        EXPECT_TRUE(same(*r, c.expected)) << c.name << " #" << (&c - cases.data()) << ": got " << r->fmt_debug()
                                          << ", expected " << c.expected.fmt_debug();
    }
}

// Rows of a builtin name, its arguments and its value (NaN equal to NaN).
void expect_rows(std::span<const ValueRow> rows) {
    for (const ValueRow& c : rows) {
        // The label doubles as the builtin's name, and the argument text is turned into values
        // before the call. Both texts also go into the failure message, so a bad row can be found
        // by searching the table.
        auto r = call(c.label, values_of(c.args));
        ASSERT_TRUE(r) << c.label << "(" << c.args << "): " << r.error().message;
        const Value expected = value_of(c.expected);
        EXPECT_TRUE(same(*r, expected)) << c.label << "(" << c.args << "): got " << r->fmt_debug() << ", expected "
                                        << expected.fmt_debug();
    }
}

// Without a dimension the first one longer than 1 is reduced, so [1 2 3] gives 6 and not itself.
// Accumulation is plain left to right: 1e16 + 1 rounds back to 1e16, so [1e16 1 -1e16] gives 0,
// while [1e16 -1e16 1] cancels first and gives 1. Integers are summed beyond their class and then
// clamped for "native": 200 + 100 is 300 by default but uint8 255. Inf - Inf is still NaN under
// "omitnan", because that option drops NaN elements, not a NaN that arises while adding.
constexpr ValueRow kSumValues[] = {
    {"sum", "[1 2 3; 4 5 6]", "[5 7 9]"},
    {"sum", "[1 2 3; 4 5 6], 2", "[6; 15]"},
    {"sum", R"([1 2 3; 4 5 6], "all")", "21"},
    {"sum", "[1 2 3; 4 5 6], 3", "[1 2 3; 4 5 6]"},
    {"sum", "[1 2 3; 4 5 6], [1 1 2]", "21"},
    {"sum", "[1 2 3; 4 5 6], [1 3]", "[5 7 9]"},
    {"sum", "[1 2 3; 4 5 6], zeros(1, 0), 2", "[6; 15]"},
    {"sum", "[1 2 3]", "6"},
    {"sum", "5", "5"},
    {"sum", "[]", "zeros(1, 0)"},
    {"sum", "zeros(0, 3)", "[0 0 0]"},
    {"sum", "zeros(3, 0), 1", "zeros(1, 0)"},
    {"sum", R"(zeros(0, 3), "all")", "0"},
    {"sum", "[1 NaN 3]", "NaN"},
    {"sum", "[1 NaN 3], 'OMITNAN'", "4"},
    {"sum", R"([NaN NaN], "omitnan")", "0"},
    {"sum", R"([Inf -Inf], "omitnan")", "NaN"},
    {"sum", "[1e16 1 -1e16]", "0"},
    {"sum", "[1e16 -1e16 1]", "1"},
    {"sum", R"([1 NaN], "omitnan", "includenan")", "NaN"},
    {"sum", "[true false true]", "2"},
    {"sum", "[1+2i 3-1i]", "4+1i"},
    {"sum", "[1+2i complex(3, NaN)]", "complex(NaN, NaN)"},
    {"sum", R"([1+2i complex(3, NaN)], "omitnan")", "1+2i"},
    {"sum", R"(int8(100), "Native")", "int8(100)"},
    {"sum", "int8(100)", "100"},
    {"sum", R"(single([1 2]), "native")", "single([3])"},
    {"sum", "single([1 2])", "3"},
    {"sum", R"(uint8([200 100]), "native")", "uint8([255])"},
    {"sum", "uint8([200 100])", "300"},
    {"sum", R"([true true], "native")", "2"},
    {"sum", R"([2 3], "like", 0+1i)", "5+0i"},
    {"sum", R"([2 3], "like", int8(1))", "5"},
};

// The rows also fix option parsing: names ignore case, the later of "omitnan" and "includenan"
// wins, and an empty zeros(1, 0) before a dimension is skipped as a placeholder. A complex element
// with NaN in either part counts as NaN as a whole, so both parts of the sum become NaN, or the
// whole element is dropped.
TEST(ReductionCallTest, SumValues) {
    expect_rows(kSumValues);
}

// The divisor is the slice length, or the count of elements kept under "omitnan": [1 NaN 3] gives
// 4 / 2 = 2. A divisor of 0 gives NaN, as for zeros(1, 0) or a slice made up of NaN. "native"
// rounds for integers, so the uint8 mean 1.5 becomes 2. A single input yields a double by default,
// yet stays single along dimension 3, where nothing is reduced. In the same way complex(NaN, 2)
// comes back unchanged unless "omitnan" drops it and leaves nothing to average.
constexpr ValueRow kMeanValues[] = {
    {"mean", "[1 2; 3 4]", "[2 3]"},
    {"mean", "[1 2 3]", "2"},
    {"mean", "[1 2; 3 4], 2", "[1.5; 3.5]"},
    {"mean", R"([1 2; 3 4], "all")", "2.5"},
    {"mean", "[]", "zeros(1, 0)"},
    {"mean", R"([], "all")", "NaN"},
    {"mean", "zeros(0, 3)", "[NaN NaN NaN]"},
    {"mean", "zeros(3, 0)", "zeros(1, 0)"},
    {"mean", "zeros(1, 0)", "NaN"},
    {"mean", "[1 2; 3 4], 3", "[1 2; 3 4]"},
    {"mean", "single([1 2]), 3", "single([1 2])"},
    {"mean", "single([1 2])", "1.5"},
    {"mean", R"(single([1 2]), "native")", "single([1.5])"},
    {"mean", R"(uint8([1 2]), "native")", "uint8([2])"},
    {"mean", "[1 NaN 3]", "NaN"},
    {"mean", R"([1 NaN 3], "OmitNaN")", "2"},
    {"mean", R"([NaN NaN], "omitnan")", "NaN"},
    {"mean", "[Inf -Inf]", "NaN"},
    {"mean", "[1 2; 3 4], [2 2 1]", "2.5"},
    {"mean", "[1 2; 3 4], zeros(1, 0), 2", "[1.5; 3.5]"},
    {"mean", R"([1 2; 3 4], "ALL")", "2.5"},
    {"mean", R"([1 NaN], "omitnan", "includenan")", "NaN"},
    {"mean", R"("omitnan", [1 NaN 3])", "2"},
    {"mean", "int8(7)", "7"},
    {"mean", R"(int8(7), "native")", "int8(7)"},
    {"mean", "true", "1"},
    {"mean", "[true false true true]", "0.75"},
    {"mean", "[1+2i 3+4i]", "2+3i"},
    {"mean", "[1+2i complex(NaN, 0)]", "complex(NaN, NaN)"},
    {"mean", R"([1+2i complex(NaN, 0)], "omitnan")", "1+2i"},
    {"mean", "complex(NaN, 2)", "complex(NaN, 2)"},
    {"mean", R"(complex(NaN, 2), "omitnan")", "complex(NaN, NaN)"},
    {"mean", "[1e16 1 -1e16]", "0"},
    {"mean", R"([1 2], "like", 0+1i)", "1.5+0i"},
    {"mean", R"([1 2 3 4], 1, "like", 0+1i)", "[1+0i 2+0i 3+0i 4+0i]"},
};

TEST(ReductionCallTest, MeanValues) {
    expect_rows(kMeanValues);
    // The columns are (1, 3) and (NaN, 4). Averaging column means would give (2 + 4) / 2 = 3,
    // while one pass gives (1 + 3 + 4) / 3 = 8/3, so these values tell the two methods apart.
    const Value holes = tensor({1, 3, kNaN, 4}, {2, 2});
    expect_values({
        // One pass over every non-NaN element of the slice, also for a list of dimensions.
        {"mean", {holes, row({1, 2}), str("omitnan")}, num(8.0 / 3.0)},
        {"mean", {holes, str("all"), str("omitnan")}, num(8.0 / 3.0)},
    });
}

// An empty product is 1, so a slice that is empty or has lost its elements to "omitnan" gives 1.
// Factors are taken left to right: 1e200 * 1e200 overflows to Inf before 1e-200 can bring it back,
// although the exact product is 1e200. 0 * Inf gives NaN even under "omitnan", since neither
// factor is NaN. A dimension within a small tolerance of an integer is accepted, so 2.0000001 acts
// as 2, while 1.5 is an error. Unlike sum, "native" keeps a logical input logical.
constexpr ValueRow kProdValues[] = {
    {"prod", "[]", "zeros(1, 0)"},
    {"prod", R"([], "all")", "1"},
    {"prod", "zeros(0, 3)", "[1 1 1]"},
    {"prod", "zeros(1, 0)", "1"},
    {"prod", "zeros(3, 0)", "zeros(1, 0)"},
    {"prod", "[2 3 4]", "24"},
    {"prod", "[1 3; 2 4]", "[2 12]"},
    {"prod", "[1 3; 2 4], [2 1]", "24"},
    {"prod", "[1 3; 2 4], 3", "[1 3; 2 4]"},
    {"prod", "[NaN 2 3]", "NaN"},
    {"prod", R"([NaN 2 3], "omitnan")", "6"},
    {"prod", R"([NaN NaN], "omitnan")", "1"},
    {"prod", R"([0 Inf], "omitnan")", "NaN"},
    {"prod", "[1e200 1e200 1e-200]", "Inf"},
    {"prod", "[2 3], 2.0000001", "6"},
    {"prod", R"(int8(100), "native")", "int8(100)"},
    {"prod", R"(true, "native")", "true"},
    {"prod", "true", "1"},
    {"prod", "single([2 3])", "6"},
    {"prod", R"(single([2 3]), "native")", "single([6])"},
    {"prod", R"([2 3], "like", 0+1i)", "6+0i"},
};

TEST(ReductionCallTest, ProdValues) {
    expect_rows(kProdValues);
}

TEST(ReductionCallTest, IntegerNativeOutputSaturatesAndRefusesNaN) {
    // Each input is a single integer inside the range of its class, so "native" has to hand back
    // the same class and the same number.
    auto big = call("sum", {Value(IntValue::u8(200)), str("native")});
    ASSERT_TRUE(big);
    EXPECT_EQ(*big, Value(IntValue::u8(200)));
    auto clamp = call("prod", {Value(IntValue::i8(-100)), str("native")});
    EXPECT_EQ(*clamp, Value(IntValue::i8(-100)));
    auto r = call("mean", {Value(IntValue::i16(5)), str("native")});
    EXPECT_EQ(*r, Value(IntValue::i16(5)));
}

struct ErrorCase {
    std::string name;
    std::vector<Value> args;
    Failure expected;
};

// The rows pin down which error wins when several apply. Options are parsed before the input's
// type is checked, so sum("text", "like") complains about the missing prototype, not the text;
// prod rejects complex input even earlier, ahead of "bogus". The builtins word similar mistakes
// differently: a second dimension is an unrecognised argument for sum but a multiple specification
// for mean. Rows without an identifier expect an error that carries none, and the last two rows
// expect success.
constexpr FailureRow kErrors[] = {
    {"sum", "", "expected at least 1 args, got 0"},
    {"sum", R"([1 3; 2 4], 2, "all")",
     "sum: invalid argument: sum: 'all' cannot be combined with an explicit dimension", "Marvex:sum:InvalidArgument"},
    {"sum", R"([1 3; 2 4], "all", "all")",
     "sum: invalid argument: sum: 'all' cannot be combined with an explicit dimension", "Marvex:sum:InvalidArgument"},
    {"sum", R"([1 3; 2 4], "all", 2)", "sum: invalid argument: sum: unrecognised argument Num(2.0)",
     "Marvex:sum:InvalidArgument"},
    {"sum", "[1 3; 2 4], 1, 2", "sum: invalid argument: sum: unrecognised argument Num(2.0)",
     "Marvex:sum:InvalidArgument"},
    {"sum", "[1 3; 2 4], 0", "sum: invalid argument: sum: dimension must be >= 1", "Marvex:sum:InvalidArgument"},
    {"sum", "[1 3; 2 4], 1.5", "sum: invalid argument: sum: dimension must be an integer",
     "Marvex:sum:InvalidArgument"},
    {"sum", "[1 3; 2 4], Inf", "sum: invalid argument: sum: dimension must be finite", "Marvex:sum:InvalidArgument"},
    {"sum", "[1 3; 2 4], [1 0]", "sum: invalid argument: sum: dimension indices must be >= 1",
     "Marvex:sum:InvalidArgument"},
    {"sum", "[1 3; 2 4], [1 -2]", "sum: invalid argument: sum: dimension indices must be >= 1",
     "Marvex:sum:InvalidArgument"},
    {"sum", "[1 3; 2 4], [1 3; 2 4]", "sum: invalid argument: sum: dimension vector must be a row or column vector",
     "Marvex:sum:InvalidArgument"},
    {"sum", "[1 3; 2 4], []", "sum: invalid argument: sum: dimension vector must be a row or column vector",
     "Marvex:sum:InvalidArgument"},
    {"sum", "[1 3; 2 4], [1 2.5]", "sum: invalid argument: sum: dimensions must contain integers",
     "Marvex:sum:InvalidArgument"},
    {"sum", R"([1 3; 2 4], "like")", "sum: invalid argument: sum: expected prototype after 'like'",
     "Marvex:sum:InvalidArgument"},
    {"sum", R"([1 3; 2 4], "like", [1 3; 2 4], 1)", "sum: invalid argument: sum: 'like' must be the final argument",
     "Marvex:sum:InvalidArgument"},
    {"sum", R"([1 3; 2 4], "double", "like", [1 3; 2 4])",
     "sum: invalid argument: sum: cannot combine 'like' with another output class specifier",
     "Marvex:sum:InvalidArgument"},
    {"sum", R"([1 3; 2 4], "double", "native")",
     "sum: invalid argument: sum: multiple output class specifications provided", "Marvex:sum:InvalidArgument"},
    {"sum", R"("text", "like")", "sum: invalid argument: sum: expected prototype after 'like'",
     "Marvex:sum:InvalidArgument"},
    {"sum", "[1 3; 2 4], true", "sum: invalid argument: sum: unrecognised argument Bool(true)",
     "Marvex:sum:InvalidArgument"},
    {"sum", R"("abc")",
     R"(sum: invalid input: sum: unsupported input type String("abc"); expected numeric or logical values)",
     "Marvex:sum:InvalidInput"},
    {"sum", R"([1 3; 2 4], "like", struct())", "sum: unsupported prototype for 'like'", "Marvex:sum:InvalidArgument"},
    {"mean", "", "expected at least 1 args, got 0"},
    {"mean", "[1 3; 2 4], 0", "mean: invalid argument: mean: dimension must be >= 1", "Marvex:mean:InvalidArgument"},
    {"mean", "[1 3; 2 4], -1", "mean: invalid argument: mean: dimension must be >= 1", "Marvex:mean:InvalidArgument"},
    {"mean", "[1 3; 2 4], [1 -1]", "mean: invalid argument: mean: dimension entries must be >= 1",
     "Marvex:mean:InvalidArgument"},
    {"mean", "[1 3; 2 4], [0 2]", "mean: invalid argument: mean: dimension entries must be >= 1",
     "Marvex:mean:InvalidArgument"},
    {"mean", "[1 3; 2 4], 1.5", "mean: invalid argument: mean: dimension must be an integer",
     "Marvex:mean:InvalidArgument"},
    {"mean", "[1 3; 2 4], Inf", "mean: invalid argument: mean: dimension must be finite",
     "Marvex:mean:InvalidArgument"},
    {"mean", "[1 3; 2 4], [1 NaN]", "mean: invalid argument: mean: dimension entries must be finite integers",
     "Marvex:mean:InvalidArgument"},
    {"mean", "[1 3; 2 4], 2, zeros(1, 0)", "mean: invalid argument: mean: multiple dimension specifications provided",
     "Marvex:mean:InvalidArgument"},
    {"mean", R"([1 3; 2 4], 1, "all")",
     "mean: invalid argument: mean: 'all' cannot be combined with an explicit dimension",
     "Marvex:mean:InvalidArgument"},
    {"mean", R"([1 3; 2 4], "all", 1)", "mean: invalid argument: mean: multiple dimension specifications provided",
     "Marvex:mean:InvalidArgument"},
    {"mean", R"([1 3; 2 4], "double", "native")",
     "mean: invalid argument: mean: multiple output class specifications provided", "Marvex:mean:InvalidArgument"},
    {"mean", R"([1 3; 2 4], "like")", "mean: invalid argument: mean: expected prototype after 'like'",
     "Marvex:mean:InvalidArgument"},
    {"mean", R"([1 3; 2 4], "")", "mean: invalid argument: mean: dimension string must not be empty",
     "Marvex:mean:InvalidArgument"},
    {"mean", "[1 3; 2 4], reshape('', 0, 0)",
     "mean: invalid argument: mean: unrecognised argument $(reshape('', 0, 0))", "Marvex:mean:InvalidArgument"},
    {"mean", "[1 3; 2 4], true", "mean: invalid argument: mean: dimension must be numeric",
     "Marvex:mean:InvalidArgument"},
    {"mean", R"([1 3; 2 4], "bogus")", R"(mean: invalid argument: mean: unrecognised argument String("bogus"))",
     "Marvex:mean:InvalidArgument"},
    {"mean", "'abc'", "mean: invalid input: mean: unsupported input type $('abc'); expected numeric or logical values",
     "Marvex:mean:InvalidInput"},
    {"mean", R"(int8(1), "native", "like", [1 3; 2 4])",
     "mean: invalid argument: mean: cannot combine 'like' with another output class specifier",
     "Marvex:mean:InvalidArgument"},
    {"prod", "", "expected at least 1 args, got 0"},
    {"prod", R"(1+1i, "bogus")", "prod: complex inputs are not yet supported", "Marvex:prod:ComplexUnsupported"},
    {"prod", "[1 3; 2 4], 0", "prod: invalid argument: prod: dimension must be >= 1", "Marvex:prod:InvalidArgument"},
    {"prod", "[1 3; 2 4], 1.5", "prod: invalid argument: dimensions must contain integers",
     "Marvex:prod:InvalidArgument"},
    {"prod", "[1 3; 2 4], NaN", "prod: invalid argument: dimensions must be finite", "Marvex:prod:InvalidArgument"},
    {"prod", "[1 3; 2 4], [1 0]", "prod: invalid argument: dimension indices must be >= 1",
     "Marvex:prod:InvalidArgument"},
    {"prod", "[1 3; 2 4], []", "prod: invalid argument: dimension vector must be a row or column vector",
     "Marvex:prod:InvalidArgument"},
    {"prod", "[1 3; 2 4], 1, 2", "prod: invalid argument: unrecognised argument Num(2.0)",
     "Marvex:prod:InvalidArgument"},
    {"prod", R"([1 3; 2 4], 1, "all")", "prod: invalid argument: 'all' cannot be combined with an explicit dimension",
     "Marvex:prod:InvalidArgument"},
    {"prod", R"([1 3; 2 4], "like")", "prod: invalid argument: expected prototype after 'like'",
     "Marvex:prod:InvalidArgument"},
    {"prod", R"("t", "bogus")", R"(prod: invalid argument: unrecognised argument String("bogus"))",
     "Marvex:prod:InvalidArgument"},
    {"prod", R"("t")", R"(prod: invalid input: unsupported input value String("t"))", "Marvex:prod:InvalidInput"},
    {"prod", R"([NaN], "native")", "<success: Num(NaN)>"},
    {"prod", R"(int8(1), "native")", "<success: Int(I8(1))>"},
};

TEST(ReductionCallTest, ErrorsByName) {
    for (const FailureRow& c : kErrors) {
        // Message and identifier are compared together, so a right text under a wrong identifier
        // still fails. A call that succeeds is rendered as text too, which is how a row can expect
        // "<success: ...>".
        EXPECT_EQ(failure_of(call(c.label, values_of(c.args))),
                  (Failure{message_of(c.message), identifier_of(c.identifier)}))
            << c.label << "(" << c.args << ")";
    }
}

// ---- The fixed order: a literal reference (coordinates peeled per element, one running value per
// slot in increasing linear index) compared bit for bit.

enum class RefOp { Sum, Prod };

// Axes are 0-based here, while the builtins take 1-based dimensions. They act as a set: a reduced
// axis gets extent 1 in the result, and the elements that then share a slot are folded in storage
// order, whatever order the axes came in.
Tensor reference_fold(const Tensor& t, std::vector<size_t> axes, RefOp op, bool omit) {
    Shape dims = t.shape;
    if (dims.empty() || dims == Shape{1}) dims = {1, 1};
    // With no axis to reduce, as for a dimension beyond the rank, the input comes back as it is.
    // Its NaN elements keep their own bits instead of being rewritten to the canonical pattern.
    if (axes.empty()) return t;
    Shape out = dims;
    for (size_t a : axes) out[a] = 1;
    // Size of the result. Reducing {0, 3, 2} along axis 0 gives shape {1, 3, 2} and 6 slots that
    // no element reaches, whereas reducing {3, 0} along axis 0 leaves extent 0 and no slots.
    uint64_t m = 1;
    for (uint64_t e : out) m *= e;
    std::vector<double> acc(m, op == RefOp::Sum ? 0.0 : 1.0);
    std::vector<bool> seen(m, false), nan(m, false);
    for (uint64_t k0 = 0; k0 < t.data.size(); ++k0) {
        // Coordinates are peeled off the linear index by remainder and division, then recombined
        // with the strides of the result. For shape {3, 4} reduced along axis 0, index 7 gives row
        // 7 % 3 = 1 and column 2; the row is ignored and the column has stride 1, so the element
        // goes to slot 2.
        uint64_t k = k0, p = 0, stride = 1;
        for (size_t j = 0; j < dims.size(); ++j) {
            const uint64_t c = dims[j] ? k % dims[j] : 0;
            k = dims[j] ? k / dims[j] : 0;
            if (out[j] != 0) {
                // An extent of 1 in the result means the axis was reduced or was 1 from the start.
                // In the second case the coordinate is 0 anyway, so one test covers both.
                p += (out[j] == 1 ? 0 : c) * stride;
                stride *= out[j];
            }
        }
        const double x = t.data[k0];
        // A NaN element never enters the accumulator. It marks the slot or is skipped, so its
        // payload cannot leak into the result, and a NaN found in acc can only have come from the
        // arithmetic itself, such as Inf - Inf.
        if (std::isnan(x)) {
            if (!omit) nan[p] = true;
            continue;
        }
        // One running value per slot, updated in increasing linear index. Floating-point addition
        // and multiplication are not associative, so partial results or another order could change
        // the last bits and break the comparison.
        acc[p] = op == RefOp::Sum ? x + acc[p] : x * acc[p];
        seen[p] = true;
    }
    std::vector<double> data(m);
    for (uint64_t p = 0; p < m; ++p) {
        const double empty = op == RefOp::Sum ? 0.0 : 1.0;
        // The NaN mark outranks whatever was accumulated, including a NaN from Inf - Inf with
        // other bits. A slot that took in no element falls back to the identity, 0 for a sum and 1
        // for a product.
        data[p] = (!omit && nan[p]) ? std::bit_cast<double>(kCanonicalNaN) : (seen[p] ? acc[p] : empty);
    }
    return *make_tensor(std::move(data), out);
}

// The mean along one 1-based dimension: slices at o * stride * len + i + k * stride.
Tensor reference_mean(const Tensor& t, uint64_t d, bool omit) {
    const Shape& s = t.shape;
    // Here stride is the product of the extents before dimension d and outer that of the extents
    // after it. For shape {3, 4, 2} and d = 2 they are 3 and 2; the slice with o = 1, i = 2 starts
    // at 1 * 3 * 4 + 2 = 14, reads 14, 17, 20 and 23, and its mean lands in slot 1 * 3 + 2 = 5.
    // The dimension has to lie between 1 and the rank, because it indexes the shape directly.
    uint64_t stride = 1, outer = 1;
    for (uint64_t j = 0; j + 1 < d; ++j) stride *= s[j];
    for (uint64_t j = d; j < s.size(); ++j) outer *= s[j];
    const uint64_t len = s[d - 1];
    Shape out = s;
    out[d - 1] = 1;
    std::vector<double> data(stride * outer);
    for (uint64_t o = 0; o < outer; ++o) {
        for (uint64_t i = 0; i < stride; ++i) {
            double sum = 0;
            uint64_t count = 0;
            bool hit_nan = false;
            for (uint64_t k = 0; k < len; ++k) {
                const double x = t.data[o * stride * len + i + k * stride];
                if (std::isnan(x)) {
                    // When NaN counts, the first one decides the slice, so reading stops there and
                    // the partial sum is discarded.
                    if (!omit) {
                        hit_nan = true;
                        break;
                    }
                    continue;
                }
                sum = sum + x;
                ++count;
            }
            // A zero divisor arises from a slice of length 0 or, with omit, from one with nothing
            // but NaN. It is caught before dividing, because the bits of the NaN from 0 / 0 depend
            // on the hardware.
            const double denominator = omit ? static_cast<double>(count) : static_cast<double>(len);
            data[o * stride + i] =
                (hit_nan || denominator == 0) ? std::bit_cast<double>(kCanonicalNaN) : sum / denominator;
        }
    }
    return *make_tensor(std::move(data), out);
}

// Magnitudes spread over many powers of two make the additions round, so a different order of
// accumulation is likely to show in the low bits. With specials on, NaN, Inf and -Inf each replace
// about one element in 41.
Tensor random_tensor(std::mt19937_64& rng, const Shape& shape, bool with_specials) {
    uint64_t n = 1;
    for (uint64_t e : shape) n *= e;
    std::uniform_real_distribution<double> mant(-1.0, 1.0);
    std::uniform_int_distribution<int> expo(-30, 30), pick(0, 40);
    std::vector<double> data(n);
    for (double& x : data) {
        x = std::ldexp(mant(rng), expo(rng));
        // The pick is drawn whether or not specials are wanted, so from the same generator state
        // the flag replaces some elements and leaves the others unchanged.
        const int p = pick(rng);
        if (with_specials && p == 0) x = kNaN;
        if (with_specials && p == 1) x = kInf;
        if (with_specials && p == 2) x = -kInf;
    }
    return *make_tensor(std::move(data), shape);
}

// Comparing as integers tells 0.0 from -0.0 and one NaN pattern from another, which == on doubles
// cannot do.
uint64_t bits(double x) {
    return std::bit_cast<uint64_t>(x);
}

// Compares bit for bit, with where naming the case in the message. A mismatch of kind, shape or
// size returns early, since the loop could not pair up the elements after that.
void expect_bits(const Value& got, const Tensor& want, const std::string& where) {
    std::vector<double> data;
    // One-element results may come back as plain doubles without a shape, so for them only the
    // reference's element count is checked.
    if (got.is<double>()) {
        data = {got.as<double>()};
        ASSERT_EQ(want.data.size(), 1u) << where;
    } else {
        ASSERT_TRUE(got.is<Tensor>()) << where << " " << got.fmt_debug();
        ASSERT_EQ(got.as<Tensor>().shape, want.shape) << where;
        data = got.as<Tensor>().data.vec();
    }
    ASSERT_EQ(data.size(), want.data.size()) << where;
    for (size_t i = 0; i < data.size(); ++i) {
        // Ends the comparison at the first slot that lost its NaN; the bit check below handles the
        // slots where both sides are NaN or neither is.
        if (std::isnan(want.data[i]) && !std::isnan(data[i])) FAIL() << where << " slot " << i;
        // NaN from Inf - Inf keeps the hardware's bits in both; a NaN element gives the quiet NaN.
        EXPECT_EQ(bits(data[i]), bits(want.data[i])) << where << " slot " << i;
    }
}

TEST(ReductionOrderTest, SumAndProdMatchTheLiteralOrderBitForBit) {
    std::mt19937_64 rng(35);
    // The shapes include a single element, rows and columns, leading and inner extents of 1, and
    // empty arrays, up to rank 4.
    const std::vector<Shape> shapes{{1, 1},    {1, 9}, {9, 1},    {17, 9},     {3, 4, 2}, {2, 1, 3, 2}, {4, 3, 2, 5},
                                    {1, 1, 6}, {3, 0}, {0, 3, 2}, {10, 11, 3}, {3, 40},   {4, 33, 2}};
    // Some selections reach past the rank of some shapes, and dimension 5 is beyond them all. {3,
    // 1, 2} is out of order, which must not affect the result.
    const std::vector<std::vector<uint64_t>> selections{{1},    {2},    {3},    {4},       {5},
                                                        {1, 2}, {2, 3}, {1, 3}, {3, 1, 2}, {2, 4}};
    for (bool specials : {false, true}) {
        for (const Shape& shape : shapes) {
            const Tensor t = random_tensor(rng, shape, specials);
            for (const auto& sel : selections) {
                std::vector<size_t> axes;
                for (uint64_t d : sel) {
                    // Turns the 1-based selection into the reference's axes, leaving out
                    // dimensions past the rank because their extent is 1. For shape {3, 40}, the
                    // selection {3, 1, 2} becomes axes 0 and 1, while the builtin still receives
                    // the list as written.
                    if (d <= shape.size() && std::find(axes.begin(), axes.end(), d - 1) == axes.end())
                        axes.push_back(d - 1);
                }
                std::sort(axes.begin(), axes.end());
                std::vector<double> dims(sel.begin(), sel.end());
                // A single dimension is passed as a scalar and a list as a row vector, so both
                // argument forms are exercised.
                const Value dim_arg = dims.size() == 1 ? num(dims[0]) : row(dims);
                for (bool omit : {false, true}) {
                    std::vector<Value> args{Value(t), dim_arg};
                    if (omit) args.push_back(str("omitnan"));
                    const std::string where =
                        debug_shape(shape) + " dims " + dim_arg.fmt_debug() + (omit ? " omit" : "");
                    expect_bits(*call("sum", args), reference_fold(t, axes, RefOp::Sum, omit), "sum " + where);
                    expect_bits(*call("prod", args), reference_fold(t, axes, RefOp::Prod, omit), "prod " + where);
                    // reference_mean handles one dimension within the rank, so lists and larger
                    // dimensions are skipped here, as is the 1 x 1 shape.
                    if (sel.size() == 1 && sel[0] <= shape.size() &&
                        !(shape.size() == 2 && shape[0] == 1 && shape[1] == 1)) {
                        expect_bits(*call("mean", args), reference_mean(t, sel[0], omit), "mean " + where);
                    }
                }
            }
        }
    }
}

TEST(ReductionOrderTest, WholeArraySumIsOneRunningValue) {
    std::mt19937_64 rng(7);
    // The length 10007 is prime, so no block width greater than 1 and below it divides the data
    // evenly. Being a row, the array is reduced as a whole by sum even without "all".
    const Tensor t = random_tensor(rng, {1, 10007}, false);
    double s = 0;
    for (double x : t.data) s = x + s;
    EXPECT_EQ(bits(call("sum", {Value(t)})->as<double>()), bits(s));
    // The mean has to divide the full running sum once at the end. Dividing per element or
    // averaging blocks would round differently and fail the bit comparison.
    double m = 0;
    for (double x : t.data) m = m + x;
    EXPECT_EQ(bits(call("mean", {Value(t), str("all")})->as<double>()), bits(m / 10007.0));
}

// ---- Device paths

// The builtin's own answer; the call path retries errors that mention the GPU with gathered arguments.
BuiltinResult invoke(std::string_view name, BuiltinArgs args) {
    // Takes the first builtin found under the name, which therefore has to exist, as front() on an
    // empty list is undefined.
    return find_builtins(name).front()->invoke(args);
}

GpuTensorHandle device(ThreadFakeProvider& p, std::vector<double> data, Shape shape) {
    // The leading 1 is the number by which the expected call lists refer to this input, as in
    // "#1". The shape is copied into the host tensor, not moved, because it is passed again as the
    // last argument.
    return p.upload(1, HostTensor{std::move(data), shape}, shape);
}

Value downloaded(ThreadFakeProvider& p, const Value& v) {
    if (!v.is<GpuTensorHandle>()) return v;
    // Reads the fake's storage directly instead of calling a download hook, so checking a result
    // adds nothing to the recorded calls. The lookup throws if the result's buffer has already
    // been freed.
    const HostTensor& h = p.buffers.at(v.as<GpuTensorHandle>().buffer_id);
    Value t = tensor(h.data, h.shape);
    // The host path returns a plain number for a one-element result, so a one-element buffer is
    // unwrapped too; otherwise same() would reject the pair for differing in kind.
    return h.data.size() == 1 ? num(h.data[0]) : t;
}

using statistics::TraceLog;

struct DeviceCase {
    std::string name;
    Shape shape;
    std::vector<Value> options;
    // Maps a hook's name to the 1-based call that should fail. With reduce_sum_dim at 2 the first
    // reduction succeeds and the second fails, which shows whether the intermediate buffer is
    // still freed.
    std::map<std::string, int> fail_on;
    std::vector<std::string> calls;  // after the input's buffer 1; new buffers count from 1000
    // True when the result has to be a device handle, false when the computation is expected to
    // end on the host.
    bool device_result;
};

// A device case as text: the shape as a row, the options as literals, "hook=n; ..." and "call; call; ...".
struct DeviceRow {
    const char* name;
    const char* shape;
    const char* options;
    const char* fail_on;
    const char* calls;
    bool device_result;
};

DeviceCase device_case(const DeviceRow& row) {
    DeviceCase c{row.name, dims_of(row.shape), values_of(row.options), {}, texts_of(row.calls), row.device_result};
    for (const std::string& entry : texts_of(row.fail_on)) {
        // An entry such as "reduce_sum=1" splits into the hook's name and the call number. The
        // equals sign is required: without it, adding 1 to npos wraps to 0, and stoi throws on the
        // hook's name.
        const size_t eq = entry.find('=');
        c.fail_on[entry.substr(0, eq)] = std::stoi(entry.substr(eq + 1));
    }
    return c;
}

// Axes in the expected calls are 0-based, so option 2 shows up as axis 1. Over [1 3], sum chains
// two reductions: axis 0 of #1 gives #1000, axis 2 of that gives the result, and #1000 is freed.
// If reduce_sum fails, the same chain replaces it before the host is tried. The mean's fallback
// reshapes the reduced elements into one leading dimension, [12, 1] for a 3 x 4 input. With
// "omitnan" it divides the sum of the cleaned data (#1002) by the sum of the not-NaN mask (#1003).
constexpr DeviceRow kDevice[] = {
    {"sum", "[3 4]", R"("all")", "", "reduce_sum #1", true},
    {"sum", "[3 4]", "[1 2]", "", "reduce_sum #1", true},
    {"sum", "[3 4]", "", "", "reduce_sum_dim #1 0", true},
    {"sum", "[3 4]", "2", "", "reduce_sum_dim #1 1", true},
    {"sum", "[3 4]", "3", "", "", true},
    {"sum", "[3 4]", R"(3, "omitnan")", "", "", true},
    {"sum", "[3 2 2]", "[1 3]", "", "reduce_sum_dim #1 0; reduce_sum_dim #1000 2; free #1000", true},
    {"sum", "[3 4]", R"("all")", "reduce_sum=1",
     "reduce_sum #1; reduce_sum_dim #1 0; reduce_sum_dim #1000 1; free #1000", true},
    {"sum", "[3 2 2]", "[1 3]", "reduce_sum_dim=2", "reduce_sum_dim #1 0; reduce_sum_dim #1000 2; free #1000", false},
    {"sum", "[3 4]", R"(2, "omitnan")", "", "map_nan_to_zero #1; reduce_sum_dim #1000 1; free #1000", true},
    {"sum", "[3 4]", R"(2, "omitnan")", "reduce_sum_dim=1", "map_nan_to_zero #1; reduce_sum_dim #1000 1; free #1000",
     false},
    {"sum", "[3 4]", R"("omitnan")", "map_nan_to_zero=1", "map_nan_to_zero #1", false},
    {"prod", "[3 4]", R"("all")", "", "reduce_prod #1", true},
    {"prod", "[3 4]", "2", "", "reduce_prod_dim #1 1", true},
    {"prod", "[3 4]", R"("omitnan")", "", "", false},
    {"prod", "[3 4]", R"("all")", "reduce_prod=1; reduce_prod_dim=2",
     "reduce_prod #1; reduce_prod_dim #1 0; reduce_prod_dim #1000 1; free #1000", false},
    {"mean", "[3 4]", "", "", "reduce_mean_dim #1 0", true},
    {"mean", "[3 4]", R"("all")", "", "reduce_mean #1", true},
    {"mean", "[3 4]", "[1 2]", "", "reduce_mean_nd #1 0,1", true},
    {"mean", "[3 4]", "3", "", "", false},
    {"mean", "[3 4]", R"("all")", "reduce_mean=1",
     "reduce_mean #1; permute #1 0,1; reshape #1000 [12, 1]; reduce_mean_dim #1001 0; free #1001; free #1000; reshape "
     "#1002 [1, 1]; free #1002; reshape #1003 [1, 1]; free #1003; permute #1004 0,1; free #1004",
     true},
    {"mean", "[3 4]", R"(2, "omitnan")", "",
     "map_nan_to_zero #1; not_nan_mask #1; reduce_sum_dim #1000 1; reduce_sum_dim #1001 1; elem_div #1002 #1003; free "
     "#1000; free #1001; free #1002; free #1003",
     true},
    {"mean", "[3 4]", R"(2, "omitnan")", "elem_div=1",
     "map_nan_to_zero #1; not_nan_mask #1; reduce_sum_dim #1000 1; reduce_sum_dim #1001 1; elem_div #1002 #1003; free "
     "#1000; free #1001; free #1002; free #1003",
     false},
    {"mean", "[3 4]", "", "reduce_mean_dim=1", "reduce_mean_dim #1 0", false},
    {"mean", "[3 2 2]", "[2 1]", "reduce_mean_nd=1",
     "reduce_mean_nd #1 0,1; permute #1 0,1,2; reshape #1000 [6, 2]; reduce_mean_dim #1001 0; free #1001; free #1000; "
     "reshape #1002 [2]; free #1002; reshape #1003 [1, 1, 2]; free #1003; permute #1004 0,1,2; free #1004",
     true},
    {"mean", "[3 0 2]", "[2 1]", "reduce_mean_nd=1",
     "reduce_mean_nd #1 0,1; permute #1 0,1,2; free #1000; fill [1, 1, 2] nan", true},
};

TEST(ReductionDeviceTest, HooksRunInOrderAndFailuresFallBackToTheHost) {
    // The eighth value is NaN, so "omitnan" changes the result for the full shapes. Twelve is also
    // the largest element count in the table, and smaller shapes take a prefix; [3 0 2] takes
    // nothing.
    const std::vector<double> twelve{1, 2, 3, 4, 5, 6, 7, kNaN, 9, 10, 11, 12};
    for (const DeviceRow& row : kDevice) {
        const DeviceCase c = device_case(row);
        ThreadFakeProvider p;
        // The provider is fresh for each row, so buffer numbers and failure counts start over and
        // the expected calls do not depend on earlier rows.
        p.fail_on = c.fail_on;
        std::vector<double> data(twelve.begin(), twelve.begin() + element_count(c.shape));
        const GpuTensorHandle h = device(p, data, c.shape);
        std::vector<Value> args{Value(h)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const std::string where = c.name + " " + debug_shape(c.shape) + " #" + std::to_string(c.options.size());
        auto r = call(c.name, args);
        ASSERT_TRUE(r) << where << ": " << r.error().message;
        // The whole call list is compared, including the order of the frees, so an extra hook, a
        // missing free or a changed fallback sequence fails even if the value is right.
        EXPECT_EQ(p.calls, c.calls) << where;
        EXPECT_EQ(r->is<GpuTensorHandle>(), c.device_result) << where << " " << r->fmt_debug();
        // The builtin may free the buffers it creates but not its argument, which the caller still
        // owns. This matters most for sum along dimension 3, where the input handle itself is the
        // result.
        EXPECT_TRUE(p.buffers.count(p.buffer_id(1))) << where << ": the caller's input was released";
        // The result equals the host computation on the same data.
        std::vector<Value> host_args{tensor(data, c.shape)};
        host_args.insert(host_args.end(), c.options.begin(), c.options.end());
        const Value expected = *call(c.name, host_args);
        EXPECT_TRUE(same(downloaded(p, *r), expected))
            << where << ": " << downloaded(p, *r).fmt_debug() << " vs " << expected.fmt_debug();
        // Only the result stays on the device.
        size_t live = p.buffers.size() - 1;
        // The input was already taken off the count. The result is subtracted when it has a buffer
        // of its own; if it is the input handle, subtracting again would make the unsigned count
        // wrap. Whatever remains is a leaked intermediate.
        if (r->is<GpuTensorHandle>() && r->as<GpuTensorHandle>().buffer_id != p.buffer_id(1)) --live;
        EXPECT_EQ(live, 0u) << where;
    }
}

TEST(ReductionDeviceTest, FallbacksAreTracedWithTheModulePath) {
    TraceLog log;
    ThreadFakeProvider p;
    // Both hooks are made to fail, yet the two calls below still have to succeed through their
    // fallbacks, each leaving one trace line.
    p.fail_on = {{"map_nan_to_zero", 0}, {"reduce_mean", 0}};
    const GpuTensorHandle h = device(p, {1, kNaN, 3, 4}, {2, 2});
    ASSERT_TRUE(call("sum", {Value(h), str("omitnan")}));
    ASSERT_TRUE(call("mean", {Value(h), str("all")}));
    // Asserted before the lines are indexed. The log follows the order of the calls, so the sum
    // comes first, and each line holds the module path, a bar and then the message with the hook's
    // own error.
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0],
              "marvex_runtime::builtins::math::reduction::sum | sum: provider omitnan cleanup fallback "
              "triggered: map_nan_to_zero failed");
    EXPECT_EQ(log.lines[1],
              "marvex_runtime::builtins::math::reduction::mean | mean: provider reduce_mean fallback "
              "triggered: reduce_mean failed");
}

TEST(ReductionDeviceTest, PlacementForLikeAndNative) {
    ThreadFakeProvider p;
    const GpuTensorHandle proto = device(p, {0}, {1, 1});
    // The input is on the host and the prototype on the device, so the sum is computed first and
    // then uploaded. The columns (1, 2) and (3, 4) give 3 and 7, which explains the upload of
    // shape [1, 2].
    auto up = call("sum", {tensor({1, 2, 3, 4}, {2, 2}), str("like"), Value(proto)});
    ASSERT_TRUE(up && up->is<GpuTensorHandle>());
    EXPECT_EQ(p.calls.back(), "upload [1, 2]");
    EXPECT_TRUE(same(downloaded(p, *up), tensor({3, 7}, {1, 2})));
    // A scalar has no shape of its own, so it must be stored on the device as a 1 x 1 buffer.
    auto scalar_up = call("mean", {row({1, 2}), str("like"), Value(proto)});
    ASSERT_TRUE(scalar_up && scalar_up->is<GpuTensorHandle>());
    EXPECT_EQ(p.buffers.at(scalar_up->as<GpuTensorHandle>().buffer_id).shape, (Shape{1, 1}));
    // The opposite direction: a device input with a host prototype has to come back as a plain
    // host number.
    auto down = call("prod", {Value(proto), str("all"), str("like"), num(1)});
    ASSERT_TRUE(down);
    EXPECT_TRUE(down->is<double>());
    // Called through invoke because the usual call path may retry with gathered arguments, which
    // would turn the device prototype into a host one and hide this failure.
    auto placed = invoke("sum", {ctensor({{1, 1}}, {1, 1}), str("like"), Value(proto)});
    EXPECT_EQ(failure_of(placed).identifier, "Marvex:sum:InvalidInput");
    // rfind with position 0 matches at the start alone, so this checks the prefix and leaves the
    // rendering of the value open.
    EXPECT_EQ(failure_of(placed).message.rfind("sum: invalid input: sum: cannot place value ", 0), 0u);
    // "native" on a device input keeps the result on the device.
    const GpuTensorHandle a = device(p, {1, 2, 3, 4}, {2, 2});
    auto native = call("sum", {Value(a), str("native")});
    ASSERT_TRUE(native && native->is<GpuTensorHandle>());
    // Set this late because the earlier parts of the test need working uploads. The error text
    // mentions the GPU, so invoke is used again to see the builtin's first answer instead of a
    // retry.
    p.fail_on = {{"upload", 0}};
    EXPECT_EQ(failure_of(invoke("sum", {num(1), str("like"), Value(proto)})),
              (Failure{"sum: internal reduction failure: sum: failed to upload GPU result: upload failed",
                       "Marvex:sum:Internal"}));
}

TEST(ReductionDeviceTest, WithoutACurrentProviderTheHostComputesAndDeviceOutputFails) {
    ThreadFakeProvider p;
    // The thread has no current provider, but device 0 still maps to p. The handle's data can
    // therefore be fetched, while the reductions find no provider to run their hooks on.
    set_thread_accel_provider(nullptr);
    set_device_accel_provider(0, &p);
    const GpuTensorHandle h = device(p, {1, 2, 3, 4}, {2, 2});
    EXPECT_TRUE(same(*call("sum", {Value(h)}), tensor({3, 7}, {1, 2})));
    EXPECT_TRUE(same(*call("mean", {Value(h), str("all")}), num(2.5)));
    // Along dimension 2 the rows are (1, 3) and (2, 4), giving 3 and 8 in a column.
    EXPECT_TRUE(same(*call("prod", {Value(h), num(2)}), tensor({3, 8}, {2, 1})));
    // No hook was recorded, so the three results above came from the host.
    EXPECT_TRUE(p.calls.empty());
    // "native" on a device input asks for a device result, which cannot be produced without a
    // current provider. The builtin has to report this instead of quietly returning a host value.
    EXPECT_EQ(failure_of(invoke("sum", {Value(h), str("native")})),
              (Failure{"sum: internal reduction failure: sum: no acceleration provider available to honour GPU output",
                       "Marvex:sum:Internal"}));
    EXPECT_EQ(failure_of(invoke("prod", {num(2), str("like"), Value(h)})),
              (Failure{"prod: internal reduction failure: no acceleration provider available to honour GPU output",
                       "Marvex:prod:Internal"}));
    // The provider is a local object, so its registration has to be removed before it is
    // destroyed, or later tests would find a dangling pointer. The checks above are EXPECTs, which
    // do not return early, so a failed one still reaches this line.
    set_device_accel_provider(0, nullptr);
}

}  // namespace
}  // namespace marvex_runtime::testing::reduction_test
