// The one-operand elementwise builtins and the class casts called by name: real kernels against
// the C library bit for bit, complex kernels on the branch cuts, the kinds each builtin takes and
// how its results collapse, the 'like' option, errors, and the provider hooks each one asks for.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::elementwise_unary_test {
namespace {

using marvex_runtime::testing::expect_direct_failures;
using marvex_runtime::testing::expect_named_values;
using marvex_runtime::testing::FailureRow;
using marvex_runtime::testing::numbers_of;
using marvex_runtime::testing::texts_of;
using marvex_runtime::testing::ValueRow;

using namespace marvex_builtins;
using namespace testing;
using testing::call;
using testing::chars;
using testing::Failure;
using testing::failure_of;
using testing::identifier_of;
using testing::message_of;
using testing::str;
using testing::value_of;
using testing::values_of;
using C = std::complex<double>;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = std::numbers::pi;

// The data is in column order, first dimension fastest, as the 2x3 pow2 case in DevicePaths shows.
// The result of make_tensor is dereferenced without a check, so the element count must match the
// shape.
Value tensor(Shape shape, std::vector<double> data) {
    return Value(*make_tensor(std::move(data), std::move(shape)));
}
Value row(std::vector<double> data) {
    // The length is read before the vector is moved. Reading it inside the call to tensor could
    // see an already emptied vector, because the order in which arguments are evaluated is not
    // fixed.
    const uint64_t n = data.size();
    return tensor({1, n}, std::move(data));
}
Value ctensor(Shape shape, std::vector<C> data) {
    return Value(*make_complex_tensor(std::move(data), std::move(shape)));
}
// The elements stay doubles in the vector and only the dtype tag says F32. Expected values built
// here should therefore be numbers a float can hold exactly, such as the small whole numbers the
// tests pass.
Value single(Shape shape, std::vector<double> data) {
    return Value(*make_tensor_with_dtype(std::move(data), std::move(shape), NumericDType::F32));
}
Value chars2x2() {
    return Value(*make_char_array({U'a', U'b', U'c', U'd'}, 2, 2));
}

// The builtin itself, without the call path's host retry of errors that mention the GPU.
BuiltinResult direct(std::string_view name, BuiltinArgs args) {
    // Takes the first builtin found under the name and invokes it, so the error a test sees is the
    // one the builtin raised itself. The name has to be registered, since front() needs a
    // non-empty result.
    return find_builtins(name).front()->invoke(args);
}

// Unwraps a result without ending the test: a failure is recorded with its message and an empty
// Value comes back. The error is read only when the expectation fails, because gtest evaluates the
// streamed part only then.
Value ok(const BuiltinResult& r) {
    EXPECT_TRUE(r) << r.error().message;
    return r ? *r : Value();
}

// Stricter than ==, since 0.0 and -0.0 have different bits and count as different. It is looser in
// one place: two NaNs match whatever their sign or payload, where == would reject them.
bool same_bits(double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b) || (std::isnan(a) && std::isnan(b));
}
bool same_bits(C a, C b) {
    return same_bits(a.real(), b.real()) && same_bits(a.imag(), b.imag());
}

// ±0, subnormals, ±Inf, NaN, exact powers of 2 and 10, values around 1, and ordinary values.
std::vector<double> grid() {
    // The subnormals and the two neighbours of 1.0 catch kernels that flush tiny inputs or lose
    // digits near a logarithm's zero. Since -0.0 and NaN are in the list, every user of the grid
    // has to decide what its builtin does with them.
    std::vector<double> g = {0.0,
                             -0.0,
                             4.9406564584124654e-324,
                             -4.9406564584124654e-324,
                             2.2250738585072009e-308,
                             kInf,
                             -kInf,
                             kNaN,
                             1.0,
                             std::nextafter(1.0, 2.0),
                             std::nextafter(1.0, 0.0),
                             1 + 1e-13,
                             1e-10,
                             -1e-10,
                             0.5,
                             -0.5,
                             0.7,
                             3.0,
                             -2.5,
                             123.456,
                             -700.25,
                             1e300,
                             -1e300};
    // Steps of 61 give 35 powers of two, from 2^-1074, the smallest subnormal, up to 2^1000. The
    // next step would be 2^1061, which a double cannot hold.
    for (int e = -1074; e <= 1023; e += 61) g.push_back(std::ldexp(1.0, e));
    // The range ends at 10^22 because that is the largest power of ten a double holds exactly. The
    // negative powers are rounded values.
    for (int e = -20; e <= 22; ++e) g.push_back(std::pow(10.0, e));
    return g;
}

// The reference is applied to one element at a time while the builtin gets the whole filtered grid
// as a single array. The domain filter matters for that reason: one element outside it could turn
// the whole result complex and fail the check for a real Tensor.
struct KernelCase {
    const char* name;
    std::function<double(double)> reference;
    std::function<bool(double)> domain;  // the elements with a real result
};

// Each builtin on the whole grid (as one array) equals the C library element by element.
TEST(ElementwiseUnary, RealKernelsMatchTheCLibrary) {
    auto all = [](double) { return true; };
    // Written as a negated comparison so that NaN passes, as every comparison with NaN is false.
    // -0.0 passes too, because it is not less than zero.
    auto non_negative = [](double x) { return !(x < 0); };
    // log2 and log10 make an array complex when it holds a NaN, while log and sqrt keep it real,
    // so NaN is filtered out here. KindsAndCollapse checks that difference for log and log2.
    auto positive_or_zero = [](double x) { return !(x < 0) && !std::isnan(x); };
    // Two references need care. angle goes through atan2 with a positive zero, so it gives pi for
    // negative numbers and also for -0.0. nextpow2 handles zero apart, because log2(0) is -Inf;
    // for 3 it takes ceil(1.58) and gives 2.
    const KernelCase cases[] = {
        {"abs", [](double x) { return std::fabs(x); }, all},
        {"exp", [](double x) { return std::exp(x); }, all},
        {"expm1", [](double x) { return std::expm1(x); }, all},
        {"log", [](double x) { return std::log(x); }, non_negative},
        {"log2", [](double x) { return std::log2(x); }, positive_or_zero},
        {"log10", [](double x) { return std::log10(x); }, positive_or_zero},
        {"log1p", [](double x) { return std::log1p(x); }, [](double x) { return !(x < -1); }},
        {"sqrt", [](double x) { return std::sqrt(x); }, non_negative},
        {"pow2", [](double x) { return std::exp2(x); }, all},
        {"angle", [](double x) { return std::atan2(0.0, x); }, all},
        {"nextpow2", [](double x) { return x == 0 ? 0.0 : std::ceil(std::log2(std::fabs(x))); }, all},
    };
    for (const KernelCase& c : cases) {
        std::vector<double> in;
        for (double x : grid()) {
            if (c.domain(x)) in.push_back(x);
        }
        const Value out = ok(call(c.name, {row(in)}));
        ASSERT_TRUE(out.is<Tensor>()) << c.name << " " << out.fmt_debug();
        const Tensor& t = out.as<Tensor>();
        ASSERT_EQ(t.data.size(), in.size());
        EXPECT_EQ(t.dtype, NumericDType::F64);
        for (size_t i = 0; i < in.size(); ++i) {
            // Bit equality rather than a tolerance, so a kernel that differs from the C library in
            // the last place or in the sign of a zero fails, and the message names the input
            // element.
            EXPECT_TRUE(same_bits(t.data[i], c.reference(in[i]))) << c.name << "(" << in[i] << ") = " << t.data[i];
        }
    }
}

constexpr ValueRow kNoCleaningAndExactPowersValues[] = {
    {"log2", "8", "3"},     {"log2", "1024", "10"},     {"log10", "1000", "3"},
    {"log10", "0.1", "-1"}, {"sqrt", "1e-26", "1e-13"},
};

