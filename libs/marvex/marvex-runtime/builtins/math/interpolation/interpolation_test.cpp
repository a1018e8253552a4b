// spline, pchip, ppval, interp1 and interp2 by name: the written examples, reference properties
// (cubics reproduced, monotone data kept, the banded solve equal to the dense one bit for bit),
// device arguments and the error rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/builtins/math/interpolation/interpolation_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// Two linear pieces, one per row of coefs, highest power first and measured from the piece's left
// break: x on [0 1] and 2(x - 1) + 1 on [1 2]. At 5 the last piece continues and gives 2 * 4 + 1 =
// 9.
#define HAND_PP "struct('form', 'pp', 'breaks', [0 1 2], 'coefs', [1 0; 2 1], 'pieces', 2, 'order', 2, 'dim', 1)"

// Pins the struct the builders return when called without a query, field by field, since ppval
// reads it back.
TEST(PiecewisePolynomial, BuildersWriteTheirPieces) {
    // Worked case, pchip through 1 4 9 at 1 2 3: the secants are 3 and 5, so the middle slope is
    // their harmonic mean 2 * 3 * 5 / 8 = 3.75, and the first end slope is (3 * 3 - 5) / 2 = 2.
    // The first piece then has square term 3 * 3 - 2 * 2 - 3.75 = 1.25 and cubic term 2 + 3.75 - 2
    // * 3 = -0.25. Two points give a straight line, and a spline through three gives the parabola
    // through them, written with a zero cubic term.
    const ValueRow rows[] = {
        {"spline", "[0 1], [0 2]",
         "struct('form', \"pp\", 'breaks', [0 1], 'coefs', [0 0 2 0], 'pieces', 1, 'order', 4, 'dim', 1)"},
        {"spline", "[0 1 2], [0 1 4]",
         "struct('form', \"pp\", 'breaks', [0 1 2], 'coefs', [0 1 0 0; 0 1 2 1], 'pieces', 2, 'order', 4, 'dim', 1)"},
        {"pchip", "[0 1], [0 2]",
         "struct('form', \"pp\", 'breaks', [0 1], 'coefs', [0 0 2 0], 'pieces', 1, 'order', 4, 'dim', 1)"},
        {"pchip", "[1 2 3], [1 4 9]",
         "struct('form', \"pp\", 'breaks', [1 2 3], 'coefs', [-0.25 1.25 2 1; -0.25 1.5 3.75 4], 'pieces', 2, "
         "'order', 4, 'dim', 1)"},
        {"pchip", "[0 1 2 3], [0 1 1 0]",
         "struct('form', \"pp\", 'breaks', [0 1 2 3], 'coefs', [-0.5 0 1.5 0; 0 0 0 1; 0.5 -1.5 0 1], 'pieces', 3, "
         "'order', 4, 'dim', 1)"},
        // End slope 4 limited to 3; the slope at the far end -8; the turning point flat.
        {"pchip", "[0 1 2], [0 1 -4]",
         "struct('form', \"pp\", 'breaks', [0 1 2], 'coefs', [1 -3 3 0; 2 -7 0 1], 'pieces', 2, 'order', 4, "
         "'dim', 1)"},
        // Two series: the rows of the second follow the first's.
        {"spline", "[0 1], [0 1; 2 3]",
         "struct('form', \"pp\", 'breaks', [0 1], 'coefs', [0 0 2 0; 0 0 2 1], 'pieces', 1, 'order', 4, 'dim', 2)"},
    };
    // No tolerance is given; the expected coefficients are all integers or binary fractions such
    // as -0.25 and can be held exactly.
    expect_named_values(rows);
}

