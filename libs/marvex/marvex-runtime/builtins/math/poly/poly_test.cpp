// polyval, polyint, polyder, roots and polyfit by name: the written examples, the mended real
// evaluation and relative trims, reference properties (roots of known factors, exact fits) and the
// error rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/builtins/math/poly/poly_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// The empty coefficient list evaluates to zeros, and empty points keep their 0 x 3 shape. With mu
// = [1 2] the points 3 and 5 become (3-1)/2 = 1 and (5-1)/2 = 2, so [1 2] gives 3 and 4. Entries
// of mu after the second are ignored, as the row with 99 shows. An imaginary part of 1e-13 is
// dropped, while 1e-3 survives.
TEST(Polyval, EvaluatesCoefficientVectors) {
    const ValueRow rows[] = {
        {"polyval", "3, [1 2]", "[3 3]"},
        {"polyval", "[1 0 0], 2", "4"},
        {"polyval", "[1; 0; 0], [2; 3]", "[4; 9]"},
        {"polyval", "[], [1 2]", "[0 0]"},
        {"polyval", "[1 2], zeros(0, 3)", "zeros(0, 3)"},
        {"polyval", "[1 0], 1+1e-13i", "1"},
        {"polyval", "[1 0], 1+1e-3i", "1+1e-3i"},
        {"polyval", "[1i 1], 2", "1+2i"},
        // Real data stay real: the leading coefficient starts the real Horner loop.
        {"polyval", "5, Inf", "5"},
        {"polyval", "[1 0], [Inf -Inf NaN]", "[Inf -Inf NaN]"},
        {"polyval", "int8(3), true", "3"},
        {"polyval", "[1 2], [3 5], []", "[5 7]"},
        {"polyval", "[1 2], [3 5], [], [1 2]", "[3 4]"},
        {"polyval", "[1 2], 3, [], [1 2 99]", "3"},
        {"polyval", "[1 -2 3 -4 5 -6 7 -8 9 -10 11], [0.5 1 2 -1.5]",
         "[7.5556640625 6 459 490.9853515625]"},
    };
    expect_named_close(rows, 1e-12);
}

// With R = [2 1; 0 4] and x = 3, the row [3 1] divided by R is [1.5 -0.125], whose squares sum to
// 2.265625. The delta is sqrt(1 + 2.265625) * normr / sqrt(df) = 1.8071 * 2 / 2.
TEST(Polyval, PredictionDeltasAndOutputs) {
    const char* s = "struct('R', [2 1; 0 4], 'df', 4, 'normr', 2)";
    expect_outputs("polyval", std::string("[1 2], 3, ").append(s), 2, "outputs(5, 1.80710403685012)");
    expect_outputs("polyval", std::string("[1 2], 3, ").append(s), 3, "outputs(5, 1.80710403685012, 0)");
    // Zero degrees of freedom would divide by sqrt(0), so the expected deltas are zeros instead of
    // infinities.
    expect_outputs("polyval", "[1 2], [3 4], struct('R', [2 1; 0 4], 'df', 0, 'normr', 2)", 2, "outputs([5 6], [0 0])");
    // For a constant, each row is [1], so the delta is sqrt(1 + 1/4) * 3 / sqrt(1) = 3.3541 at
    // both points.
    expect_outputs("polyval", "7, [1 2], struct('R', [2], 'df', 1, 'normr', 3)", 2,
                   "outputs([7 7], [3.3541019662496847 3.3541019662496847])");
    // Asking for zero outputs gives an empty list, and asking for one still gives a list rather
    // than a bare value. A third requested output, above, is filled with 0.
    expect_outputs("polyval", "[1 2], 3", 0, "outputs()");
    expect_outputs("polyval", "[1 2], 3", 1, "outputs(5)");
}