// The fixed points of the mended logarithms and sqrt: exact powers stay exact, and no small part
// is set to zero.
TEST(ElementwiseUnary, NoCleaningAndExactPowers) {
    expect_named_values(kNoCleaningAndExactPowersValues);
    // 1 + 1e-13 lies several hundred rounding steps above 1, so its logarithm is a real, small
    // number near 1e-13. A kernel that treated near-zero results as zero would fail here.
    EXPECT_NE(ok(call("log", {1 + 1e-13})), Value(0.0));
    // The expected value is x - x*x/2 for x = 1e-15, a little below x itself. Computing log(1 + x)
    // would lose most digits, because 1 + 1e-15 is rounded before the logarithm is taken.
    EXPECT_EQ(ok(call("log1p", {1e-15})), Value(9.999999999999995e-16));
    // Complex arrays keep their small imaginary parts.
    const Value l = ok(call("log", {ctensor({1, 2}, {C(1, 1e-13), C(2, 0)})}));
    // The imaginary part of a complex logarithm is the angle of the element, so the exact
    // expectation is the atan2 of its parts. The second element has a zero imaginary part, so the
    // small one in the first is what has to survive.
    EXPECT_EQ(l.as<ComplexTensor>().data[0].imag(), std::atan2(1e-13, 1.0));
    // A tiny negative element still makes the result complex.
    EXPECT_EQ(ok(call("sqrt", {-1e-30})), Value(C(0, 1e-15)));
}

// Inputs and results are held as complex doubles instead of text, so zeros with a sign, infinities
// and NaN in either part can be written directly.
struct ComplexCase {
    const char* name;
    C in;
    C expected;
};

// These results are real although the inputs are complex. For -1-0i the negative zero puts the
// point just below the cut, so the angle is -pi and not pi. The magnitude of (Inf, NaN) is Inf,
// because an infinite part wins over a NaN, as in hypot.
constexpr ValueRow kComplexKernelsOnBranchCutsValues[] = {
    {"angle", "-1-0i", "-3.141592653589793"},
    {"angle", "-1-1i", "-2.356194490192345"},
    {"abs", "complex(Inf, NaN)", "Inf"},
};

// Complex kernels on the branch cuts (the sign of a zero imaginary part decides) and at the
// special points their formulas give.
TEST(ElementwiseUnary, ComplexKernelsOnBranchCuts) {
    const double ln2 = std::log(2.0);
    // The logarithms follow the sign of a zero imaginary part: -1+0i gives pi and -1-0i gives -pi.
    // sqrt does not, and -4 gives 2i for both zeros. exp at (Inf, 0) expects a NaN imaginary part,
    // which is what Inf * sin(0) yields. The sign rows with 1e-310 and 1e308 need a magnitude that
    // neither underflows nor overflows: squaring either part would give 0 or Inf, yet the answer
    // is (0.707, 0.707).
    const ComplexCase cases[] = {
        {"log", {-1, 0.0}, {0, kPi}},
        {"log", {-1, -0.0}, {0, -kPi}},
        {"log", {0, 0}, {-kInf, 0}},
        {"log", {-kInf, 0}, {kInf, kPi}},
        {"log2", {-1, 0.0}, {0, kPi * 1.4426950408889634}},
        {"log10", {-10, -0.0}, {std::log(10.0) * 0.4342944819032518, -kPi * 0.4342944819032518}},
        {"log1p", {-2, 0.0}, {0, kPi}},
        {"log1p", {-2, -0.0}, {0, -kPi}},
        {"log1p", {-1, 0}, {-kInf, 0}},
        {"sqrt", {-4, 0.0}, {0, 2}},
        {"sqrt", {-4, -0.0}, {0, 2}},
        {"sqrt", {3, 4}, {2, 1}},
        {"sqrt", {3, -4}, {2, -1}},
        {"sqrt", {4, 0}, {2, 0}},
        {"sqrt", {kInf, 1}, {kInf, kNaN}},
        {"exp", {0, kPi}, {-1, 1.2246467991473532e-16}},
        {"exp", {kInf, 0}, {kInf, kNaN}},
        {"exp", {-kInf, 0}, {0, 0}},
        {"exp", {1, 0}, {std::exp(1.0), 0}},
        {"expm1", {0, kPi}, {-2, 1.2246467991473532e-16}},
        {"expm1", {kInf, 0}, {kNaN, kNaN}},
        {"expm1", {-kInf, 0}, {-1, 0}},
        {"sign", {3, 4}, {0.6, 0.8}},
        {"sign", {0, -2}, {0, -1}},
        {"sign", {kInf, -kInf}, {1 / std::sqrt(2.0), -1 / std::sqrt(2.0)}},
        {"sign", {kInf, 5}, {1, 0}},
        {"sign", {2, kInf}, {0, 1}},
        {"sign", {1e-310, 1e-310}, {1 / std::sqrt(2.0), 1 / std::sqrt(2.0)}},
        {"sign", {1e308, 1e308}, {1 / std::sqrt(2.0), 1 / std::sqrt(2.0)}},
        {"sign", {kNaN, 1}, {kNaN, kNaN}},
        {"conj", {3, 4}, {3, -4}},
        {"conj", {1, kNaN}, {1, kNaN}},
        {"pow2", {3, 0}, {std::exp(3 * ln2), 0}},
    };
    for (const ComplexCase& c : cases) {
        const Value out = ok(call(c.name, {Value(c.in)}));
        // The scalar result must stay complex even when its imaginary part is zero, as in
        // sqrt(4+0i) = 2+0i. A collapse to a real number would fail here before the values are
        // compared.
        ASSERT_TRUE(out.is<C>()) << c.name << c.in << " gives " << out.fmt_debug();
        const C z = out.as<C>();
        // The bit comparison comes first because it is the one that can match infinities and NaN:
        // Inf - Inf is NaN, and no tolerance test accepts that. Finite results may differ by 1e-15
        // relative to the size of the whole number, not of each part.
        EXPECT_TRUE(same_bits(z, c.expected) || std::abs(z - c.expected) <= 1e-15 * std::abs(c.expected))
            << c.name << c.in << " = " << z << ", expected " << c.expected;
        // Inside an array the element takes the same kernel.
        const Value arr = ok(call(c.name, {ctensor({1, 2}, {c.in, c.in})}));
        // Two equal elements keep the array from being reduced to a scalar. If the builtin returns
        // a real array for the input, the elements are not compared.
        if (arr.is<ComplexTensor>()) {
            EXPECT_TRUE(same_bits(arr.as<ComplexTensor>().data[0], z)) << c.name << c.in;
        }
    }
    expect_named_values(kComplexKernelsOnBranchCutsValues);
}

// Holds ready-made values, for inputs or results that are computed, such as std::exp(97.0), and so
// have no short literal.
struct KindCase {
    const char* name;
    Value in;
    Value expected;
};

// The literal form of KindCase. Its texts become values through value_of when the test runs, which
// lets the table itself be constexpr.
struct KindCaseRow {
    const char* name;
    const char* in;
    const char* expected;
};

// Each call gives the expected value, and a real array the expected class.
void expect_results(std::span<const KindCase> cases) {
    for (const KindCase& c : cases) {
        const Value out = ok(call(c.name, {c.in}));
        EXPECT_EQ(out, c.expected) << c.name << "(" << c.in.fmt_debug() << ") = " << out.fmt_debug();
        // The class is compared only when both sides are real arrays, since scalars and complex
        // arrays have no Tensor to read a dtype from. This lets a table tell single([1 2]) from [1
        // 2].
        if (out.is<Tensor>() && c.expected.is<Tensor>()) {
            EXPECT_EQ(out.as<Tensor>().dtype, c.expected.as<Tensor>().dtype) << c.name << " " << c.in.fmt_debug();
        }
    }
}

// The same from rows of literal text.
struct KindRow {
    const char* name;
    const char* in;
    const char* expected;
};

// Parses one row at a time and hands it on as a span of length one. The span points at the local
// case, which lives until expect_results returns, so nothing dangles.
void expect_rows(std::span<const KindRow> rows) {
    for (const KindRow& r : rows) {
        const KindCase c{r.name, value_of(r.in), value_of(r.expected)};
        expect_results({&c, 1});
    }
}