// The cubic builders and ppval carry on with the end piece outside the breaks, with no option
// needed; NaN and infinite queries give NaN.
TEST(PiecewisePolynomial, EvaluatesWithExtrapolation) {
    // The cube's samples 0 1 8 27 make the spline x cubed, so 1.5 gives 3.375 and 4, beyond the
    // last break, gives 64. With several series the result has the query's shape followed by the
    // series count: four queries in a row on two series give 1 by 4 by 2. The flat coefs [1 2 0 1]
    // are HAND_PP's matrix read column by column, so that row must give the same values, and its
    // 'PP' shows that the form's case does not matter.
    const ValueRow rows[] = {
        {"spline", "[0 1], [0 2], 3", "6"},
        {"spline", "[0 1 2 3], [0 1 8 27], 1.5", "3.375"},
        {"spline", "[0 1 2 3], [0 1 8 27], [-1 4 NaN]", "[-1 64 NaN]"},
        {"spline", "[0 1 2 3], [0 1; 1 2; 8 3; 27 4], [1.5 2 0.5 3]", "reshape([3.375 8 0.125 27 2.5 3 1.5 4], 1, 4, 2)"},
        {"pchip", "[1 2 3], [1 4 9], [1.5 0]", "[2.28125 0.5]"},
        // The end formula's -1 has the wrong sign: the end slope is 0, so the first cubic has no linear term.
        {"pchip", "[0 1 2], [0 1 6], -1", "1.6666666666666667"},
        {"ppval", HAND_PP ", [0.5 1 2 5 -1]", "[0.5 1 3 9 -1]"},
        {"ppval", "struct('form', 'PP', 'breaks', [0 1 2], 'coefs', [1 2 0 1], 'pieces', 2, 'order', 2, 'dim', 1), [0.5 1 2 5 -1]",
         "[0.5 1 3 9 -1]"},
        {"ppval", "struct('form', 'pp', 'breaks', [0 1], 'coefs', [1 0 0; 0 1 0], 'pieces', 1, 'order', 3, 'dim', 2), 2",
         "reshape([4 2], 1, 1, 2)"},
        {"ppval", HAND_PP ", [Inf NaN -Inf]", "[NaN NaN NaN]"},
        {"ppval", HAND_PP ", []", "zeros(0, 1)"},
        {"ppval", "struct('form', 'pp', 'breaks', [0 1], 'coefs', [1 0 0; 0 1 0], 'pieces', 1, 'order', 3, 'dim', 2), []",
         "zeros(0, 1, 2)"},
    };
    // The tolerance is for results such as 1.6666666666666667, which binary cannot hold exactly.
    expect_named_close(rows, 1e-12);
}