// These rows fix both the message and the identifier. A logical matrix gets a different message
// from a numeric one, and an empty mu a different one from a scalar mu. A second mu value of 1e-13
// counts as zero, so the test for it has a tolerance. Argument count errors from the call itself
// carry no identifier in the table.
TEST(Polyval, Errors) {
    const char* in = "Marvex:polyval:InvalidInput";
    const char* arg = "Marvex:polyval:InvalidArgument";
    const FailureRow rows[] = {
        {"polyval", "1", "expected at least 2 args, got 1"},
        {"polyval", "[1 2; 3 4], 1", "polyval: coefficients must be a scalar, row vector, or column vector", in},
        {"polyval", "logical([1 0; 0 1]), 1", "polyval: inputs must be vectors or scalars", in},
        {"polyval", "'ab', 1", "polyval: coefficients must be numeric, got $('ab')", in},
        {"polyval", "1, {1}", "polyval: X must be numeric, got $({1})", in},
        {"polyval", "1, 1, [], 3", "polyval: mu must be a numeric vector with at least two values", in},
        {"polyval", "1, 1, struct('R', [1], 'df', 1, 'normr', 1), []", "polyval: mu must contain at least two elements", in},
        {"polyval", "1, 1, [], [0 1e-13]", "polyval: mu(2) must be non-zero", in},
        {"polyval", "1, 1, [], [Inf 1]", "polyval: mu values must be finite", in},
        {"polyval", "1, 1, [], [1i 1]", "polyval: mu values must be real", in},
        {"polyval", "1, 1, [], [0 1], 5", "polyval: too many input arguments", arg},
        {"polyval", "[1 2], 1, struct('R', 1)", "polyval: S input is missing the field 'df'", in},
        {"polyval", "[1 2], 1, struct('R', [1], 'df', 1, 'normr', 1)", "polyval: size of S.R must match the coefficient vector", in},
        {"polyval", "[1 2], 1, struct('R', 'ab', 'df', 1, 'normr', 1)",
         "polyval: S.R must be a square numeric matrix matching the coefficient vector length", in},
        {"polyval", "1, 1, struct('R', [1], 'df', 1i, 'normr', 1)", "polyval: S.df must be real-valued", in},
        {"polyval", "1, 1, struct('R', [1], 'df', [1 2], 'normr', 1)", "polyval: S.df must be a scalar", in},
        {"polyval", "1, 1, struct('R', [1], 'df', 1, 'normr', 'x')", "polyval: S.normr must be a scalar, got $('x')", in},
        {"polyval", "1, 1, 5", "polyval: S input must be the structure returned by polyfit, got $(5)", in},
    };
    expect_named_failures(rows);
    // The same call with one output succeeds in the test above; asking for the second output is
    // what makes S necessary.
    const auto no_s = failure_of(call("polyval", {value_of("[1 2]"), value_of("3")}, 2));
    EXPECT_EQ(no_s, (Failure{"polyval: S input (structure returned by polyfit) is required for delta output", arg}));
    // R has a zero on its diagonal, so solving against it would divide by zero. The size matches
    // the two coefficients, which lets the call get past the size check and reach this one.
    const auto singular =
        failure_of(call("polyval", values_of("[1 2], 3, struct('R', [0 1; 0 4], 'df', 4, 'normr', 2)"), 2));
    EXPECT_EQ(singular, (Failure{"polyval: S.R is singular", in}));
}

// Each coefficient is divided by its new power and the constant is appended: [3 2 1] gives 3/3,
// 2/2, 1/1 and then 0. The 1 x 1 x 3 input comes back as a column, in line with orientation_of,
// and a scalar gives a row. An empty list integrates to the constant alone. An imaginary part of
// 1e-13 in the constant is dropped, but 1i makes the whole result complex.
TEST(Polyint, IntegratesWithAConstant) {
    const ValueRow rows[] = {
        {"polyint", "[3 2 1]", "[1 1 1 0]"},
        {"polyint", "[3 2 1], 5", "[1 1 1 5]"},
        {"polyint", "[3; 2; 1]", "[1; 1; 1; 0]"},
        {"polyint", "reshape([1 1 1], 1, 1, 3)", "[0.3333333333333333; 0.5; 1; 0]"},
        {"polyint", "4", "[4 0]"},
        {"polyint", "true", "[1 0]"},
        {"polyint", "int8(6)", "[6 0]"},
        {"polyint", "[]", "0"},
        {"polyint", "[], 7", "7"},
        {"polyint", "[1 2], 1e-13i", "[0.5 2 0]"},
        {"polyint", "[1 2], 1i", "[0.5 2 1i]"},
        {"polyint", "[1i 2]", "[0.5i 2 0]"},
        {"polyint", "zeros(0, 3)", "0"},
    };
    expect_named_close(rows, 1e-15);
    const char* in = "Marvex:polyint:InvalidInput";
    // An empty constant is refused as not scalar; it does not stand for the default of zero.
    const FailureRow failures[] = {
        {"polyint", "", "expected at least 1 args, got 0"},
        {"polyint", "[1 2 3; 4 5 6]", "polyint: coefficients must form a vector", in},
        {"polyint", "[1 2], [1 2]", "polyint: constant of integration must be a scalar", in},
        {"polyint", "[1 2], []", "polyint: constant of integration must be a scalar", in},
        {"polyint", "[1 2], 'a'", "polyint: constant of integration must be numeric, got $('a')", in},
        {"polyint", "'ab'", "polyint: expected a numeric coefficient vector, got $('ab')", in},
        {"polyint", "[1 2], 1, 2", "polyint: too many input arguments", "Marvex:polyint:InvalidArgument"},
    };
    expect_named_failures(failures);
    // A complex constant alone stays a 1 x 1 complex array.
    const Value k = ok_value(call("polyint", values_of("[], 2+3i")));
    // The type is asserted before as<ComplexTensor> is used, and it is part of the expectation:
    // the value must not collapse to a complex scalar.
    ASSERT_TRUE(k.is<ComplexTensor>()) << k.fmt_debug();
    EXPECT_EQ(k.as<ComplexTensor>().data.vec(), (std::vector<std::complex<double>>{{2.0, 3.0}}));
}