// Results leave the input's integer class: abs(int8(-128)) is 128, which int8 cannot hold.
// One-element arrays come back as scalars in rows such as abs of [3+4i]. A single negative element
// decides for the whole array, so sqrt of [4 -9] is complex and sqrt of [4 9] is real. conj drops
// to real when all imaginary parts are zero, while exp keeps an empty complex array complex.
// pow2(-1075) is 0 because it lies halfway between 0 and 2^-1074 and the tie goes to the even
// value.
constexpr KindRow kKinds[] = {
    {"abs", "int8(-128)", "128"},
    {"abs", "true", "1"},
    {"abs", "single([-2 3])", "[2 3]"},
    {"abs", "['ab'; 'cd']", "[97 98; 99 100]"},
    {"abs", "'A'", "65"},
    {"abs", "reshape('', 0, 0)", "[]"},
    {"abs", "[3+4i]", "5"},
    {"abs", "[3+4i; 0-1i]", "[5; 1]"},
    {"abs", "reshape([-4], 1, 1, 1)", "4"},
    {"abs", "[true false true]", "[1 0 1]"},
    {"sign", "int8(-5)", "-1"},
    {"sign", "[-2 0 3]", "[-1 0 1]"},
    {"sign", "'a'", "[1]"},
    {"sign", "3+0i", "1+0i"},
    {"sign", "[0+2i]", "[0+1i]"},
    {"sign", "single([-3])", "-1"},
    {"angle", "'abc'", "[0 0 0]"},
    {"angle", "'a'", "0"},
    {"angle", "[true true]", "[0 0]"},
    {"conj", "[1+2i 3+0i]", "[1-2i 3-0i]"},
    {"conj", "[1+0i 2-0i]", "[1 2]"},
    {"conj", "[5+2i]", "[5-2i]"},
    {"conj", "[5+0i]", "5"},
    {"conj", "complex(zeros(0, 0))", "[]"},
    {"conj", "3-0i", "3"},
    {"conj", "single([1 2])", "single([1 2])"},
    {"conj", "single([5])", "5"},
    {"real", "single([1 2])", "single([1 2])"},
    {"real", "int8(-3)", "-3"},
    {"real", "true", "1"},
    {"real", "'a'", "97"},
    {"real", "['ab'; 'cd']", "[97 98; 99 100]"},
    {"real", "3+4i", "3"},
    {"real", "[5+7i]", "5"},
    {"imag", "3+4i", "4"},
    {"imag", "[1+2i 3+0i]", "[2 0]"},
    {"imag", "int8(-3)", "0"},
    {"imag", "single([1 2])", "[0 0]"},
    {"imag", "['ab'; 'cd']", "[0 0; 0 0]"},
    {"imag", "[]", "[]"},
    {"exp", "0", "1"},
    {"exp", "[]", "[]"},
    {"exp", "[0+0i]", "[1+0i]"},
    {"exp", "complex(zeros(0, 0))", "complex(zeros(0, 0))"},
    {"expm1", "1e-10", "1.00000000005e-10"},
    {"expm1", "-Inf", "-1"},
    {"log", "[0 -0]", "[-Inf -Inf]"},
    {"log", "[1+0i]", "0+0i"},
    {"log", "complex(zeros(0, 2))", "complex(zeros(0, 2))"},
    {"log", "int8(1)", "0"},
    {"log1p", "0+0i", "0+0i"},
    {"log1p", "uint8(0)", "0"},
    {"sqrt", "[4 -9]", "[2+0i 0+3i]"},
    {"sqrt", "[4 9]", "[2 3]"},
    {"sqrt", "-4", "0+2i"},
    {"sqrt", "-Inf", "complex(0, Inf)"},
    {"sqrt", "int8(-9)", "0+3i"},
    {"sqrt", "uint8(16)", "4"},
    {"sqrt", "'d'", "10"},
    {"sqrt", "4+0i", "2+0i"},
    {"pow2", "3", "8"},
    {"pow2", "[1 2 3]", "[2 4 8]"},
    {"pow2", "1024", "Inf"},
    {"pow2", "-1074", "4.9406564584124654e-324"},
    {"pow2", "-1075", "0"},
    {"pow2", "int8(3)", "8"},
    {"pow2", "true", "2"},
    {"nextpow2", "0", "0"},
    {"nextpow2", "-0", "0"},
    {"nextpow2", "1025", "11"},
    {"nextpow2", "-8", "3"},
    {"nextpow2", "0.3", "-1"},
    {"nextpow2", "4.9406564584124654e-324", "-1074"},
    {"nextpow2", "-Inf", "Inf"},
    {"nextpow2", "int16(100)", "7"},
    {"nextpow2", "[true false]", "[0 0]"},
    {"nextpow2", "[1 5; 17 0]", "[0 3; 5 0]"},
};

// 170! is the last factorial below the largest double, so 171 and anything greater gives Inf.
// Inputs very close to a whole number count as that number, which is why 1e-17 gives 0! = 1.
// Booleans and integers are accepted, and arrays are handled element by element.
constexpr KindRow kFactorials[] = {
    {"factorial", "0", "1"},
    {"factorial", "-0", "1"},
    {"factorial", "5", "120"},
    {"factorial", "20", "2432902008176640000"},
    {"factorial", "22", "1124000727777607680000"},
    {"factorial", "170", "7.257415615307994e+306"},
    {"factorial", "171", "Inf"},
    {"factorial", "1e300", "Inf"},
    {"factorial", "Inf", "Inf"},
    {"factorial", "1e-17", "1"},
    {"factorial", "true", "1"},
    {"factorial", "int8(5)", "120"},
    {"factorial", "uint64(18446744073709551615)", "Inf"},
    {"factorial", "[0 1 2; 3 4 5]", "[1 1 2; 6 24 120]"},
};

// single rounds to the nearest float: 16777217 is 2^24 + 1, halfway between two floats, and goes
// to the even one, 16777216. 1e39 is beyond the largest float, about 3.4e38, and becomes Inf. A
// scalar result is compared with the float's value written out as a double, so 0.1 becomes
// 0.10000000149011612.
constexpr KindRow kFloatCasts[] = {
    {"double", "int8(-5)", "-5"},
    {"double", "uint64(18446744073709551615)", "9223372036854775808"},
    {"double", "true", "1"},
    {"double", "'A'", "65"},
    {"double", "'ab'", "[97 98]"},
    {"double", "['ab'; 'cd']", "[97 98; 99 100]"},
    {"double", "[true]", "1"},
    {"double", "[3]", "[3]"},
    {"double", "uint8([1 2])", "[1 2]"},
    {"double", "single([1 2])", "[1 2]"},
    {"double", "reshape('', 0, 0)", "[]"},
    {"single", "0.1", "0.10000000149011612"},
    {"single", "16777217", "16777216"},
    {"single", "1e39", "Inf"},
    {"single", "5", "5"},
    {"single", "[1 2]", "single([1 2])"},
    {"single", "[0.1]", "single([0.10000000149011612])"},
    {"single", "[true]", "single([1])"},
    {"single", "'a'", "single([97])"},
    {"single", "0.1+0.2i", "0.10000000149011612+0.20000000298023224i"},
    {"single", "int32(16777217)", "16777216"},
};

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. Rounding comes before clamping:
// 2147483647.5 rounds to 2147483648 and is then held at the int32 maximum. NaN gives 0. For arrays
// the class differs by builtin: int32 keeps the float class of its input with whole numbers in it,
// while uint8 and uint16 tag numeric arrays with their own class. Char arrays give plain numbers
// in both.
constexpr KindRow kIntegerCasts[] = {
    {"int32", "2.5", "int32(3)"},
    {"int32", "-2.5", "int32(-3)"},
    {"int32", "0.5", "int32(1)"},
    {"int32", "-0.5", "int32(-1)"},
    {"int32", "-0", "int32(0)"},
    {"int32", "NaN", "int32(0)"},
    {"int32", "Inf", "int32(2147483647)"},
    {"int32", "-Inf", "int32(-2147483648)"},
    {"int32", "3000000000", "int32(2147483647)"},
    {"int32", "-3000000000", "int32(-2147483648)"},
    {"int32", "2147483647.5", "int32(2147483647)"},
    {"int32", "uint64(18446744073709551615)", "int32(2147483647)"},
    {"int32", "true", "int32(1)"},
    {"int32", "'A'", "int32(65)"},
    {"int32", "[1.4 2.6]", "[1 3]"},
    {"int32", "single([1.5 2.5])", "single([2 3])"},
    {"int32", "[7.2]", "int32(7)"},
    {"int32", "zeros(0, 3)", "zeros(0, 3)"},
    {"int32", "['ab'; 'cd']", "[97 98; 99 100]"},
    {"uint8", "-1", "uint8(0)"},
    {"uint8", "254.5", "uint8(255)"},
    {"uint8", "255.5", "uint8(255)"},
    {"uint8", "300", "uint8(255)"},
    {"uint8", "0.4", "uint8(0)"},
    {"uint8", "Inf", "uint8(255)"},
    {"uint8", "-Inf", "uint8(0)"},
    {"uint8", "int8(-5)", "uint8(0)"},
    {"uint8", "false", "uint8(0)"},
    {"uint8", "'ab'", "[97 98]"},
    {"uint8", "[97 98]", "uint8([97 98])"},
    {"uint8", "[true false]", "uint8([1 0])"},
    {"uint16", "65535.5", "uint16(65535)"},
    {"uint16", "-3", "uint16(0)"},
    {"uint16", "[1 70000]", "uint16([1 65535])"},
    {"uint8", "char([256])", "uint8(255)"},
};