// Covers refusals of the two builders and ppval, with the message and, for most rows, the
// identifier.
TEST(PiecewisePolynomial, RejectsBadSamplesAndStructs) {
    // Several rows fix which check comes first. A fourth argument is refused only after X has
    // passed, so pchip with X = [0 0] and an extra 'x' reports X. The ppval structs gain a field
    // at a time, showing that form, breaks, coefs and pieces are looked up in that order, with the
    // breaks' order checked before pieces is missed. The size rules are pieces + 1 breaks, so four
    // breaks for two pieces fail, and pieces times order coefficients per series, so five where 2
    // * 2 = 4 are needed fail. A NaN in Y is found only in the finished coefficients, hence
    // Internal.
    const FailureRow rows[] = {
        {"spline", "1", "expected at least 2 args, got 1"},
        {"pchip", "", "expected at least 2 args, got 0"},
        {"spline", "[0 0 1], [1 2 3]", "spline: X must be strictly increasing", "Marvex:spline:InvalidInput"},
        {"spline", "[0 NaN 1], [1 2 3]", "spline: X must be finite", "Marvex:spline:InvalidInput"},
        {"spline", "5, 1", "spline: X must contain at least two points", "Marvex:spline:InvalidInput"},
        {"spline", "[1 2; 3 4], [1 2 3 4]", "spline: X must be a vector", "Marvex:spline:InvalidInput"},
        {"spline", "[1 2 3], [1 2 3 4 5]", "spline: Y length must match X or have X as its first dimension",
         "Marvex:spline:InvalidInput"},
        {"spline", "[1 2 3], ones(2, 3)", "spline: size of Y must be compatible with X", "Marvex:spline:InvalidInput"},
        {"spline", "[1 2 3], []", "spline: size of Y must be compatible with X", "Marvex:spline:InvalidInput"},
        {"spline", "[0 1], [1+2i 3]",
         "spline: spline: unsupported input type $([1+2i 3]); expected numeric or logical values",
         "Marvex:spline:InvalidInput"},
        {"spline", "[0 1 2], [0 NaN 2]", "spline: interpolation coefficients must be finite", "Marvex:spline:Internal"},
        {"pchip", "[0 1 2], [0 Inf 2]", "pchip: interpolation coefficients must be finite", "Marvex:pchip:Internal"},
        {"spline", "[0 1e-15 2e-15 3e-15], [0 1 2 3]", "spline: singular interpolation system", "Marvex:spline:Internal"},
        {"spline", "[0 1], [0 1], 1, 'x'", "spline: invalid argument: too many input arguments",
         "Marvex:spline:InvalidArgument"},
        {"pchip", "[0 0], [0 1], 1, 'x'", "pchip: X must be strictly increasing", "Marvex:pchip:InvalidInput"},
        {"ppval", "1", "expected 2 args, got 1"},
        {"ppval", "5, 1", "ppval: first argument must be a pp struct", "Marvex:ppval:InvalidArgument"},
        {"ppval", "struct('form', 5), 1", "ppval: pp struct is missing form", "Marvex:ppval:InvalidArgument"},
        {"ppval", "struct('form', 'ppx'), 1", "ppval: struct form must be 'pp'", "Marvex:ppval:InvalidArgument"},
        {"ppval", "struct('form', 'pp'), 1", "ppval: pp struct is missing breaks", "Marvex:ppval:InvalidArgument"},
        {"ppval", "struct('form', 'pp', 'breaks', [0 1]), 1", "ppval: pp struct is missing coefs",
         "Marvex:ppval:InvalidArgument"},
        {"ppval", "struct('form', 'pp', 'breaks', [1 0], 'coefs', 1), 1", "ppval: X must be strictly increasing",
         "Marvex:ppval:InvalidArgument"},
        {"ppval", "struct('form', 'pp', 'breaks', [0 1], 'coefs', [1 2]), 1", "ppval: pp struct is missing pieces",
         "Marvex:ppval:InvalidArgument"},
        {"ppval", "struct('form', 'pp', 'breaks', [0 1], 'coefs', [1 2], 'pieces', 2.5, 'order', 2, 'dim', 1), 1",
         "ppval: pp field pieces must be a positive integer", "Marvex:ppval:InvalidArgument"},
        {"ppval", "struct('form', 'pp', 'breaks', [0 1], 'coefs', [1 2], 'pieces', 0, 'order', 2, 'dim', 1), 1",
         "ppval: pp field pieces must be a positive integer", "Marvex:ppval:InvalidArgument"},
        {"ppval", "struct('form', 'pp', 'breaks', [0 1], 'coefs', [1 2], 'pieces', [1 2], 'order', 2, 'dim', 1), 1",
         "ppval: expected scalar tensor, got tensor of size 2", "Marvex:ppval:InvalidArgument"},
        {"ppval", "struct('form', 'pp', 'breaks', [0 1], 'coefs', [1 2], 'pieces', 1, 'order', 'x', 'dim', 1), 1",
         "ppval: pp field order must be scalar", "Marvex:ppval:InvalidArgument"},
        {"ppval", "struct('form', 'pp', 'breaks', [0 1 2 3], 'coefs', [1 2 3 4], 'pieces', 2, 'order', 2, 'dim', 1), 1",
         "ppval: malformed pp breaks", "Marvex:ppval:InvalidArgument"},
        {"ppval", "struct('form', 'pp', 'breaks', [0 1 2], 'coefs', [1 2 3 4 5], 'pieces', 2, 'order', 2, 'dim', 1), 1",
         "ppval: malformed pp coefficients", "Marvex:ppval:InvalidArgument"},
        {"ppval", HAND_PP ", {1}",
         "ppval: ppval: unsupported input type $({1}); expected numeric or logical values", "Marvex:ppval:InvalidInput"},
    };
    expect_named_failures(rows);
}