// The product form differentiates the convolution: [1 2] and [1 3] multiply to [1 5 6], whose
// derivative is [2 5]. In 2, [1; 2; 3] the result is a row although the second argument is a
// column, so the first argument's orientation counts. Leading terms that are zero, negligible or
// NaN are trimmed, which is why [NaN 1 0] gives 1. Inputs too short to have a derivative give 0,
// not an empty list.
TEST(Polyder, SingleProductAndQuotientForms) {
    const ValueRow rows[] = {
        {"polyder", "[3 2 1]", "[6 2]"},
        {"polyder", "[3; 2; 1]", "[6; 2]"},
        {"polyder", "5", "0"},
        {"polyder", "[]", "0"},
        {"polyder", "true", "0"},
        {"polyder", "int8(7)", "0"},
        {"polyder", "[0 0 1 2]", "1"},
        {"polyder", "[1e-13 1 0]", "1"},
        // Trims are relative to the list's largest modulus: small-scaled data keep their derivative.
        {"polyder", "[1e-13 2e-13 3e-13]", "[2e-13 2e-13]"},
        {"polyder", "[NaN 1 0]", "1"},
        {"polyder", "[1 2], [1 3]", "[2 5]"},
        {"polyder", "2, [1; 2; 3]", "[4 4]"},
        {"polyder", "[1i 0]", "1i"},
        {"polyder", "[1+1e-14i 0 0]", "[2 0]"},
        {"polyder", "reshape([1 2 3], 1, 1, 3)", "[2; 2]"},
    };
    expect_named_close(rows, 1e-15);
    // Two outputs select the quotient form. For u = [1 0] and v = [1 1], u'v - uv' is [1 1] - [1
    // 0] = [0 1], trimmed to 1, and the denominator v * v is [1 2 1]. A third output is again 0.
    expect_outputs("polyder", "[1 0], [1 1]", 2, "outputs(1, [1 2 1])");
    expect_outputs("polyder", "[1 0], [1 1]", 3, "outputs(1, [1 2 1], 0)");
    expect_outputs("polyder", "[3 2 1]", 0, "outputs()");
    expect_outputs("polyder", "[3 2 1]", 1, "outputs([6 2])");
    const char* in = "Marvex:polyder:InvalidInput";
    const char* arg = "Marvex:polyder:InvalidArgument";
    const FailureRow failures[] = {
        {"polyder", "", "expected at least 1 args, got 0"},
        {"polyder", "[1 2; 3 4]", "polyder: P must be a vector of coefficients", in},
        {"polyder", "[1 2], ones(2)", "polyder: A must be a vector of coefficients", in},
        {"polyder", "{1}", "polyder: expected P to be a numeric vector, got $({1})", in},
        {"polyder", "1, 2, 3", "polyder: too many input arguments", arg},
    };
    expect_named_failures(failures);
    // Two outputs with a single polynomial are an error, because the quotient needs a denominator.
    // The message has no "polyder:" prefix, unlike the others here. Three inputs are rejected in
    // the quotient form just as in the product form.
    EXPECT_EQ(failure_of(call("polyder", {value_of("[1 2]")}, 2)),
              (Failure{"Not enough input arguments for quotient form.", arg}));
    EXPECT_EQ(failure_of(call("polyder", values_of("1, 2, 3"), 2)), (Failure{"polyder: too many input arguments", arg}));
}