// Each input kind and its collapse rule, builtin by builtin.
TEST(ElementwiseUnary, KindsAndCollapse) {
    const double e = std::exp(1.0);
    // Expected values here come from the C library or from constants such as kPi. The log2 row
    // scales the imaginary part too: log2(-1) is pi * 1.4427, since the whole complex logarithm is
    // multiplied by 1/ln 2.
    const KindCase cases[] = {
        {"angle", Value(IntValue::i8(-3)), Value(kPi)},
        {"angle", ctensor({1, 1}, {C(0, 1)}), Value(kPi / 2)},
        {"exp", row({0, 1}), row({1, e})},
        {"exp", Value(IntValue::u64(2)), Value(std::exp(2.0))},
        {"exp", Value(true), Value(e)},
        {"exp", single({1, 2}, {0, 1}), row({1, e})},
        {"exp", chars("a"), tensor({1, 1}, {std::exp(97.0)})},
        {"log", -1.0, Value(C(0, kPi))},
        {"log", row({1, -1}), ctensor({1, 2}, {C(0, 0), C(0, kPi)})},
        {"log", row({1, 2}), row({0, std::log(2.0)})},
        {"log", Value(C(2, 0)), Value(C(std::log(2.0), 0))},
        {"log", chars("a"), Value(std::log(97.0))},
        {"log2", row({1, -1}), ctensor({1, 2}, {C(0, 0), C(0, kPi * 1.4426950408889634)})},
        {"log1p", row({0, -2}), ctensor({1, 2}, {C(0, 0), C(0, kPi)})},
        {"log1p", row({0, -0.5}), row({0, std::log1p(-0.5)})},
        {"log1p", Value(true), Value(std::log1p(1.0))},
        {"pow2", chars("a"), tensor({1, 1}, {std::exp2(97.0)})},
    };
    expect_results(cases);
    expect_rows(kKinds);
    // NaN elements: log keeps them real, log2 and log10 turn the array complex.
    const Value l = ok(call("log", {row({kNaN, 1})}));
    ASSERT_TRUE(l.is<Tensor>());
    const Value l2 = ok(call("log2", {row({kNaN, 1})}));
    ASSERT_TRUE(l2.is<ComplexTensor>());
    // The NaN element becomes NaN in both parts, while its neighbour 1 becomes an ordinary 0+0i,
    // so the switch to complex does not spread NaN to other elements.
    EXPECT_TRUE(same_bits(l2.as<ComplexTensor>().data[0], C(kNaN, kNaN)));
    EXPECT_EQ(l2.as<ComplexTensor>().data[1], C(0, 0));
    const Value s = ok(call("sqrt", {row({kNaN, -1})}));
    // Here the -1 makes the array complex, not the NaN. The NaN element then takes the path of a
    // non-negative number and gets a zero imaginary part, unlike in log2.
    EXPECT_TRUE(same_bits(s.as<ComplexTensor>().data[0], C(kNaN, 0)));
    EXPECT_TRUE(std::isnan(ok(call("sqrt", {kNaN})).as<double>()));
    // log2(0.7) is about -0.51 and ceil of that is -0.0, so the sign bit is set. The next lines
    // fix the sign of zero for the others: abs and sign return +0 for -0.0, and log1p returns -0.0
    // unchanged.
    EXPECT_TRUE(std::signbit(ok(call("nextpow2", {0.7})).as<double>()));
    EXPECT_FALSE(std::signbit(ok(call("abs", {-0.0})).as<double>()));
    EXPECT_FALSE(std::signbit(ok(call("sign", {-0.0})).as<double>()));
    EXPECT_TRUE(std::signbit(ok(call("log1p", {-0.0})).as<double>()));
}

// log checks its input block by block while it maps it: a negative element in a later block (after
// earlier blocks were mapped) or in the last, partial one makes the whole array complex, with each
// positive element's C library logarithm as its real part.
TEST(ElementwiseUnary, LogTurnsComplexFromAnyBlock) {
    // The lengths sit just below, on and just above 2048, and 6000 is two runs of 2048 plus a
    // partial one of 1904. A mistake at the boundary or in the tail would show at one of these
    // sizes.
    for (size_t n : {2047, 2048, 2049, 6000}) {
        // The negative element goes first, in the middle and last. For n = 6000 that is index 0,
        // 3000 and 5999, so it is met before, between and after stretches of positive elements.
        for (size_t at : {size_t{0}, n / 2, n - 1}) {
            std::vector<double> x(n);
            // All values are positive and differ from one another, running from 0.25 to about
            // 6.25. An element written to the wrong place therefore gives a wrong logarithm and
            // not an accidental match.
            for (size_t i = 0; i < n; ++i) x[i] = 0.25 + 0.001 * static_cast<double>(i);
            x[at] = -1.0;
            const Value out = ok(call("log", {row(x)}));
            ASSERT_TRUE(out.is<ComplexTensor>()) << n << " " << at;
            const auto& z = out.as<ComplexTensor>().data;
            ASSERT_EQ(z.size(), n);
            for (size_t i = 0; i < n; ++i) {
                const C want = i == at ? C(0, kPi) : C(std::log(x[i]), 0);
                // A fatal assertion, so the first wrong element ends the test instead of printing
                // up to 6000 messages. The bit comparison also requires the imaginary part of
                // positive elements to be +0.
                ASSERT_TRUE(same_bits(z[i], want)) << n << " " << at << " " << i;
            }
            // The same array with its negative element replaced by 1 must come back real, with
            // log(1) = 0 at that place. This shows that the one element alone caused the complex
            // result.
            x[at] = 1.0;
            const Value real = ok(call("log", {row(x)}));
            ASSERT_TRUE(real.is<Tensor>()) << n;
            ASSERT_EQ(real.as<Tensor>().data[at], 0.0);
        }
    }
}

// The power is formed before it is multiplied by the first operand, and the limits show it. 2^1024
// is already Inf, so 0.5 * 2^1024 stays Inf although 2^1023 would fit. 2^-1076 is already 0, so 4
// * 2^-1076 is 0 although 2^-1074 would fit. A complex exponent with a zero imaginary part keeps
// an array complex.
constexpr ValueRow kPow2ScaleComplexAndLimits[] = {
    {"pow2", "[1 2], 1+0i", "[2+0i 4+0i]"},
    {"pow2", "0.5, 1024", "Inf"},
    {"pow2", "4, -1076", "0"},
};

// Dimensions of length one are stretched to fit: a 1x3 row with a 2x1 column gives 2x3, the first
// row times 2^0 and the second times 2^1. Characters count as their codes, so 'a' with exponent 1
// is 97 * 2 = 194.
constexpr ValueRow kPow2ScaleExpanded[] = {
    {"pow2", "[1 2 3], [0; 1]", "[1 2 3; 2 4 6]"},
    {"pow2", "zeros(0, 3), 5", "zeros(0, 3)"},
    {"pow2", "'ab', 1", "[194 196]"},
};

// For scalars a complex exponent with a zero imaginary part collapses to a real result, 3 * 2^2 =
// 12, in contrast to the array rows above.
constexpr ValueRow kPow2ScaleScalars[] = {
    {"pow2", "3, 2", "12"},
    {"pow2", "3, 2+0i", "12"},
};