// Not-a-knot splines through a cubic's samples give the cubic, inside and beyond the breaks.
TEST(PiecewisePolynomial, SplinesReproduceCubics) {
    // This is 2x^3 - x^2 + 3x - 1 in nested form.
    const auto cubic = [](double x) { return ((2.0 * x - 1.0) * x + 3.0) * x - 1.0; };
    // Four samples are the fewest that determine a cubic, so the list starts at the smallest size
    // for which the property holds.
    for (uint64_t n : {4u, 5u, 9u, 40u}) {
        const std::vector<double> x = random_breaks(n, n);
        std::vector<double> y, q, expected;
        for (double v : x) y.push_back(cubic(v));
        // The 51 queries run evenly from half a unit before the first break to half a unit after
        // the last, so both end pieces are also tested outside their range.
        for (int i = 0; i <= 50; ++i) q.push_back(x.front() - 0.5 + (x.back() - x.front() + 1.0) * i / 50.0);
        const std::vector<double> got = numbers(ok(call("spline", {row(x), row(y), row(q)})));
        // Stops the test on a wrong count, since the loop below indexes got by q's positions.
        ASSERT_EQ(got.size(), q.size());
        for (size_t i = 0; i < q.size(); ++i) {
            const double want = cubic(q[i]);
            // The allowance is absolute for values up to 1 and relative above, as rounding error
            // grows with the size of the cubic.
            EXPECT_NEAR(got[i], want, 1e-12 * std::max(1.0, std::abs(want))) << "n " << n << " at " << q[i];
        }
    }
}

// Monotone data give a monotone interpolant that stays within the data's range.
TEST(PiecewisePolynomial, PchipKeepsMonotoneData) {
    const std::vector<double> x = random_breaks(30, 3);
    std::vector<double> y = random_values(30, 3);
    // Absolute values followed by running sums turn arbitrary numbers into samples that never
    // fall, which the property needs.
    for (double& v : y) v = std::abs(v);
    std::partial_sum(y.begin(), y.end(), y.begin());
    std::vector<double> q;
    // 2001 points from the first break to the last and none outside, where the end cubics are not
    // bound to stay within the data.
    for (int i = 0; i <= 2000; ++i) q.push_back(x.front() + (x.back() - x.front()) * i / 2000.0);
    const std::vector<double> got = numbers(ok(call("pchip", {row(x), row(y), row(q)})));
    // Neighbours are compared with no tolerance, so even a fall by rounding counts as a failure;
    // only the range checks below allow 1e-12.
    for (size_t i = 0; i + 1 < got.size(); ++i) EXPECT_LE(got[i], got[i + 1]) << "at " << q[i];
    EXPECT_GE(*std::min_element(got.begin(), got.end()), y.front() - 1e-12);
    EXPECT_LE(*std::max_element(got.begin(), got.end()), y.back() + 1e-12);
}

// The banded elimination gives the written dense elimination's coefficients bit for bit.
TEST(PiecewisePolynomial, BandedSplineSolveIsTheDenseOne) {
    // Takes each size from 4 to 20, where the end rows of the system lie close together, then
    // steps by 17 up to 190, which keeps the dense solves few.
    for (uint64_t n = 4; n <= 200; n += (n < 20 ? 1 : 17)) {
        for (uint64_t seed = 0; seed < 3; ++seed) {
            // With seed below 3, n * 10 + seed differs for each pair of size and seed, so no two
            // rounds share their input number.
            const std::vector<double> x = random_breaks(n, n * 10 + seed);
            const std::vector<double> y = random_values(n, n * 10 + seed);
            const Value pp = ok(call("spline", {row(x), row(y)}));
            // The field access on the next lines needs a struct, so anything else ends the test
            // here.
            ASSERT_TRUE(pp.is<StructValue>());
            const std::vector<double> got = numbers(*pp.as<StructValue>().fields.find("coefs"));
            const std::vector<double> want = dense_spline_coefficients(x, y);
            // memcmp reads got's length from both buffers, so the sizes must agree first.
            ASSERT_EQ(got.size(), want.size());
            // Comparing bytes is stricter than ==, since it tells 0.0 from -0.0. A change in the
            // order of operations in either solver can be enough to fail it.
            EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(double)), 0) << "n " << n;
        }
    }
}