// Leading zeros are stripped before the degree is taken, while a trailing zero is a real root at
// 0. Constants, all-zero lists and empty lists have no roots and give a 0 x 1 result. The cubic's
// expected [3; 1; 2] is in no sorted order, so callers cannot rely on sorted roots; the next test
// sorts both sides before comparing. At the 1e-300 scale the discriminant's 9e-600 would underflow
// to zero without scaling, and the roots 2 and 1 would merge.
TEST(Roots, ClosedFormsAndCompanion) {
    const ValueRow rows[] = {
        {"roots", "[1 -3 2]", "[2; 1]"},
        {"roots", "[1 2 1]", "[-1; -1]"},
        {"roots", "[1 0 1]", "[1i; -1i]"},
        {"roots", "[2 4]", "[-2]"},
        {"roots", "[1 0]", "[0]"},
        {"roots", "[1 -6 11 -6]", "[3; 1; 2]"},
        {"roots", "[1 0 3 2]", "[-0.5960716379833215; 0.29803581899166076+1.8073394944520218i; 0.29803581899166076-1.8073394944520218i]"},
        {"roots", "[0 0 1 -3 2]", "[2; 1]"},
        {"roots", "[]", "zeros(0, 1)"},
        {"roots", "5", "zeros(0, 1)"},
        {"roots", "[0 0 0]", "zeros(0, 1)"},
        {"roots", "zeros(0, 3)", "zeros(0, 1)"},
        {"roots", "[1 Inf 2]", "zeros(0, 1)"},
        {"roots", "int8(5)", "zeros(0, 1)"},
        {"roots", "true", "zeros(0, 1)"},
        {"roots", "logical([1 1])", "[-1]"},
        {"roots", "complex([1 0 1])", "[1i; -1i]"},
        {"roots", "[1; -3; 2]", "[2; 1]"},
        // Scaled into [1, 2) first: small-scaled coefficients keep their roots.
        {"roots", "[1e-13 -2e-13]", "[2]"},
        {"roots", "[1e-13 1e-13]", "[-1]"},
        {"roots", "[1e-300 -3e-300 2e-300]", "[2; 1]"},
    };
    expect_named_close(rows, 1e-12);
    const char* in = "Marvex:roots:InvalidInput";
    // A complex scalar is refused, although complex vectors are accepted elsewhere in these tests.
    // NaN among five coefficients surfaces as an Internal error from the eigenvalue step, whereas
    // the three-coefficient list with Inf above yields an empty result.
    const FailureRow failures[] = {
        {"roots", "", "expected 1 args, got 0"},
        {"roots", "ones(2, 2)", "roots: coefficients must be a vector (row or column), got shape [2, 2]", in},
        {"roots", "1+2i", "roots: expected a numeric vector of polynomial coefficients, got $(1+2i)", in},
        {"roots", "'abc'", "roots: expected a numeric vector of polynomial coefficients, got $('abc')", in},
        {"roots", "[1 NaN 2 3 4]", "roots: failed to compute eigenvalues of the companion matrix", "Marvex:roots:Internal"},
    };
    expect_named_failures(failures);
}