TEST(ElementwiseUnary, PowerOfTwoScaling) {
    expect_named_values(kPow2ScaleScalars);
    // A NaN imaginary part is not zero, so this scalar result must not collapse to a real number.
    EXPECT_TRUE(ok(call("pow2", {3.0, Value(C(0, kNaN))})).is<C>());
    expect_named_values(kPow2ScaleComplexAndLimits);
    // The power is Inf, and 0 * Inf is NaN. A shortcut that returned 0 for a zero first operand
    // would fail here.
    EXPECT_TRUE(std::isnan(ok(call("pow2", {0.0, kInf})).as<double>()));
    expect_named_values(kPow2ScaleExpanded);
    // Lengths 3 and 2 differ and neither is 1, so they cannot be stretched to fit. The message
    // counts dimensions from 1.
    EXPECT_EQ(failure_of(call("pow2", {row({1, 2, 3}), row({1, 2})})),
              (Failure{"pow2: size mismatch: broadcast: non-singleton dimension mismatch (dimension 2: 3 vs 2)",
                       "Marvex:pow2:SizeMismatch"}));
}

// This input is the double just above 3, about 4.4e-16 away, and still counts as 3. The loop at
// the end of the test expects NaN for 3e-16, which is closer to a whole number, so the tolerance
// has to grow with the size of the argument.
constexpr KindCaseRow kGammaAndFactorial[] = {
    {"factorial", "3.0000000000000004", "6"},
};

TEST(ElementwiseUnary, GammaAndFactorial) {
    // Zero and the negative whole numbers are poles and give +Inf whatever the side. Arguments
    // within 1e-13 of a pole count as the pole, while 1e-12 and -1 + 1e-11 below must still give
    // finite values. 172 is no pole: its value is 171!, which overflows.
    for (double x : {0.0, -0.0, -1.0, -170.0, -1 + 1e-13, 1e-13, 172.0}) {
        EXPECT_EQ(ok(call("gamma", {x})), Value(kInf)) << x;
    }
    EXPECT_EQ(ok(call("gamma", {Value(false)})), Value(kInf));
    // A real -Inf gives NaN, but the same number passed as a complex scalar gives Inf two lines
    // below. The two paths differ here and both results are fixed by this test.
    EXPECT_TRUE(std::isnan(ok(call("gamma", {-kInf})).as<double>()));
    EXPECT_TRUE(std::isnan(ok(call("gamma", {kNaN})).as<double>()));
    EXPECT_EQ(ok(call("gamma", {Value(C(-kInf, 0))})), Value(kInf));
    EXPECT_NEAR(ok(call("gamma", {0.5})).as<double>(), std::sqrt(kPi), 4e-15);
    EXPECT_NEAR(ok(call("gamma", {6.0})).as<double>(), 120, 120 * 4e-15);
    // Near the pole at -1 the function behaves like -1/d, so d = 1e-11 gives about -1e11. The
    // tolerance is wide because -1 + 1e-11 is itself rounded: an error near 1e-16 in the argument
    // is already about 1e-5 of d.
    EXPECT_NEAR(ok(call("gamma", {-1 + 1e-11})).as<double>(), -1e11, 1e11 * 1e-3);
    EXPECT_NEAR(ok(call("gamma", {1e-12})).as<double>(), 1e12, 1e12 * 1e-3);
    // Where the literal products overflow, the value is still Γ(x) rounded.
    EXPECT_NEAR(ok(call("gamma", {150.0})).as<double>() / std::tgamma(150.0), 1, 1e-13);
    // The ratio to std::tgamma is tested instead of the difference, which makes the tolerance
    // relative. The value here is about 9.5e307, close to the largest double, and must not turn
    // into Inf on the way.
    EXPECT_NEAR(ok(call("gamma", {171.5})).as<double>() / std::tgamma(171.5), 1, 1e-12);
    EXPECT_NEAR(ok(call("gamma", {-160.5})).as<double>() / std::tgamma(-160.5), 1, 1e-12);
    EXPECT_NEAR(ok(call("gamma", {-100.5})).as<double>() / std::tgamma(-100.5), 1, 1e-12);
    // The true value is about -1e-330, too small even for a subnormal, so it becomes zero. The
    // sign bit must survive, because the function is negative between -181 and -180.
    const double g = ok(call("gamma", {-180.5})).as<double>();
    EXPECT_TRUE(g == 0 && std::signbit(g));
    // Real arguments take the complex rule bit for bit where its products do not overflow.
    for (double x : {0.5, 0.75, 1.0, 1.5, 2.0, 5.0, 6.0, 10.25, 100.5, 141.0, 0.25, 1e-12, -0.5, -1.5, -2.75, -20.5}) {
        const Value real = ok(call("gamma", {x}));
        // A complex scalar with a zero imaginary part comes back as a real number, which is why
        // both results can be read as double and compared bit for bit.
        const Value complex = ok(call("gamma", {Value(C(x, 0))}));
        EXPECT_TRUE(same_bits(real.as<double>(), complex.as<double>())) << x;
    }
    const C z = ok(call("gamma", {Value(C(1, 1))})).as<C>();
    EXPECT_NEAR(z.real(), 0.4980156681183560, 1e-14);
    EXPECT_NEAR(z.imag(), -0.1549498283018107, 1e-14);
    // A tiny imaginary part is dropped and the result is the real 4! = 24. The next line puts the
    // same small part beside the pole at -2, where the result is the pole's Inf.
    EXPECT_NEAR(ok(call("gamma", {Value(C(5, 1e-13))})).as<double>(), 24, 1e-12);
    EXPECT_EQ(ok(call("gamma", {Value(C(-2, 1e-13))})), Value(kInf));
    // The same number in a one-element complex array gives a complex scalar, so the array path
    // does not drop a zero imaginary part as the scalar path does.
    EXPECT_TRUE(ok(call("gamma", {ctensor({1, 1}, {C(2, 0)})})).is<C>());
    const C nan2 = ok(call("gamma", {Value(C(1, kInf))})).as<C>();
    EXPECT_TRUE(std::isnan(nan2.real()) && std::isnan(nan2.imag()));
    EXPECT_TRUE(ok(call("gamma", {chars2x2()})).is<Tensor>());

    // 28! does not fit a double: after its 25 factors of two are removed, an odd number of about
    // 73 bits is left against the 53 available. The last digits depend on how the product is
    // rounded, so the expected value is written out in full.
    const double running28 = 3.0488834461171384e+29;
    // A vector and not an array, because the parsed text rows are appended to it before everything
    // runs through expect_results.
    std::vector<KindCase> cases{
        {"factorial", 28.0, Value(running28)},
    };
    for (const KindCaseRow& text_row : kGammaAndFactorial)
        cases.push_back(KindCase{text_row.name, value_of(text_row.in), value_of(text_row.expected)});
    expect_results(cases);
    expect_rows(kFactorials);
    // factorial gives NaN, not an error, for negative numbers, fractions, NaN and -Inf. It does
    // not fall back on gamma for 0.5 or 2.5.
    for (double x : {-1.0, 0.5, 2.5, kNaN, -kInf, 3e-16}) {
        EXPECT_TRUE(std::isnan(ok(call("factorial", {x})).as<double>())) << x;
    }
}