// ppval of a builder's struct is the builder's own evaluation, and device samples give host results.
TEST(PiecewisePolynomial, StructRoundTripAndDeviceSamples) {
    const std::vector<double> x = random_breaks(12, 5), y = random_values(12, 5);
    // One query before the breaks, one on an inner break, one midway in a piece, one on the last
    // break and one past it, so that each way of choosing a piece is used.
    const Value q = row({x.front() - 1.0, x[3], 0.5 * (x[4] + x[5]), x.back(), x.back() + 2.0});
    for (const char* name : {"spline", "pchip"}) {
        const Value direct = ok(call(name, {row(x), row(y), q}));
        const Value pp = ok(call(name, {row(x), row(y)}));
        // Exact equality, with no tolerance: evaluating through the struct has to use the same
        // coefficients and the same arithmetic as the direct call.
        EXPECT_EQ(ok(call("ppval", {pp, q})), direct) << name;
        // The provider is made anew for each builder and stays in scope until the calls that read
        // gx and gy are done.
        ThreadFakeProvider provider;
        const Value gx(provider.upload(1, {x, {1, x.size()}}, {1, x.size()}));
        const Value gy(provider.upload(2, {y, {1, y.size()}}, {1, y.size()}));
        EXPECT_EQ(ok(call(name, {gx, gy, q})), direct) << name;
        // interp1 gives NaN outside the samples unless told otherwise, so it needs 'extrap' to
        // match the builders, which always extend their end pieces.
        EXPECT_EQ(ok(call("interp1", {gx, gy, q, str(name), str("extrap")})), direct) << name;
    }
}

// Covers the argument forms, the methods and the three answers outside the samples: NaN by
// default, a fill value, or extrapolation.
TEST(Interp1, MethodsAndOutsidePoints) {
    // With Y and Xq alone the samples sit at 1, 2, 3, so 1.5 on [10 20 30] gives 15. A fill value
    // replaces only outside points: 0 4 2 with fill 7 gives 7 7 20. Nearest takes the lower
    // neighbour on a tie, so 1.5 gives 10, and with 'extrap' it holds the end samples where linear
    // goes on to 0 and 40. 'cubic' gives pchip's 2.28125. In the last row linear and 'extrap'
    // replace nearest and 0, so 4 gives 40.
    const ValueRow rows[] = {
        {"interp1", "[1 2 3], [10 20 30], 2.5", "25"},
        {"interp1", "[1 2 3], [10 20 30], [0 4 NaN]", "[NaN NaN NaN]"},
        {"interp1", "[1 2 3], [10 20 30], [0 4 Inf], 'EXTRAP'", "[0 40 NaN]"},
        {"interp1", "[1 2 3], [10 20 30], [0 4 2], 7", "[7 7 20]"},
        {"interp1", "[1 2 3], [10 20 30], [1.5 2.6 0 3], 'nearest'", "[10 30 NaN 30]"},
        {"interp1", "[1 2 3], [10 20 30], [0 9], 'nearest', 'extrap'", "[10 30]"},
        {"interp1", "[10 20 30], 1.5", "15"},
        {"interp1", "[10 20 30], [0 2.5], 'linear', -1", "[-1 25]"},
        {"interp1", "[10; 20; 30], [1.5; 4], 'nearest', 'extrap'", "[10; 30]"},
        {"interp1", "[1 2 3], [1 10; 2 20; 3 30], [1.5 2.5]", "reshape([1.5 2.5 15 25], 1, 2, 2)"},
        {"interp1", "[1 10; 2 20; 3 30], [1.5; 2.5]", "reshape([1.5 2.5 15 25], 2, 1, 2)"},
        {"interp1", "[0 1 2 3], [0 1 8 27], [1.5 4], 'spline'", "[3.375 NaN]"},
        {"interp1", "[0 1 2 3], [0 1 8 27], [1.5 4], 'spline', 'extrap'", "[3.375 64]"},
        {"interp1", "[1 2 3], [1 4 9], 1.5, 'cubic'", "2.28125"},
        {"interp1", "[1 2 3], [1 4 9], [1.5 0], 'pchip', 0", "[2.28125 0]"},
        {"interp1", "[1 2 3], [10 20 30], []", "zeros(0, 1)"},
        // A later option of a kind overrides an earlier one.
        {"interp1", "[1 2 3], [10 20 30], 4, 'nearest', 0, 'linear', 'extrap'", "40"},
    };
    expect_named_close(rows, 1e-12);
}