// Products of known linear factors give their roots back, real and complex, up to degree 12.
TEST(Roots, ProductsOfKnownFactors) {
    // The fixed seed repeats the same factors on every run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937_64 gen(11);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    for (int degree : {3, 4, 5, 8, 12}) {
        std::vector<std::complex<double>> r;
        // Roots are added in conjugate pairs so that their product has real coefficients. An odd
        // degree leaves one place, filled by a real root: degree 5 gets two pairs and one real.
        while (static_cast<int>(r.size()) + 2 <= degree) {
            const std::complex<double> z(u(gen), u(gen));
            r.push_back(z);
            r.push_back(std::conj(z));
        }
        if (static_cast<int>(r.size()) < degree) r.emplace_back(u(gen), 0.0);
        std::vector<double> c;
        // With paired roots the imaginary parts of the product are rounding residue at most, so
        // dropping them leaves a real coefficient row.
        for (const auto& v : poly_from_roots(r)) c.push_back(v.real());
        const auto got = sorted_roots(call("roots", {real_row(c)}));
        const auto want = sorted(r);
        // Fatal on purpose: the loop below indexes want by got's size and must not run when the
        // counts differ.
        ASSERT_EQ(got.size(), want.size()) << "degree " << degree;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_LT(std::abs(got[i] - want[i]), 1e-10) << "degree " << degree;
    }
    // These five roots are not closed under conjugation, so the coefficients are truly complex and
    // the complex input path is exercised.
    const std::vector<std::complex<double>> r{{1.0, 2.0}, {-0.5, 0.25}, {0.75, -1.0}, {2.0, 0.0}, {-1.0, -1.0}};
    const auto got = sorted_roots(call("roots", {complex_row(poly_from_roots(r))}));
    const auto want = sorted(r);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_LT(std::abs(got[i] - want[i]), 1e-10);
}

// In the weighted row the weight 0 removes the point (2, 7), leaving the line through (0, 1) and
// (1, 3), which is 2x + 1. Two points with degree 2 are accepted although they do not fix a unique
// parabola; [8 -22 15] passes through both, as 8 - 22 + 15 = 1 and 32 - 44 + 15 = 3. Complex Y
// values are fitted with complex coefficients over real X.
TEST(Polyfit, WrittenFitsAndOutputs) {
    expect_outputs("polyfit", "[1 2 3], [2 4 6], 1", 1, "outputs([2 0])");
    expect_outputs("polyfit", "[0 1 2 3], [1 2 5 10], 2", 1, "outputs([1 0 1])");
    expect_outputs("polyfit", "5, 7, 2", 1, "outputs([0 0 0])");
    expect_outputs("polyfit", "[1 2], [1 3], 2", 1, "outputs([8 -22 15])", 1e-10);
    expect_outputs("polyfit", "[1 1 1], [1 2 3], 1", 1, "outputs([0 2.5])");
    expect_outputs("polyfit", "[0 1 2], [1 3 7], 1, [1 1 0]", 1, "outputs([2 1])");
    expect_outputs("polyfit", "[1 2 3], [1i 2+1i 3], 1", 1, "outputs([1.5-0.5i -1.3333333333333333+1.6666666666666667i])");
    expect_outputs("polyfit", "[1 2 3], [2 4 6], 1", 0, "outputs()");
    const BuiltinResult r = call("polyfit", values_of("[1 2 3], [2 4 6], 1"), 4);
    ASSERT_TRUE(r && r->is<OutputList>()) << (r ? r->fmt_debug() : r.error().message);
    const auto& v = r->as<OutputList>().values;
    ASSERT_EQ(v.size(), 4u);
    const auto& s = v[1].as<StructValue>();
    // R belongs to the centred and scaled X, here [-1 0 1], whose matrix has rows [t 1]. The
    // columns have lengths sqrt(2) and sqrt(3) and are orthogonal, so R is diagonal apart from
    // rounding. Data is stored by columns: data[2] is the upper right entry and data[1] the lower
    // left, which must be exactly 0. The signs are as the factorization leaves them.
    const auto& rr = s.fields.find("R")->as<Tensor>();
    EXPECT_EQ(rr.shape, (Shape{2, 2}));
    EXPECT_NEAR(rr.data[0], std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(rr.data[2], 0.0, 1e-12);
    EXPECT_EQ(rr.data[1], 0.0);
    EXPECT_NEAR(rr.data[3], -std::sqrt(3.0), 1e-12);
    // Three samples minus two coefficients leave one degree of freedom. The points lie on y = 2x,
    // so the residual norm is zero up to rounding.
    EXPECT_EQ(s.fields.find("df")->as<double>(), 1.0);
    EXPECT_NEAR(s.fields.find("normr")->as<double>(), 0.0, 1e-12);
    // The third output is the mean and scale of X, the fourth a padding 0 as in the other
    // builtins.
    EXPECT_EQ(v[2], value_of("[2 1]"));
    EXPECT_EQ(v[3], Value(0.0));
    // One sample: R is the 1 x 1 tensor -1.
    const BuiltinResult one = call("polyfit", values_of("5, 7, 0"), 2);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->as<OutputList>().values[1].as<StructValue>().fields.find("R")->as<Tensor>(), value_of("[-1]").as<Tensor>());
}