TEST(ElementwiseUnary, FloatCasts) {
    expect_rows(kFloatCasts);
    // A comparison with == could not tell -0.0 from 0.0, so the sign bit is read directly.
    EXPECT_TRUE(std::signbit(ok(call("single", {-0.0})).as<double>()));
    // Each part is rounded to a float on its own, while 1 stays exact. The results are stored as
    // doubles, which is why the rounded digits are visible.
    const Value zs = ok(call("single", {ctensor({1, 2}, {C(0.1, 0.2), C(1, 0.3)})}));
    EXPECT_EQ(zs.as<ComplexTensor>().data[0], C(0.10000000149011612, 0.20000000298023224));
    EXPECT_EQ(zs.as<ComplexTensor>().data[1], C(1, 0.30000001192092896));
    // The prototype places the result; its class is never applied.
    EXPECT_EQ(ok(call("double", {2.0, chars("LIKE"), Value(IntValue::i8(1))})), Value(2.0));
    // The option word is accepted as a string as well as a char array, and the spellings LIKE,
    // like and Like in this test show that case does not matter. The boolean prototype leaves the
    // result in single.
    EXPECT_EQ(ok(call("single", {row({1, 2}), str("like"), Value(true)})), single({1, 2}, {1, 2}));
    EXPECT_EQ(ok(call("gamma", {3.0, chars("like"), single({1, 1}, {1})})).is<double>(), true);
    // Whether the prototype is complex does carry over, unlike its class: a complex prototype
    // turns a real gamma result complex with zero imaginary parts. The reverse does not hold, and
    // a real prototype leaves a complex result complex, as the later line with 5.0 shows.
    const Value complex_like = ok(call("gamma", {row({1, 2}), chars("like"), Value(C(0, 1))}));
    ASSERT_TRUE(complex_like.is<ComplexTensor>());
    EXPECT_EQ(complex_like.as<ComplexTensor>().data[1].imag(), 0.0);
    EXPECT_TRUE(ok(call("gamma", {3.0, chars("like"), Value(C(0, 1))})).is<C>());
    EXPECT_TRUE(ok(call("gamma", {Value(C(0, 1)), chars("like"), 5.0})).is<C>());
    EXPECT_EQ(ok(call("factorial", {5.0, chars("Like"), 2.0})), Value(120.0));
}

TEST(ElementwiseUnary, IntegerCasts) {
    expect_rows(kIntegerCasts);
}

// The saturating rounding against the C library's round over the grid, for each class.
TEST(ElementwiseUnary, IntegerCastsMatchRoundAndClamp) {
    // The limits are stored as doubles, which hold all of these bounds exactly, so clamping
    // against them adds no rounding error.
    const std::pair<const char*, std::pair<double, double>> classes[] = {
        {"int32", {-2147483648.0, 2147483647.0}}, {"uint8", {0, 255}}, {"uint16", {0, 65535}}};
    std::vector<double> in = grid();
    // 0.49999999999999994 is the largest double below one half. Rounding by floor(x + 0.5) would
    // give 1 for it, because the sum itself rounds up to 1. The values ending in .5 test ties,
    // both inside the ranges and next to their limits.
    for (double x : {0.49999999999999994, -0.49999999999999994, 2.5, 3.5, -2.5, 254.5, 65534.5, 2147483646.5,
                     -2147483648.5, 4503599627370495.5, 1e15 + 0.5}) {
        in.push_back(x);
    }
    for (const auto& [name, limits] : classes) {
        const Tensor t = ok(call(name, {row(in)})).as<Tensor>();
        for (size_t i = 0; i < in.size(); ++i) {
            // The order is round, then clamp, with NaN handled first because fmax and fmin would
            // skip it and return a limit instead of 0. For uint8, 254.5 rounds to 255 and stays,
            // while 300 is cut to 255.
            const double r =
                std::isnan(in[i]) ? 0 : std::fmin(std::fmax(std::round(in[i]), limits.first), limits.second);
            // Adding 0.0 turns a -0.0 from the reference into +0.0 and changes no other value. The
            // casts must return a positive zero, and same_bits would tell the two apart.
            EXPECT_TRUE(same_bits(t.data[i], r + 0.0)) << name << "(" << in[i] << ") = " << t.data[i];
        }
    }
}

// The rows also fix which check comes first. double with a cell and the stray argument 'foo'
// reports the argument and not the cell, so options are parsed before the input is converted.
// Prefixes differ between builtins: abs puts its invalid input text and an identifier on a cell,
// while exp, log and sqrt repeat their name and the row gives no identifier. Changing shared error
// code can therefore break one family and not another.
constexpr FailureRow kErrors[] = {
    {"abs", "", "expected 1 args, got 0"},
    {"abs", "1, 2", "expected 1 args, got 2"},
    {"abs", R"("x")", "abs: invalid input: expected numeric input", "Marvex:abs:InvalidInput"},
    {"abs", "cell()", "abs: invalid input: abs: unsupported input type $(cell()); expected numeric or logical values",
     "Marvex:abs:InvalidInput"},
    {"sign", R"("x")", "sign: invalid input: expected numeric, logical, or character input",
     "Marvex:sign:InvalidInput"},
    {"angle", R"("text")", "angle: invalid input: expected numeric input", "Marvex:angle:InvalidInput"},
    {"conj", "cell()", "conj: invalid input: unsupported input type $(cell()); expected numeric, logical, or char data",
     "Marvex:conj:InvalidInput"},
    {"real", "cell()",
     "real: invalid input: unsupported input type $(cell()); expected numeric, logical, or char input",
     "Marvex:real:InvalidInput"},
    {"imag", R"("x")", "imag: invalid input: expected numeric input", "Marvex:imag:InvalidInput"},
    {"exp", R"("x")", "exp: invalid input: expected numeric input, got string", "Marvex:exp:InvalidInput"},
    {"exp", "cell()", "exp: exp: unsupported input type $(cell()); expected numeric or logical values"},
    {"expm1", R"("x")", "expm1: invalid input: expected numeric input", "Marvex:expm1:InvalidInput"},
    {"log", R"("x")", "log: invalid input: expected numeric input", "Marvex:log:InvalidInput"},
    {"log", "cell()", "log: log: unsupported input type $(cell()); expected numeric or logical values"},
    {"log", "1, 2", "expected 1 args, got 2"},
    {"log1p", R"("x")", "log1p: invalid input: expected numeric input", "Marvex:log1p:InvalidInput"},
    {"sqrt", "cell()", "sqrt: sqrt: unsupported input type $(cell()); expected numeric or logical values"},
    {"nextpow2", "'a'",
     "nextpow2: invalid input: nextpow2: unsupported input type $('a'); expected numeric or logical values",
     "Marvex:nextpow2:InvalidInput"},
    {"pow2", "", "expected at least 1 args, got 0"},
    {"pow2", "1, 2, 3", "pow2: invalid argument: expected at most two arguments", "Marvex:pow2:InvalidArgument"},
    {"pow2", R"("x")", "pow2: invalid input: expected numeric input, got string", "Marvex:pow2:InvalidInput"},
    {"pow2", R"([1 2], "x")", "pow2: invalid input: pow2: expected numeric input, got string",
     "Marvex:pow2:InvalidInput"},
    {"gamma", "", "expected at least 1 args, got 0"},
    {"gamma", R"("abc")", "gamma: invalid input: expected numeric input", "Marvex:gamma:InvalidInput"},
    {"gamma", "cell()", "gamma: invalid input: unsupported input type $(cell()); expected numeric or gpuArray input",
     "Marvex:gamma:InvalidInput"},
    {"gamma", "3, 'like'", "gamma: invalid argument: expected prototype after 'like'", "Marvex:gamma:InvalidArgument"},
    {"gamma", "3, 5", "gamma: invalid argument: unrecognised argument for gamma", "Marvex:gamma:InvalidArgument"},
    {"gamma", "3, 'size', 1", "gamma: invalid argument: unsupported option; only 'like' is accepted",
     "Marvex:gamma:InvalidArgument"},
    {"gamma", "3, 'like', 1, 2", "gamma: invalid argument: too many input arguments", "Marvex:gamma:InvalidArgument"},
    {"factorial", "0+1i", "factorial: invalid input: complex inputs are not supported; use gamma(z + 1) instead",
     "Marvex:factorial:InvalidInput"},
    {"factorial", "'a'", "factorial: invalid input: expected numeric or logical input",
     "Marvex:factorial:InvalidInput"},
    {"factorial", "cell()",
     "factorial: invalid input: factorial: unsupported input type $(cell()); expected numeric or logical values",
     "Marvex:factorial:InvalidInput"},
    {"factorial", "5, 'like'", "factorial: invalid argument: expected prototype after 'like'",
     "Marvex:factorial:InvalidArgument"},
    {"factorial", "5, 'size'", "factorial: invalid argument: unrecognised option; only 'like' is supported",
     "Marvex:factorial:InvalidArgument"},
    {"factorial", "5, 3, 4", "factorial: invalid argument: unrecognised option; only 'like' is supported",
     "Marvex:factorial:InvalidArgument"},
    {"factorial", "5, 'like', 0+1i",
     "factorial: invalid input: complex prototypes for 'like' are not supported; results are always real",
     "Marvex:factorial:InvalidInput"},
    {"factorial", R"(5, 'like', "x")", "factorial: invalid input: prototype must be numeric or a gpuArray",
     "Marvex:factorial:InvalidInput"},
    {"factorial", "5, 'like', cell()", "factorial: invalid input: prototype must be numeric or a gpuArray",
     "Marvex:factorial:InvalidInput"},
    {"double", "", "expected at least 1 args, got 0"},
    {"double", R"("x")", "double: invalid input: conversion to double from string is not possible",
     "Marvex:double:InvalidInput"},
    {"single", "cell()", "single: invalid input: conversion to single from cell is not possible",
     "Marvex:single:InvalidInput"},
    {"double", "cell(), 'foo'", "double: invalid argument: unrecognised argument for double",
     "Marvex:double:InvalidArgument"},
    {"double", "1, 'foo', 1", "double: invalid argument: unsupported option; only 'like' is accepted",
     "Marvex:double:InvalidArgument"},
    {"double", "1, 'like', 1+2i", "double: invalid input: complex prototypes for 'like' are not supported yet",
     "Marvex:double:InvalidInput"},
    {"single", "1, 'like', 'a'",
     "single: invalid input: unsupported prototype for 'like'; provide a numeric or gpuArray prototype",
     "Marvex:single:InvalidInput"},
    {"int32", "", "expected at least 1 args, got 0"},
    {"int32", "1, 'like', 1", "int32: invalid argument: too many input arguments", "Marvex:int32:InvalidArgument"},
    {"int32", "1+2i", "int32: invalid input: conversion to int32 from complex is not possible",
     "Marvex:int32:InvalidInput"},
    {"uint8", "cell()", "uint8: invalid input: conversion to uint8 from cell is not possible",
     "Marvex:uint8:InvalidInput"},
    {"uint16", "object('Point')", "uint16: invalid input: conversion to uint16 from Point is not possible",
     "Marvex:uint16:InvalidInput"},
};