// The identifiers are interp1's even where the failure arises in the shared cubic code.
TEST(Interp1, ErrorsCarryTheirIdentifiers) {
    // Unknown text such as 'cubicx' fails as a method and is InvalidInput, while a cell or a
    // complex number is no option at all and is InvalidArgument. The singular spline keeps the
    // message prefix "spline:" but carries interp1's Internal identifier. X has to rise, so [3 2
    // 1] is refused and not sorted.
    const FailureRow rows[] = {
        {"interp1", "1", "interp1: invalid argument: expected at least Y and Xq arguments",
         "Marvex:interp1:InvalidArgument"},
        {"interp1", "[1 1 2], [1 2 3], 1", "interp1: X must be strictly increasing", "Marvex:interp1:InvalidInput"},
        {"interp1", "[3 2 1], [1 2 3], 1", "interp1: X must be strictly increasing", "Marvex:interp1:InvalidInput"},
        {"interp1", "[1 NaN 3], [1 2 3], 1", "interp1: X must be finite", "Marvex:interp1:InvalidInput"},
        {"interp1", "ones(2), ones(2), 1", "interp1: X must be a vector", "Marvex:interp1:InvalidInput"},
        {"interp1", "[1 2 3], [1 2 3 4 5], 1", "interp1: Y length must match X or have X as its first dimension",
         "Marvex:interp1:InvalidInput"},
        {"interp1", "[1 2 3], ones(2, 3), 1", "interp1: size of Y must be compatible with X",
         "Marvex:interp1:InvalidInput"},
        {"interp1", "5, 1", "interp1: X must contain at least two points", "Marvex:interp1:InvalidInput"},
        {"interp1", "reshape([1 2 3 4 5 6 7 8 9 10 11 12], 1, 4, 3), 1",
         "interp1: size of Y must be compatible with X", "Marvex:interp1:InvalidInput"},
        {"interp1", "[1 2 3], [1 2 3], 1, 'cubicx'", "interp1: unsupported interpolation method 'cubicx'",
         "Marvex:interp1:InvalidInput"},
        {"interp1", "[1 2 3], [1 2 3], 1, {}", "interp1: unsupported interpolation option",
         "Marvex:interp1:InvalidArgument"},
        {"interp1", "[1 2 3], [1 2 3], 1, 1+2i", "interp1: unsupported interpolation option",
         "Marvex:interp1:InvalidArgument"},
        {"interp1", "[1 2 3], [1 2 3], 1, [1 2]", "interp1: expected scalar tensor, got tensor of size 2",
         "Marvex:interp1:InvalidInput"},
        {"interp1", "'ab', [1 2], 1",
         "interp1: interp1: unsupported input type $('ab'); expected numeric or logical values",
         "Marvex:interp1:InvalidInput"},
        {"interp1", "[0 1e-15 2e-15 3e-15], [0 1 2 3], 1, 'spline'", "spline: singular interpolation system",
         "Marvex:interp1:Internal"},
        {"interp1", "[0 1 2], [0 NaN 2], 1, 'pchip'", "interp1: interpolation coefficients must be finite",
         "Marvex:interp1:Internal"},
    };
    expect_named_failures(rows);
}

// Covers both grid forms, axes given as vectors and as meshes, the pairing of queries and the
// options.
TEST(Interp2, GridsAndOptions) {
    // On [1 2; 3 4] the query 2, 1 gives 2, column two of row one; swapped axes would give 3. The
    // point 1.5, 1.5 is the mean of all four samples, 2.5. The fourth argument decides how five
    // are read: 'linear' followed by 0 keeps Z first, a number there makes the first two the axes.
    // The last row has three columns and two rows, so mixed-up dimensions would show: x = 25, y =
    // 2 lies midway between 5 and 6 and gives 5.5.
    const ValueRow rows[] = {
        {"interp2", "[1 2; 3 4], 1.5, 1.5", "2.5"},
        {"interp2", "[1 2; 3 4], 2, 1", "2"},
        {"interp2", "[1 2; 3 4], 3, 1", "NaN"},
        {"interp2", "[1 2; 3 4], 3, 1, 'Extrap'", "3"},
        {"interp2", "[1 2; 3 4], 3, 1, 'NEAREST', 'extrap'", "2"},
        {"interp2", "[1 2; 3 4], 3, 1, 0", "0"},
        {"interp2", "[1 2; 3 4], 1.5, 1, 'nearest'", "1"},
        {"interp2", "[1 2; 3 4], Inf, 1, 'extrap'", "NaN"},
        {"interp2", "[1 2; 3 4], 1, [1 2; 2 1]", "[1 3; 3 1]"},
        {"interp2", "[1 2; 3 4], [1 2 1.5], 2", "[3 4 3.5]"},
        {"interp2", "[1 2; 3 4], [1 2], [2 1]", "[3 2]"},
        {"interp2", "[1 2; 3 4], [], []", "zeros(0, 1)"},
        {"interp2", "[1 2; 3 4], 5, 1.5, 'linear', 0", "0"},
        {"interp2", "[10 20], [1 2], [1 2; 3 4], 15, 1.5", "2.5"},
        {"interp2", "[10 20; 10 20], [1 1; 2 2], [1 2; 3 4], 15, 1.5", "2.5"},
        {"interp2", "[10 20 30], [1 2], [1 2 3; 4 5 6], [25 30], [2 1]", "[5.5 3]"},
    };
    expect_named_close(rows, 1e-12);
}