// Exact polynomial data are recovered, and polyval of the fit with its S gives the data back.
TEST(Polyfit, RecoversExactPolynomials) {
    // Degree 4, highest power first. The 60 points run from -3.0 to 2.9, more than the 16 that
    // horner_real handles in one block, and not a multiple of 16.
    const std::vector<double> p{0.5, -1.25, 2.0, 3.0, -7.0};
    std::vector<double> x, y;
    for (int i = 0; i < 60; ++i) {
        x.push_back(-3.0 + 0.1 * i);
        double acc = 0.0;
        for (double c : p) acc = acc * x.back() + c;
        y.push_back(acc);
    }
    const Value got = ok_value(call("polyfit", {real_row(x), real_row(y), Value(4.0)}));
    // The fit must come back as a real tensor: the solver's complex coefficients have to be
    // narrowed when Y is real.
    ASSERT_TRUE(got.is<Tensor>());
    for (size_t i = 0; i < p.size(); ++i) EXPECT_NEAR(got.as<Tensor>().data[i], p[i], 1e-9);
    const BuiltinResult fit = call("polyfit", {real_row(x), real_row(y), Value(4.0)}, 3);
    ASSERT_TRUE(fit);
    const auto& outs = fit->as<OutputList>().values;
    // The third output is deliberately not passed on. The coefficients apply to the original X
    // even when mu was requested, so polyval called without mu must reproduce Y; normalizing X
    // here as well would shift every point.
    const BuiltinResult back = call("polyval", {outs[0], real_row(x), outs[1]}, 2);
    ASSERT_TRUE(back) << back.error().message;
    const auto& yv = back->as<OutputList>().values[0].as<Tensor>().data;
    for (size_t i = 0; i < y.size(); ++i) EXPECT_NEAR(yv[i], y[i], 1e-9);
}

// Bad X and Y data are reported as InvalidInput, bad degrees and weights mostly as
// InvalidArgument; the oversized degree 1e12 is InvalidInput. Positions in messages count from 1,
// so the NaN in [1 NaN 3] is at 2. An infinite X is noticed through its mean. For [-1e308 1e308]
// the mean is 0, but squaring the deviations overflows, so the scale fails instead.
TEST(Polyfit, Errors) {
    const char* in = "Marvex:polyfit:InvalidInput";
    const char* arg = "Marvex:polyfit:InvalidArgument";
    const FailureRow rows[] = {
        {"polyfit", "[1 2 3], [1 2 3]", "expected at least 3 args, got 2"},
        {"polyfit", "[1 2 3], [1 2 3 4], 1", "polyfit: X and Y vectors must be the same length", in},
        {"polyfit", "[], [], 1", "polyfit: X and Y must contain at least one sample", in},
        {"polyfit", "ones(2), ones(2), 1", "polyfit: X must be a vector", in},
        {"polyfit", "[1 2 3], [1 NaN 3], 1", "polyfit: Y must contain finite values (encountered NaN/Inf at position 2)", in},
        {"polyfit", "[1 Inf 3], [1 2 3], 1", "polyfit: mean of X must be finite", in},
        {"polyfit", "[-1e308 1e308], [1 2], 1", "polyfit: failed to compute a stable scaling factor", in},
        {"polyfit", "[1 2 3], [1 2 3], 1, [1 -1 1]", "polyfit: weights must be non-negative", arg},
        {"polyfit", "[1 2 3], [1 2 3], 1, [1 NaN 1]", "polyfit: weight at position 2 must be finite", arg},
        {"polyfit", "[1 2 3], [1 2 3], 1, [1 1]", "polyfit: weight vector must match the size of X", arg},
        {"polyfit", "[1 2 3], [1 2 3], 1, [1 1 1], 5", "polyfit: too many input arguments", arg},
        {"polyfit", "[1 2 3], [1 2 3], 2.5", "polyfit: degree must be an integer", arg},
        {"polyfit", "[1 2 3], [1 2 3], -1", "polyfit: degree must be a non-negative integer", arg},
        {"polyfit", "[1 2 3], [1 2 3], NaN", "polyfit: degree must be finite", arg},
        {"polyfit", "[1 2 3], [1 2 3], true", "polyfit: degree must be a scalar numeric value, got $(true)", arg},
        {"polyfit", "[1 2 3], [1 2 3], [1 2]", "polyfit: degree must be a scalar numeric value, got $([1 2])", arg},
        {"polyfit", "[1i 2], [1 2], 1", "polyfit: X must be real-valued; complex inputs are not supported", in},
        {"polyfit", "{1}, [1 2], 1", "polyfit: expected X to be a numeric vector, got $({1})", in},
        {"polyfit", "[1 2 3], [1 2 3], 1e12", "polyfit: degree 1000000000000 is too large for 3 data points", in},
    };
    expect_named_failures(rows);
    // A degree may be an integer type, a 1 x 1 array or a double very close to a whole number:
    // 2.0000000000001 is taken as 2, while 2.5 is refused above.
    const ValueRow degrees[] = {
        {"polyfit", "[1 2 3], [1 4 9], int8(2)", "[1 0 0]"},
        {"polyfit", "[1 2 3], [1 4 9], 2.0000000000001", "[1 0 0]"},
        {"polyfit", "[1 2 3], [1 4 9], [2]", "[1 0 0]"},
    };
    expect_named_close(degrees, 1e-10);
}