// A device prototype with no provider: the same error invoked directly and called by name (the
// call path's device retry cannot help and leaves it).
constexpr FailureRow kLikeWithoutProvider[] = {
    {"gamma", "3, 'like', gpuhandle([1 1], 0, 9)",
     "gamma: gpu output not supported: GPU output requested via 'like' but no acceleration provider is active",
     "Marvex:gamma:GpuUnsupported"},
    {"double", "1, 'like', gpuhandle([1 1], 0, 9)",
     "double: gpu output not supported: GPU output requested via 'like' but no acceleration provider is active",
     "Marvex:double:GpuUnsupported"},
};

TEST(ElementwiseUnary, Errors) {
    expect_direct_failures(kErrors);
    expect_direct_failures(kLikeWithoutProvider);
    // The second pass goes through the call path, where an error that mentions the GPU triggers a
    // retry with host values. The message must come out unchanged, so this table runs both ways
    // while kErrors is checked directly only.
    expect_named_failures(kLikeWithoutProvider);
}

// A device array and what each builtin asks of the provider. The input handle is never freed.
struct HookCase {
    const char* name;
    std::vector<double> data;
    // Hooks that are made to fail for this case. A failing hook still appears in the expected
    // calls, because it was asked before it failed.
    std::set<std::string> failing;
    // The exact sequence of provider calls, so an additional, absent or reordered call fails the
    // case. The number after # is the buffer the hook was given.
    std::vector<std::string> calls;
    bool on_device;  // the result stays a device array
};

// The same case as literal text. The calls are separated by semicolons, and an empty failing text
// means that no hook fails.
struct HookCaseRow {
    const char* name;
    const char* data;
    const char* failing;
    const char* calls;
    bool on_device;
};

// log, log2, log10 and sqrt first ask for the minimum and free that result, buffer 1000, before
// going on. A negative or NaN minimum would need a complex result, so the work moves to the host.
// A minimum of -0 passes for sqrt but not for log2. log1p goes straight to its hook even for -3.
// If the double or single hook fails, the host result is uploaded again; int32 and uint8 have no
// hook and take that path from the start, keeping the host value when the upload fails.
constexpr HookCaseRow kProviderHooks[] = {
    {"abs", "[-1 2]", "", "unary_abs #1", true},
    {"abs", "[-1 2]", "unary_abs", "unary_abs #1", false},
    {"sign", "[-1 2]", "", "unary_sign #1", true},
    {"imag", "[-1 2]", "", "unary_imag #1", true},
    {"exp", "[1 2]", "", "unary_exp #1", true},
    {"log", "[1 2]", "", "reduce_min #1; free #1000; unary_log #1", true},
    {"log", "[-1 2]", "", "reduce_min #1; free #1000", false},
    {"log2", "[-0 2]", "", "reduce_min #1; free #1000", false},
    {"log10", "[1 2]", "reduce_min", "reduce_min #1", false},
    {"log10", "[NaN 2]", "", "reduce_min #1; free #1000", false},
    {"log1p", "[-3 2]", "", "unary_log1p #1", true},
    {"sqrt", "[-0 4]", "", "reduce_min #1; free #1000; unary_sqrt #1", true},
    {"sqrt", "[-1 4]", "", "reduce_min #1; free #1000", false},
    {"sqrt", "[1 4]", "unary_sqrt", "reduce_min #1; free #1000; unary_sqrt #1", false},
    {"pow2", "[1 2]", "", "unary_pow2 #1", true},
    {"nextpow2", "[1 5]", "", "unary_nextpow2 #1", true},
    {"gamma", "[1 5]", "", "unary_gamma #1", true},
    {"factorial", "[1 5]", "unary_factorial", "unary_factorial #1", false},
    {"double", "[1 5]", "", "unary_double #1", true},
    {"double", "[1 5]", "unary_double", "unary_double #1; upload [1, 2]", true},
    {"single", "[1 5]", "", "unary_single #1", true},
    {"single", "[0.1 5]", "unary_single", "unary_single #1; upload [1, 2]", true},
    {"int32", "[1.5 5]", "", "upload [1, 2]", true},
    {"uint8", "[1.5 500]", "upload", "upload [1, 2]", false},
};

TEST(ElementwiseUnary, ProviderHooks) {
    std::vector<HookCase> cases;
    for (const HookCaseRow& text_row : kProviderHooks)
        cases.push_back(HookCase{text_row.name, numbers_of(text_row.data),
                                 [&] {
                                     // The texts are kept in a local so that begin and end belong
                                     // to the same container. Calling texts_of twice would pair
                                     // iterators from two different temporaries.
                                     const auto t = texts_of(text_row.failing);
                                     return std::set<std::string>(t.begin(), t.end());
                                 }(),
                                 texts_of(text_row.calls), text_row.on_device});
    for (const HookCase& c : cases) {
        // A new provider for each case, so recorded calls, failures and buffers do not leak from
        // one row into the next.
        testing::ThreadFakeProvider provider;
        for (const std::string& hook : c.failing) provider.fail_on[hook] = 0;
        // The input is buffer 1, a 1x2 array. The test's own upload does not show up in the
        // recorded calls, so an upload in the expected list was made by the builtin.
        const Value in(provider.upload(1, {c.data, {1, 2}}, {1, 2}));
        const Value out = ok(call(c.name, {in}));
        EXPECT_EQ(provider.calls, c.calls) << c.name;
        EXPECT_EQ(out.is<GpuTensorHandle>(), c.on_device) << c.name << " " << out.fmt_debug();
        EXPECT_TRUE(provider.buffers.contains(provider.buffer_id(1))) << c.name;
        if (!c.on_device) {
            // The host fallback computes what the host path computes on the gathered array.
            EXPECT_EQ(out.fmt_debug(), ok(call(c.name, {row(c.data)})).fmt_debug()) << c.name;
        }
    }
}

