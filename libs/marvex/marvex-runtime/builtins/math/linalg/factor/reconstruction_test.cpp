// lu, qr, chol, svd and eig on random real and complex matrices of several shapes and scales: each
// factorisation rebuilds its matrix to a relative 1e-12.
#include <gtest/gtest.h>

#include "marvex/marvex-runtime/builtins/common/linalg_test_support.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/builtins/math/linalg/factor/factor_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

constexpr double kTolerance = 1e-12;

struct Case {
    uint64_t rows;
    uint64_t cols;
    uint64_t rank;  // below min(rows, cols): a rank-deficient product of two random factors
    bool complex;
    double scale;
};

// Complex data scaled by 1e-13 has imaginary parts below the 1e-12 that decides a real result, so
// the small scale is taken by real data only.
constexpr Case kCases[] = {
    {6, 6, 6, false, 1},     {6, 6, 6, true, 1},      {9, 5, 5, false, 1},     {9, 5, 5, true, 1},
    {5, 9, 5, false, 1},     {5, 9, 5, true, 1},      {7, 7, 3, false, 1},     {7, 7, 3, true, 1},
    {8, 6, 2, true, 1},      {6, 6, 6, false, 1e-13}, {9, 5, 5, false, 1e-13}, {7, 7, 3, false, 1e-13},
    {6, 6, 6, false, 1e13},  {6, 6, 6, true, 1e13},   {5, 9, 5, true, 1e13},   {7, 7, 3, true, 1e13},
};

Value from_cmat(const CMat& m, bool complex) {
    if (complex) return Value(*make_complex_tensor(m.data, {m.rows, m.cols}));
    std::vector<double> re;
    for (const auto& z : m.data) re.push_back(z.real());
    return Value(*make_tensor(std::move(re), {m.rows, m.cols}));
}

CMat scaled(CMat m, double s) {
    for (auto& z : m.data) z *= s;
    return m;
}

Value matrix_of(const Case& c, unsigned seed) {
    CMat a = cmat(random_matrix_value(c.rows, c.rank, seed, c.complex)) *
             cmat(random_matrix_value(c.rank, c.cols, seed + 1, c.complex));
    return from_cmat(scaled(std::move(a), c.scale), c.complex);
}

std::string label(const Case& c) {
    return std::to_string(c.rows) + "x" + std::to_string(c.cols) + " rank " + std::to_string(c.rank) +
           (c.complex ? " complex" : " real") + " scale " + std::to_string(c.scale);
}

TEST(FactorReconstruction, LuQrSvd) {
    unsigned seed = 10;
    for (const Case& c : kCases) {
        SCOPED_TRACE(label(c));
        const Value a = matrix_of(c, seed += 2);
        const CMat am = cmat(a);
        // [L, U, P]: L U = P A; [L, U]: L U = A; the combined factor holds both.
        auto lu3 = call("lu", {a}, 3);
        ASSERT_TRUE(lu3) << failure_of(lu3);
        const CMat l = cmat(output(lu3, 0)), u = cmat(output(lu3, 1)), p = cmat(output(lu3, 2));
        EXPECT_LT(relative_difference(l * u, p * am), kTolerance);
        auto lu2 = call("lu", {a}, 2);
        EXPECT_LT(relative_difference(cmat(output(lu2, 0)) * cmat(output(lu2, 1)), am), kTolerance);
        // [Q, R] = qr(A): Q R = A with Q unitary; [Q, R, P]: Q R = A P.
        auto qr2 = call("qr", {a}, 2);
        ASSERT_TRUE(qr2) << failure_of(qr2);
        const CMat q = cmat(output(qr2, 0));
        EXPECT_LT(relative_difference(q * cmat(output(qr2, 1)), am), kTolerance);
        EXPECT_LT(relative_difference(adjoint(q) * q, identity(c.rows)), kTolerance);
        auto qr3 = call("qr", {a}, 3);
        EXPECT_LT(relative_difference(cmat(output(qr3, 0)) * cmat(output(qr3, 1)), am * cmat(output(qr3, 2))),
                  kTolerance);
        auto econ = call("qr", {a, Value(0.0)}, 2);
        EXPECT_LT(relative_difference(cmat(output(econ, 0)) * cmat(output(econ, 1)), am), kTolerance);
        // [U, S, V]: U S V^H = A, singular values descending, full and economy sizes.
        for (const char* size : {"full", "econ"}) {
            auto svd = call("svd", {a, chars(size)}, 3);
            ASSERT_TRUE(svd) << failure_of(svd);
            const CMat su = cmat(output(svd, 0)), ss = cmat(output(svd, 1)), sv = cmat(output(svd, 2));
            EXPECT_LT(relative_difference(su * ss * adjoint(sv), am), kTolerance) << size;
            EXPECT_LT(relative_difference(adjoint(sv) * sv, identity(c.cols)), kTolerance) << size;
            for (uint64_t i = 1; i < std::min(ss.rows, ss.cols); ++i)
                EXPECT_GE(ss.data[(i - 1) * (ss.rows + 1)].real(), ss.data[i * (ss.rows + 1)].real());
        }
    }
}

TEST(FactorReconstruction, CholAndEig) {
    unsigned seed = 100;
    for (const Case& c : kCases) {
        if (c.rows != c.cols) continue;
        SCOPED_TRACE(label(c));
        const Value a = matrix_of(c, seed += 2);
        const CMat am = cmat(a);
        // chol of A^H A + s n I: R^H R rebuilds it, and the lower form is R^H.
        CMat spd = adjoint(am) * am;
        const double shift = c.scale * c.scale * static_cast<double>(c.rows);
        for (uint64_t i = 0; i < c.rows; ++i) spd.data[i * (c.rows + 1)] += shift;
        // Scaled by 1e-13 the product is near 1e-26: the matrix itself is scaled instead.
        if (c.scale < 1) spd = scaled(std::move(spd), 1 / c.scale);
        const Value b = from_cmat(spd, c.complex);
        auto r = call("chol", {b}, 2);
        ASSERT_TRUE(r) << failure_of(r);
        EXPECT_EQ(output(r, 1), Value(0.0));
        const CMat rm = cmat(output(r, 0));
        EXPECT_LT(relative_difference(adjoint(rm) * rm, spd), kTolerance);
        auto lower = call("chol", {b, chars("lower")});
        ASSERT_TRUE(lower);
        EXPECT_LT(relative_difference(cmat(*lower), adjoint(rm)), 1e-15);
        // eig: A V = V D; at the small scale the eigenvalues of a general real matrix would come
        // back with their imaginary parts under 1e-12 dropped, so the symmetric part is taken there.
        Value e = a;
        if (c.scale < 1) e = from_cmat(scaled(cmat(a) * adjoint(cmat(a)), 1 / c.scale * 1e-13), false);
        const CMat em = cmat(e);
        auto vd = call("eig", {e}, 3);
        ASSERT_TRUE(vd) << failure_of(vd);
        const CMat v = cmat(output(vd, 0)), d = cmat(output(vd, 1)), w = cmat(output(vd, 2));
        EXPECT_LT(relative_difference(em * v, v * d), kTolerance);
        // Left eigenvectors: W^H A = D W^H.
        EXPECT_LT(relative_difference(adjoint(w) * em, d * adjoint(w)), 1e-10);
    }
}

}  // namespace
}  // namespace marvex_runtime::testing