// Device arguments are gathered and give the host results (polyval's real result is uploaded again).
TEST(Poly, DeviceArgumentsAreGathered) {
    ThreadFakeProvider provider;
    const std::vector<double> c{1.0, -3.0, 2.0};
    // Declining these two hooks sends polyder and polyfit down their host paths, which is where
    // gathering the device argument matters.
    provider.declined = {"polyder-single", "polyfit"};
    const Value g(provider.upload(1, {c, {1, 3}}, {1, 3}));
    EXPECT_EQ(ok_value(call("roots", {g})), value_of("[2; 1]"));
    EXPECT_EQ(ok_value(call("polyder", {g})), value_of("[2 -3]"));
    // A real result of device points goes back to the device.
    const Value y = ok_value(call("polyval", {value_of("[1 1]"), g}));
    ASSERT_TRUE(y.is<GpuTensorHandle>()) << y.fmt_debug();
    EXPECT_EQ(ok_value(gather_if_needed(y)), value_of("[2 -2 3]"));
    EXPECT_EQ(ok_value(call("polyfit", {g, g, Value(1.0)})).as<Tensor>().data.size(), 2u);
}

// polyval's real device work goes to the provider's Horner hook (its buffers freed); a declined
// hook leaves the host result, uploaded again. polyint offers a device vector with a real constant.
TEST(Poly, ProviderHooks) {
    ThreadFakeProvider provider;
    const std::vector<double> x{1.0, 2.0, 4.0};
    const Value gx(provider.upload(1, {x, {1, 3}}, {1, 3}));
    // With mu = [1 2] the points 1, 2 and 4 become 0, 0.5 and 1.5, and t^2 - 1 gives -1, -0.75 and
    // 1.25. The empty third argument means no S was supplied.
    const Value y = ok_value(call("polyval", {value_of("[1 0 -1]"), gx, value_of("[]"), value_of("[1 2]")}));
    ASSERT_TRUE(y.is<GpuTensorHandle>()) << y.fmt_debug();
    EXPECT_TRUE(close_values(ok_value(gather_if_needed(y)), value_of("[-1 -0.75 1.25]"), 1e-15));
    const auto& calls = provider.calls;
    ASSERT_FALSE(calls.empty());
    // The recorded call must show mu itself, which proves the hook was handed the normalization
    // rather than points already shifted on the host.
    EXPECT_NE(std::find_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("polyval ", 0) == 0 &&
                                                                                      c.find("mu=1,2") != std::string::npos; }),
              calls.end());
    // Exactly two frees are expected: the temporary coefficient and point buffers of
    // device_polyval. The result's buffer has to stay alive because it is gathered above.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("free ", 0) == 0; }), 2);
    // With both hooks declined the host computes, yet the results must still be device handles,
    // because they are uploaded afterwards. polyint of [1 2 4] is [1/3 2/2 4/1 0].
    provider.declined = {"polyval", "polyint"};
    const Value host = ok_value(call("polyval", {value_of("[1 0 -1]"), gx}));
    ASSERT_TRUE(host.is<GpuTensorHandle>());
    EXPECT_EQ(ok_value(gather_if_needed(host)), value_of("[0 3 15]"));
    const Value q = ok_value(call("polyint", {gx}));
    ASSERT_TRUE(q.is<GpuTensorHandle>());
    EXPECT_EQ(ok_value(gather_if_needed(q)), value_of("[0.3333333333333333 1 4 0]"));
    // From here the polyint hook answers again, with the real constant 5 passed through to it.
    provider.declined.clear();
    const Value k = ok_value(call("polyint", {gx, Value(5.0)}));
    ASSERT_TRUE(k.is<GpuTensorHandle>());
    // The hook being the last recorded call shows that no upload followed it, so the handle is the
    // provider's own result. This has to be checked before the gather below.
    EXPECT_EQ(provider.calls.back().rfind("polyint ", 0), 0u) << provider.calls.back();
    EXPECT_EQ(ok_value(gather_if_needed(k)), value_of("[0.3333333333333333 1 4 5]"));
    // The hook and the re-upload both take real data, so a complex constant leaves the result on
    // the host even though the input was on the device.
    const Value complex_k = ok_value(call("polyint", {gx, value_of("1i")}));
    EXPECT_TRUE(complex_k.is<ComplexTensor>()) << complex_k.fmt_debug();
}

