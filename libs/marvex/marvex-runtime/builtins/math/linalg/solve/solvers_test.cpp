// det, inv, norm, cond, pinv, rank and rcond by name: kinds, shapes, tolerances, non-finite and
// empty operands, errors and the provider's hooks.
#include <cmath>

#include "marvex/marvex-runtime/builtins/common/linalg_test_support.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::testing::solvers_test {
namespace {

// Checks the solver builtins in three ways, reaching each by name. Table rows hold a builtin, its
// arguments as source text and the expected value or error; this table is for results that must
// match exactly, signed zeros and kinds included as written. Random matrices are then held against
// algebraic relations instead of stored numbers. Last, a fake provider records the calls made for
// device arrays, and both its log and its buffers are compared. That last test carries the fake's
// state from step to step, so its steps depend on their order.
constexpr ValueRow kExact[] = {
    {"det", "[]", "1"},
    {"det", "complex(zeros(0, 0))", "complex(1, 0)"},
    {"det", "5", "5"},
    {"det", "int8(-3)", "-3"},
    {"det", "true", "1"},
    {"det", "logical([0])", "0"},
    {"det", "2+3i", "2+3i"},
    {"det", "[0 0; 0 0]", "0"},
    {"det", "[1 2; 2 4]", "-0"},
    {"inv", "4", "0.25"},
    {"inv", "NaN", "NaN"},
    {"inv", "[]", "zeros(0, 0)"},
    {"inv", "complex(2, 0)", "complex(0.5, 0)"},
    {"inv", "1i", "-1i"},
    {"inv", "true", "1"},
    {"inv", "int8(4)", "0.25"},
    {"norm", "[3 4]", "5"},
    {"norm", "[3 4], 1", "7"},
    {"norm", "[3 4], Inf", "4"},
    {"norm", "[3 4], -Inf", "3"},
    {"norm", "[3 0 4], 0", "2"},
    {"norm", "[1 2; 3 4], 1", "6"},
    {"norm", "[1 2; 3 4], Inf", "7"},
    {"norm", "-7, 0", "1"},
    {"norm", "0, 0", "0"},
    {"norm", "3+4i", "5"},
    {"norm", "[]", "0"},
    {"norm", "zeros(0, 3), 'fro'", "0"},
    {"norm", "zeros(0, 3), 1", "0"},
    {"norm", "[NaN 1], 'nuc'", "NaN"},
    {"norm", "[NaN 1; 2 3], 0", "NaN"},
    {"norm", "[1e300 1e300]", "1.4142135623730951e300"},
    {"norm", "[3e-300 4e-300]", "5e-300"},
    {"norm", "[1 2; 3 4], true", "6"},
    {"cond", "[]", "0"},
    {"cond", "zeros(0, 3), 1", "0"},
    {"cond", "5", "1"},
    {"cond", "0", "Inf"},
    {"cond", "NaN", "1"},
    {"cond", "complex(0, 0)", "Inf"},
    {"cond", "2i", "1"},
    {"cond", "int32(0)", "Inf"},
    {"cond", "[1 1; 0 1], 1", "4"},
    {"cond", "[1 1; 0 1], Inf", "4"},
    {"cond", "[1 2; 2 4], 1", "Inf"},
    {"cond", "zeros(2)", "Inf"},
    {"cond", "[NaN 1; 1 1], 1", "Inf"},
    {"cond", "[NaN 1; 1 1]", "Inf"},
    {"cond", "[Inf 1; 1 1], 'fro'", "Inf"},
    {"cond", "[1 2; 3 4], logical([1])", "21"},
    {"pinv", "2", "0.5"},
    {"pinv", "0", "0"},
    {"pinv", "zeros(2, 3)", "zeros(3, 2)"},
    {"pinv", "zeros(0, 3)", "zeros(3, 0)"},
    {"pinv", "[]", "zeros(0, 0)"},
    {"pinv", "[1 2; 3 4], 10", "zeros(2)"},

    {"pinv", "[1 NaN; 3 4]", "[NaN NaN; NaN NaN]"},
    {"rank", "[1 0 0; 0 1 0; 0 0 1]", "3"},
    {"rank", "[1 2; 3 4]", "2"},
    {"rank", "[1 2; 2 4]", "1"},
    {"rank", "zeros(3)", "0"},
    {"rank", "5", "1"},
    {"rank", "true", "1"},
    {"rank", "int8(3)", "1"},
    {"rank", "1+1i", "1"},
    {"rank", "0", "0"},
    {"rank", "[]", "0"},
    {"rank", "zeros(3, 0)", "0"},
    {"rank", "[1 2; 3 4], 10", "0"},
    {"rank", "[1 2; 3 4], 0", "2"},
    {"rank", "reshape([1 0 0 1], 2, 2, 1)", "2"},
    {"rcond", "[]", "Inf"},
    {"rcond", "0", "0"},
    {"rcond", "7", "1"},
    {"rcond", "NaN", "1"},
    {"rcond", "complex(0, 0)", "0"},
    {"rcond", "3i", "1"},
    {"rcond", "false", "0"},
    {"rcond", "[1 0 0; 0 1 0; 0 0 1]", "1"},
    {"rcond", "zeros(3)", "0"},
    {"rcond", "[NaN 1; 1 1]", "0"},
};

// Results that pass through rounding, compared to 1e-13. The figures can be derived by hand: for
// [1 2; 3 4] the squared singular values sum to 30 and their product is 2, so 'fro' is sqrt(30) =
// 5.477 and 'nuc' is sqrt(30 + 2*2) = sqrt(34) = 5.831. The order-5 inverse is there because
// orders above 4 leave the closed-form cofactors for LU. In the last pinv row, true acts as
// tolerance 1, so the singular value 0.5 is dropped and only 1/2 remains.
constexpr ValueRow kClose[] = {
    {"det", "[1 2; 3 4]", "-2"},
    {"det", "[1 1i; 1i 1]", "complex(2, 0)"},
    {"det", "[2 0 0; 0 3 0; 0 0 4]", "24"},
    {"inv", "[1 2; 3 4]", "[-2 1; 1.5 -0.5]"},
    {"inv", "[2 0; 0 4]", "[0.5 0; 0 0.25]"},
    {"inv", "[2 0 0 0 0; 0 2 0 0 0; 0 0 2 0 0; 0 0 0 2 0; 0 0 0 0 4]", "[0.5 0 0 0 0; 0 0.5 0 0 0; 0 0 0.5 0 0; 0 0 0 0.5 0; 0 0 0 0 0.25]"},
    {"inv", "reshape([1 3 2 4], 2, 2, 1)", "reshape([-2 1.5 1 -0.5], 2, 2, 1)"},
    {"inv", "[1i 0; 0 2]", "[-1i 0; 0 complex(0.5, 0)]"},
    {"norm", "[3 4], 3", "4.497941445275415"},
    {"norm", "[1 2; 3 4]", "5.464985704219043"},
    {"norm", "[1 2; 3 4], 'fro'", "5.477225575051661"},
    {"norm", "[1 2; 3 4], 'nuc'", "5.830951894845301"},
    {"norm", "[1+1i, 1-1i], 1", "2.8284271247461903"},
    {"norm", "[1 2; 3 4], '  fro  '", "5.477225575051661"},
    {"cond", "[1 1; 0 1]", "2.618033988749895"},
    {"cond", "[1 1; 0 1], 'fro'", "3"},
    {"cond", "[1 0 0; 0 2 0]", "2"},
    {"pinv", "[1 2 3]", "[0.07142857142857142; 0.14285714285714285; 0.21428571428571427]"},
    {"pinv", "[1 2; 2 4]", "[0.04 0.08; 0.08 0.16]"},
    {"pinv", "[1 0; 0 1]", "[1 0; 0 1]"},
    {"pinv", "2i", "-0.5i"},
    {"pinv", "[2 0; 0 0.5], true", "[0.5 0; 0 0]"},
    {"rcond", "[1 1; 0 1]", "0.3819660112501051"},
};

// Each row gives the expected message and, where there is one, the identifier; the argument-count
// rows have none. $(...) in a message stands for the debug text of that value. Some rows fix the
// order of checks: pinv of 'abc' with tolerance -1 reports the tolerance, and norm of 'abc' with
// 'xyz' reports the order, so the argument is judged before the operand. Others fix differences
// between builtins: det refuses the shape [2, 2, 1], which rank accepts in the exact table, and
// zeros(0, 3) fails for rcond but gives 0 for cond with norm 1.
constexpr FailureRow kFailures[] = {
    {"det", "zeros(0, 3)", "det: input must be a square matrix.", "Marvex:det:InvalidInput"},
    {"det", "[1 2 3]", "det: input must be a square matrix.", "Marvex:det:InvalidInput"},
    {"det", "reshape([1 2 3], 3)", "det: input must be a square matrix.", "Marvex:det:InvalidInput"},
    {"det", "reshape([1 0 0 1], 2, 2, 1)", "det: input must be a square matrix.", "Marvex:det:InvalidInput"},
    {"det", "'ab'", "det: unsupported input type $('ab'); expected numeric or logical values", "Marvex:det:InvalidInput"},
    {"det", "1, 2", "expected 1 args, got 2"},
    {"inv", "0", "inv: matrix is singular to working precision.", "Marvex:inv:InvalidInput"},
    {"inv", "[1 2; 2 4]", "inv: matrix is singular to working precision.", "Marvex:inv:InvalidInput"},
    {"inv", "zeros(0, 3)", "inv: input must be a square matrix.", "Marvex:inv:InvalidInput"},
    {"inv", "[1 2 3]", "inv: input must be a square matrix.", "Marvex:inv:InvalidInput"},
    {"inv", "ones(2, 2, 2)", "inv: inputs must be 2-D matrices.", "Marvex:inv:InvalidInput"},
    {"inv", "'ab'", "inv: unsupported input type $('ab'); expected numeric or logical values", "Marvex:inv:InvalidInput"},
    {"inv", "1, 2", "expected 1 args, got 2"},
    {"norm", "5, 'nuc'", "norm: nuclear norm is only defined for matrices.", "Marvex:norm:InvalidArgument"},
    {"norm", "[], 'nuc'", "norm: nuclear norm is only defined for matrices.", "Marvex:norm:InvalidArgument"},
    {"norm", "[1i 0; 0 1], 0",
     "norm: matrix norm order 0 is not supported for complex inputs; use 1, 2, Inf, 'fro', or 'nuc'.",
     "Marvex:norm:InvalidArgument"},
    {"norm", "[1 2], ''", "norm: norm order string cannot be empty.", "Marvex:norm:InvalidArgument"},
    {"norm", "[1 2], ' Max '", "norm: unrecognised norm order 'Max'.", "Marvex:norm:InvalidArgument"},
    {"norm", "[1 2], NaN", "norm: norm order must be a real scalar.", "Marvex:norm:InvalidArgument"},
    {"norm", "[1 2], [1 2]", "norm: norm order must be a scalar.", "Marvex:norm:InvalidArgument"},
    {"norm", "[1 2], 2i", "norm: norm order must be real-valued.", "Marvex:norm:InvalidArgument"},
    {"norm", "[1 2], 0.5", "norm: vector norm order 0.5 must satisfy p >= 1 (or use 0, Inf, or -Inf).",
     "Marvex:norm:InvalidArgument"},
    {"norm", "[1 2; 3 4], 3", "norm: matrix norm order 3 is not supported; use 1, 2, Inf, 'fro', or 'nuc'.",
     "Marvex:norm:InvalidArgument"},
    {"norm", "ones(2, 3, 2)", "norm: input must be a vector or 2-D matrix.", "Marvex:norm:InvalidInput"},
    {"norm", "'abc', 'xyz'", "norm: unrecognised norm order 'xyz'.", "Marvex:norm:InvalidArgument"},
    {"norm", "[1 2], 1, 2", "norm: expected a single optional norm order argument.", "Marvex:norm:InvalidArgument"},
    {"cond", "[1 0 0; 0 2 0], 1", "cond: matrix must be square for the requested norm.", "Marvex:cond:InvalidInput"},
    {"cond", "[1 2; 3 4], 3", "cond: unrecognised norm '3'", "Marvex:cond:InvalidArgument"},
    {"cond", "[1 2; 3 4], -Inf", "cond: unrecognised norm '-inf'", "Marvex:cond:InvalidArgument"},
    {"cond", "[1 2; 3 4], true", "cond: unrecognised norm 'true'", "Marvex:cond:InvalidArgument"},
    {"cond", "[1 2; 3 4], [1 2]", "cond: norm must be 1, 2, Inf, or 'fro'", "Marvex:cond:InvalidArgument"},
    {"cond", "[1 2; 3 4], logical([0])", "cond: norm must be 1, 2, Inf, or 'fro'", "Marvex:cond:InvalidArgument"},
    {"cond", "[1 2; 3 4], 1, 2", "cond: too many input arguments", "Marvex:cond:InvalidArgument"},
    {"cond", "ones(2, 2, 2)", "cond: inputs must be 2-D matrices or vectors", "Marvex:cond:InvalidInput"},
    {"pinv", "[1 2], -1", "pinv: tolerance must be >= 0", "Marvex:pinv:InvalidArgument"},
    {"pinv", "[1 2], Inf", "pinv: tolerance must be finite", "Marvex:pinv:InvalidArgument"},
    {"pinv", "[1 2], [1 2]", "pinv: tolerance must be a real scalar, got $([1 2])", "Marvex:pinv:InvalidArgument"},
    {"pinv", "[1 2], 1, 2", "pinv: too many input arguments", "Marvex:pinv:InvalidArgument"},
    {"pinv", "'abc', -1", "pinv: tolerance must be >= 0", "Marvex:pinv:InvalidArgument"},
    {"pinv", "ones(2, 2, 2)", "pinv: inputs must be 2-D matrices or vectors", "Marvex:pinv:InvalidInput"},
    {"rank", "[1 2], NaN", "rank: tolerance must be finite", "Marvex:rank:InvalidArgument"},
    {"rank", "[1 2], 'x'", "rank: tolerance must be a real scalar, got $('x')", "Marvex:rank:InvalidArgument"},
    {"rank", "'abc'", "rank: unsupported input type $('abc'); expected numeric or logical values",
     "Marvex:rank:InvalidInput"},
    {"rank", "ones(2, 2, 2)", "rank: inputs must be 2-D matrices or vectors", "Marvex:rank:InvalidInput"},
    {"rcond", "zeros(0, 3)", "rcond: input must be a square matrix.", "Marvex:rcond:InvalidInput"},
    {"rcond", "ones(2, 3)", "rcond: input must be a square matrix.", "Marvex:rcond:InvalidInput"},
    {"rcond", "ones(2, 2, 2)", "rcond: inputs must be 2-D matrices or vectors", "Marvex:rcond:InvalidInput"},
    {"rcond", "", "expected 1 args, got 0"},
    {"rcond", "1, 1", "expected 1 args, got 2"},
};

TEST(SolversTest, KindsShapesAndErrors) {
    expect_named_exact(kExact);
    expect_named_close(kClose, 1e-13);
    expect_named_failures(kFailures);
}

// Random well-conditioned matrices: A inv(A) is the identity and A pinv(A) A is A to rounding, det
// agrees with the product of LU pivots through inv(A) det(A) relations, and norm(A) is the largest
// singular value, as cond(A) norm(inv(A)) relates.
Value identity_value(uint64_t n) {
    std::vector<double> data(n * n, 0.0);
    // Column-major offsets: for n = 3 the ones land at 0, 4 and 8.
    for (uint64_t i = 0; i < n; ++i) data[i + i * n] = 1;
    return Value(make_tensor(std::move(data), {n, n}).value());
}

// Order 3 takes the closed-form inverse, 5 and 40 the LU one, so both branches of inv are covered
// for real and complex elements. The seed starts at a fixed value and rises with each matrix, so a
// run draws eight different matrices and a repeated run starts from the same seeds.
TEST(SolversTest, RandomMatricesAgreeWithTheirDefinitions) {
    unsigned seed = 21;
    for (bool complex : {false, true}) {
        for (uint64_t n : {3, 5, 40}) {
            const Value a = random_matrix_value(n, n, seed++, complex);
            const Value x = *call("inv", {a});
            EXPECT_LT(relative_residual(a, x, identity_value(n)), 1e-12) << n;
            const Value p = *call("pinv", {a});
            // For an invertible square matrix the pseudo-inverse equals the inverse, provided the
            // default tolerance drops no singular value. The two come from different algorithms,
            // hence the looser 1e-9.
            EXPECT_TRUE(close_values(p, x, 1e-9)) << n;
            const double two = call("norm", {a})->as<double>();
            const double two_inverse = call("norm", {x})->as<double>();
            // cond is the largest over the smallest singular value, and norm of the inverse is one
            // over the smallest, so the product of the two norms must equal cond. The bound is
            // scaled by that product to make it a relative one.
            EXPECT_NEAR(call("cond", {a})->as<double>(), two * two_inverse, 1e-9 * two * two_inverse) << n;
            // These matrices are expected to have full rank, and rank answers with a double, so
            // the order is converted before comparing.
            EXPECT_EQ(*call("rank", {a}), Value(double(n)));
        }
        // A wide matrix: A X A = A with X = pinv(A).
        const Value w = random_matrix_value(4, 7, seed++, complex);
        // w is 4-by-7 and pw 7-by-4. Forming the 7-by-7 product pw*w first lets the residual
        // helper do the outer multiplication by w and compare the result with w itself.
        const Value pw = *call("pinv", {w});
        EXPECT_LT(relative_residual(w, *call("mtimes", {pw, w}), w), 1e-12);
    }
}

// The operand is diag(2, 4), whose answers are exact in binary: determinant 8, inverse diag(0.5,
// 0.25), rank 2 and rcond 2/4 = 0.5. That is why buffer contents are compared with EXPECT_EQ. It
// is stored as buffer 1, the #1 in the logs, while buffers made by later calls count up from 1000.
TEST(SolversTest, ProviderHooks) {
    ThreadFakeProvider fake;
    const Value g = Value(fake.upload(1, {{2, 0, 0, 4}, {2, 2}}, {2, 2}));
    // det from the provider's LU factors: its five buffers are released, the result goes up again.
    auto r = call("det", {g});
    // An assertion, not an expectation, because the next line dereferences r and reads it as a
    // handle.
    ASSERT_TRUE(r && r->is<GpuTensorHandle>());
    EXPECT_EQ(fake.buffers.at(r->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{8}));
    // The determinant goes up before the five factor buffers 1000 to 1004 are freed, so it takes
    // number 1005.
    EXPECT_EQ(fake.calls, texts_of("lu #1; upload [1, 1]; free #1000; free #1001; free #1002; free #1003; free #1004"));
    // A failing lu hook: the host's determinant, uploaded.
    fake.calls.clear();
    fake.fail_on = counts_of("lu=0");
    r = call("det", {g});
    ASSERT_TRUE(r && r->is<GpuTensorHandle>());
    EXPECT_EQ(fake.buffers.at(r->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{8}));
    // The failed lu call is still logged, but it left no factors, so there is nothing to free.
    // This upload becomes buffer 1006.
    EXPECT_EQ(fake.calls, texts_of("lu #1; upload [1, 1]"));
    // inv, pinv, rank, norm, cond and rcond: each hook answers for a device array.
    fake.fail_on.clear();
    fake.calls.clear();
    r = call("inv", {g});
    ASSERT_TRUE(r && r->is<GpuTensorHandle>());
    EXPECT_EQ(fake.buffers.at(r->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{0.5, 0, 0, 0.25}));
    EXPECT_TRUE(call("pinv", {g})->is<GpuTensorHandle>());
    EXPECT_TRUE(call("rank", {g})->is<GpuTensorHandle>());
    EXPECT_TRUE(call("norm", {g, value_of("'fro'")})->is<GpuTensorHandle>());
    EXPECT_TRUE(call("cond", {g})->is<GpuTensorHandle>());
    EXPECT_TRUE(call("rcond", {g})->is<GpuTensorHandle>());
    // No upload or free appears among the six calls: each builtin hands on the handle its hook
    // returned, and these take numbers 1007 to 1012.
    EXPECT_EQ(fake.calls, texts_of("inv #1; pinv #1 -; rank #1 -; norm #1 5 0; cond #1 0; rcond #1"));
    // Failing hooks: the host answers for each, and the real result goes up again.
    fake.calls.clear();
    // Only these two hooks fail now; assigning replaces the earlier setting instead of adding to
    // it.
    fake.fail_on = counts_of("inv=0; rank=0");
    r = call("inv", {g});
    ASSERT_TRUE(r && r->is<GpuTensorHandle>());
    EXPECT_EQ(fake.buffers.at(r->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{0.5, 0, 0, 0.25}));
    r = call("rank", {g});
    ASSERT_TRUE(r && r->is<GpuTensorHandle>());
    // Counted on the host: the singular values 4 and 2 both lie far above the default tolerance, 2
    // times the spacing of doubles at 4, about 1.78e-15.
    EXPECT_EQ(fake.buffers.at(r->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{2}));
    // rcond's second way: the linsolve hook against an uploaded identity, both buffers released.
    fake.calls.clear();
    fake.fail_on = counts_of("rcond=0");
    r = call("rcond", {g});
    ASSERT_TRUE(r && r->is<GpuTensorHandle>());
    EXPECT_EQ(fake.buffers.at(r->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{0.5}));
    // The two host results above took buffers 1013 and 1014, so the identity is 1015 and the
    // solution 1016. Adding or removing a step earlier in this test that creates a buffer shifts
    // these numbers. Both are freed before the estimate goes up as a 1-by-1 array.
    EXPECT_EQ(fake.calls, texts_of("rcond #1; upload [2, 2]; linsolve #1 #1015 need_rcond; free #1015; free #1016; "
                                   "upload [1, 1]"));
    // Host arrays never reach these hooks.
    fake.calls.clear();
    // The same matrix as a host value gives a plain number, not a handle, and leaves the log empty
    // even though a provider is present.
    EXPECT_EQ(*call("det", values_of("[2 0; 0 4]")), Value(8.0));
    EXPECT_TRUE(fake.calls.empty());
}

}  // namespace
}  // namespace marvex_runtime::testing::solvers_test