TEST(ElementwiseUnary, DevicePaths) {
    {  // No provider: the gathered array, collapsed.
        testing::ThreadFakeProvider provider;
        const Value in(provider.upload(1, {{4}, {1, 1}}, {1, 1}));
        // With these hooks declined, sqrt and gamma gather the array and work on the host. The 1x1
        // device array then yields a plain scalar, where a successful hook would have left it on
        // the device.
        provider.declined = {"unary_sqrt", "reduce_min", "unary_gamma"};
        EXPECT_EQ(ok(call("sqrt", {in})), Value(2.0));
        EXPECT_EQ(ok(call("gamma", {in})), ok(call("gamma", {4.0})));
    }
    {  // Failed gathers: each builtin's own rule.
        testing::ThreadFakeProvider provider;
        const Value in(provider.upload(1, {{4}, {1, 1}}, {1, 1}));
        // Declining the hooks forces a gather, and the failing download then makes that gather
        // fail. The builtins are invoked directly, because the call path would answer an error
        // that mentions the GPU with a retry.
        provider.declined = {"unary_abs", "unary_sign", "unary_nextpow2", "unary_double"};
        provider.fail_on["download"] = 0;
        // abs wraps the gather error under its own name and identifier, and int32 below also
        // reports its own. sign passes the gather error through unchanged. Code that catches
        // errors by identifier sees this difference.
        const Failure abs = failure_of(direct("abs", {in}));
        EXPECT_EQ(abs.identifier, "Marvex:abs:Internal");
        EXPECT_TRUE(abs.message.starts_with("abs: internal error: gather")) << abs.message;
        const Failure sign = failure_of(direct("sign", {in}));
        EXPECT_TRUE(sign.message.starts_with("gather")) << sign.message;
        EXPECT_EQ(sign.identifier, "Marvex:gather:DownloadFailed");  // kept by the defaults
        EXPECT_EQ(failure_of(direct("int32", {in})).identifier, "Marvex:int32:Internal");
    }
    {  // double under an f32 provider: no hook, no re-upload.
        testing::ThreadFakeProvider provider;
        // Such a device stores 32-bit floats and cannot hold a double result. double therefore
        // returns a host value without asking the provider for anything, and refuses a device
        // prototype, while single can still place its result there.
        provider.native_precision = ProviderPrecision::F32;
        const Value in(provider.upload(1, {{3}, {1, 1}}, {1, 1}));
        EXPECT_EQ(ok(call("double", {in})), Value(3.0));
        EXPECT_TRUE(provider.calls.empty());
        EXPECT_EQ(failure_of(direct("double", {3.0, chars("like"), in})).identifier, "Marvex:double:GpuUnsupported");
        EXPECT_TRUE(ok(call("single", {3.0, chars("like"), in})).is<GpuTensorHandle>());
    }
    {  // 'like' a device prototype uploads; a host prototype gathers a device result.
        testing::ThreadFakeProvider provider;
        const Value proto(provider.upload(1, {{0}, {1, 1}}, {1, 1}));
        EXPECT_TRUE(ok(call("gamma", {3.0, chars("like"), proto})).is<GpuTensorHandle>());
        EXPECT_TRUE(ok(call("factorial", {3.0, chars("like"), proto})).is<GpuTensorHandle>());
        // The input is complex and so is the result, which a device prototype does not allow. This
        // error has no identifier, hence the nullopt.
        EXPECT_EQ(failure_of(direct("gamma", {Value(C(0, 1)), chars("like"), proto})),
                  (Failure{"gamma: GPU prototypes for 'like' only support real numeric outputs", std::nullopt}));
        // The device result gathered as it comes: a one-element array is not collapsed.
        EXPECT_EQ(ok(call("factorial", {proto, chars("like"), 1.0})), tensor({1, 1}, {1}));
        EXPECT_EQ(ok(call("double", {proto, chars("like"), 1.0})), tensor({1, 1}, {0}));
    }
    {  // pow2(F, E): pow2_scale for equal shapes on one device, host expansion otherwise.
        testing::ThreadFakeProvider provider;
        const Value f(provider.upload(1, {{1, 2, 3, 4, 5, 6}, {2, 3}}, {2, 3}));
        // Has the same shape as f and sits on the same device, which is the case pow2_scale takes.
        // e13 below has one row against two, so it needs expansion on the host.
        const Value e(provider.upload(2, {{1, 1, 1, 1, 1, 1}, {2, 3}}, {2, 3}));
        const Value e13(provider.upload(3, {{0, 1, 2}, {1, 3}}, {1, 3}));
        EXPECT_TRUE(ok(call("pow2", {f, e})).is<GpuTensorHandle>());
        // Column by column, f holds 1 2, 3 4 and 5 6, and the exponents 0, 1 and 2 multiply these
        // columns by 1, 2 and 4. That gives 1 2, 6 8 and 20 24.
        EXPECT_EQ(ok(call("pow2", {f, e13})), tensor({2, 3}, {1, 2, 6, 8, 20, 24}));
        // One recorded call for two pow2 calls shows that the mismatched shapes neither tried the
        // hook nor uploaded the host result.
        EXPECT_EQ(provider.calls, (std::vector<std::string>{"pow2_scale #1 #2"}));
    }
}

TEST(ElementwiseUnary, Emitters) {
    const std::vector<std::string> x = {"v"};
    // The expected text is exact, so even a change in spacing or brackets fails. The shader forms
    // are built from simpler functions: log10 multiplies log by 0.4342944819032518, which is 1/ln
    // 10, and pow2 is exp of v times ln 2. conj and real return the operand and imag a constant
    // zero, since the operand is real. The select in nextpow2 picks 0.0 for a zero input, where
    // log2 would give -Inf.
    const std::pair<const char*, const char*> texts[] = {
        {"abs", "abs(v)"},
        {"sign", "sign(v)"},
        {"angle", "atan2(f64(0.0), v)"},
        {"conj", "(v)"},
        {"real", "(v)"},
        {"imag", "f64(0.0)"},
        {"exp", "exp(v)"},
        {"expm1", "(exp(v) - f64(1.0))"},
        {"log", "log(v)"},
        {"log2", "log2(v)"},
        {"log10", "log(v) * f64(0.4342944819032518)"},
        {"log1p", "log(v + f64(1.0))"},
        {"sqrt", "sqrt(v)"},
        {"pow2", "exp(v * 0.69314718055994529)"},
        {"nextpow2", "select(ceil(log2(abs(v))), 0.0, abs(v) == 0.0)"},
        {"double", "(v)"},
        {"single", "f64(f32(v))"},
    };
    std::map<std::string_view, const FusionSpec*> specs;
    for (const FusionSpec* s : fusion_specs()) specs[s->name] = s;
    for (const auto& [name, text] : texts) {
        // The checks run from left to right and stop at the first false one. Looking up an absent
        // name with [] would insert a null pointer, so contains has to come first.
        ASSERT_TRUE(specs.contains(name) && specs[name]->elementwise && specs[name]->elementwise->emitter) << name;
        auto r = specs[name]->elementwise->emitter(x);
        ASSERT_TRUE(r) << name;
        EXPECT_EQ(*r, text) << name;
        // imag emits a constant and never reads its operand, so an empty operand list is no error
        // for it. The others must report the absent input instead of indexing past the end.
        if (std::string_view(name) != "imag") {
            EXPECT_EQ(specs[name]->elementwise->emitter({}).error(), "missing input 0") << name;
        }
    }
    // These builtins have a spec but no emitter, so there is no shader text to check and the test
    // fixes that the emitter stays empty.
    for (const char* name : {"gamma", "factorial", "int32", "uint8", "uint16"}) {
        EXPECT_FALSE(specs[name]->elementwise->emitter) << name;
    }
    EXPECT_TRUE(specs["sign"]->marks[1]);
    EXPECT_TRUE(specs["factorial"]->marks[1]);
    EXPECT_FALSE(specs["abs"]->marks[1]);
    namespace unary = builtins::common::unary;
    // An f32 literal is written plain, without the f64(...) wrapper seen in the expected texts
    // above. 7 is not a scalar type the helper knows, so it returns an error and not a guessed
    // literal.
    EXPECT_EQ(*unary::typed_literal("0.0", unary::kF32), "0.0");
    EXPECT_EQ(unary::typed_literal("0.0", 7).error(), unary::unsupported_scalar_type(7));
    EXPECT_EQ(unary::emit_call({}, "abs").error(), unary::missing_operand(0));
}

}  // namespace
}  // namespace marvex_runtime::elementwise_unary_test