// polyder's forms and polyfit go to their hooks when every polynomial argument is on the device; a
// failing hook leaves the host result; a provider's fit with a malformed R is an internal error.
TEST(Poly, DerivativeAndFitHooks) {
    // The two buffers are uploaded under the numbers 1 and 2, which reappear in the recorded
    // polyfit call below.
    ThreadFakeProvider provider;
    const std::vector<double> a{1.0, 0.0}, b{1.0, 1.0};
    const Value ga(provider.upload(1, {a, {1, 2}}, {1, 2}));
    const Value gb(provider.upload(2, {b, {1, 2}}, {1, 2}));
    // x(x + 1) = x^2 + x has the derivative 2x + 1. A handle as the result means the product hook
    // answered.
    const Value d = ok_value(call("polyder", {ga, gb}));
    ASSERT_TRUE(d.is<GpuTensorHandle>()) << d.fmt_debug();
    EXPECT_EQ(ok_value(gather_if_needed(d)), value_of("[2 1]"));
    const BuiltinResult q = call("polyder", {ga, gb}, 2);
    ASSERT_TRUE(q && q->is<OutputList>());
    EXPECT_EQ(ok_value(gather_if_needed(q->as<OutputList>().values[1])), value_of("[1 2 1]"));
    // The single and quotient hooks now fail while the product hook is left alone. The next call
    // passes host arrays, so all_on_device turns it away before a hook is reached; the two after
    // it have device arguments and fall back after the failure.
    provider.fail_on = {{"polyder-quotient", 0}, {"polyder-single", 0}};
    expect_outputs("polyder", "[1 0], [1 1]", 2, "outputs(1, [1 2 1])");
    const BuiltinResult host_q = call("polyder", {ga, gb}, 2);
    ASSERT_TRUE(host_q);
    EXPECT_EQ(host_q->as<OutputList>().values[0], Value(1.0));
    EXPECT_EQ(ok_value(call("polyder", {ga})), Value(1.0));
    // The expected values are the fake provider's own answer, not the host's. A host fit of the
    // points (1, 1) and (0, 1) would give the constant line and a mean of 0.5, so [1 2] and [0 1]
    // show that the provider's coefficients and mu pass through unchanged.
    const BuiltinResult fit = call("polyfit", {ga, gb, Value(1.0)}, 3);
    ASSERT_TRUE(fit) << fit.error().message;
    EXPECT_EQ(fit->as<OutputList>().values[0], value_of("[1 2]"));
    EXPECT_EQ(fit->as<OutputList>().values[2], value_of("[0 1]"));
    EXPECT_EQ(provider.calls.back(), "polyfit #1 #2 n=1");
    // After the hook fails, the host fits degree 0 to Y = [1 1], which is their mean, 1.
    provider.fail_on = {{"polyfit", 0}};
    EXPECT_TRUE(close_values(ok_value(call("polyfit", {ga, gb, Value(0.0)})), value_of("[1]"), 1e-15));
}

}  // namespace
}  // namespace marvex_runtime::testing