// Pins the split between the two identifiers a caller can provoke with these arguments.
TEST(Interp2, ErrorsCarryTheirIdentifiers) {
    // Failures found by interp2's own checks of sizes, axes and pairing read "invalid argument:"
    // with a detail. Those from the shared readers, such as ones(3) as X, the method 'foo' or a
    // two-element fill value, keep their own wording and are given InvalidInput. 'cubic' differs
    // from 'foo' because it is a known method that interp2 does not offer, so it is
    // InvalidArgument.
    const FailureRow rows[] = {
        {"interp2", "1, 2", "interp2: invalid argument: expected Z, Xq, and Yq or X, Y, Z, Xq, and Yq",
         "Marvex:interp2:InvalidArgument"},
        {"interp2", "[1 2 3 4 5], 1, 1", "interp2: invalid argument: Z must have at least two rows and two columns",
         "Marvex:interp2:InvalidArgument"},
        {"interp2", "reshape([1 2 3 4 5 6 7 8], 2, 2, 2), 1, 1", "interp2: invalid argument: Z must be a 2-D matrix",
         "Marvex:interp2:InvalidArgument"},
        {"interp2", "{1}, 1, 1",
         "interp2: invalid input: interp2: unsupported input type $({1}); expected numeric or logical values",
         "Marvex:interp2:InvalidInput"},
        {"interp2", "[1 2 3], [1 2], [1 2; 3 4], 1, 1", "interp2: invalid argument: axis vector length must match Z dimensions",
         "Marvex:interp2:InvalidArgument"},
        {"interp2", "[1 1], [1 2], [1 2; 3 4], 1, 1", "interp2: invalid argument: X axis must be strictly increasing",
         "Marvex:interp2:InvalidArgument"},
        {"interp2", "[1 2], [1 NaN], [1 2; 3 4], 1, 1", "interp2: invalid argument: Y axis must be finite",
         "Marvex:interp2:InvalidArgument"},
        {"interp2", "ones(3), [1 2], [1 2; 3 4], 1, 1", "interp2: X must be a vector", "Marvex:interp2:InvalidInput"},
        {"interp2", "[1 2; 3 4], [1 2 3], [1; 2; 3]",
         "interp2: invalid argument: Xq and Yq must be scalar or matching-size arrays", "Marvex:interp2:InvalidArgument"},
        {"interp2", "[1 2; 3 4], 1, 1, 'cubic'", "interp2: invalid argument: only linear and nearest methods are supported",
         "Marvex:interp2:InvalidArgument"},
        {"interp2", "[1 2; 3 4], 1, 1, 'foo'", "interp2: unsupported interpolation method 'foo'",
         "Marvex:interp2:InvalidInput"},
        {"interp2", "[1 2; 3 4], 1, 1, {}", "interp2: unsupported interpolation option", "Marvex:interp2:InvalidArgument"},
        {"interp2", "[1 2; 3 4], 1, 1, [1 2]", "interp2: expected scalar tensor, got tensor of size 2",
         "Marvex:interp2:InvalidInput"},
    };
    expect_named_failures(rows);
}

#undef HAND_PP

}  // namespace
}  // namespace marvex_runtime::testing
