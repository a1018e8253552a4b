/*
 * Gives the interpolation tests unwrapped results, repeatable sample data and a reference spline.
 * The reference solves for the second derivatives at the breaks in a full matrix, then turns them
 * into cubic coefficients laid out as the production builder lays them out, so the two can be
 * compared entry by entry.
 */
#include "marvex/marvex-runtime/builtins/math/interpolation/interpolation_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace marvex_runtime::testing {

// A failed result is recorded as a non-fatal failure and becomes a default Value, so the calling
// test runs on.
Value ok(const BuiltinResult& r) {
    EXPECT_TRUE(r) << r.error().message;
    return r ? *r : Value();
}

Value row(std::vector<double> data) {
    // Taken before the move, which leaves data without its elements.
    const uint64_t n = data.size();
    return Value(*make_tensor(std::move(data), {1, n}));
}

std::vector<double> numbers(const Value& v) {
    if (v.is<double>()) return {v.as<double>()};
    if (v.is<Tensor>()) return v.as<Tensor>().data.vec();
    ADD_FAILURE() << "not numeric: " << v.fmt_debug();
    return {};
}

std::vector<double> random_breaks(uint64_t n, uint64_t seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> gap(0.01, 2.0);
    std::vector<double> x(n);
    // Starts in [-0.99, 1.0). Gaps of at least 0.01 then keep the breaks strictly increasing, as
    // validate_breaks demands.
    double at = gap(gen) - 1.0;
    for (double& v : x) {
        v = at;
        at += gap(gen);
    }
    return x;
}

std::vector<double> random_values(uint64_t n, uint64_t seed) {
    // For the same argument this generator is seeded differently from the one in random_breaks.
    std::mt19937_64 gen(seed * 7919 + 1);
    std::uniform_real_distribution<double> value(-5.0, 5.0);
    std::vector<double> y(n);
    for (double& v : y) v = value(gen);
    return y;
}

std::vector<double> dense_spline_coefficients(const std::vector<double>& x, const std::vector<double>& y) {
    const size_t n = x.size();
    std::vector<double> h(n - 1);
    for (size_t i = 0; i + 1 < n; ++i) h[i] = x[i + 1] - x[i];
    std::vector<std::vector<double>> a(n, std::vector<double>(n, 0.0));
    std::vector<double> r(n, 0.0), m(n, 0.0);
    // Not-a-knot end condition: (m1 - m0) / h0 = (m2 - m1) / h1, multiplied out, with a zero
    // right-hand side.
    a[0][0] = -h[1];
    a[0][1] = h[0] + h[1];
    a[0][2] = -h[0];
    for (size_t j = 1; j + 1 < n; ++j) {
        a[j][j - 1] = h[j - 1];
        a[j][j] = 2.0 * (h[j - 1] + h[j]);
        a[j][j + 1] = h[j];
        r[j] = 6.0 * ((y[j + 1] - y[j]) / h[j] - (y[j] - y[j - 1]) / h[j - 1]);
    }
    a[n - 1][n - 3] = -h[n - 2];
    a[n - 1][n - 2] = h[n - 3] + h[n - 2];
    a[n - 1][n - 1] = -h[n - 3];
    for (size_t j = 0; j < n; ++j) {
        // A tie keeps the upper row, the same choice factor_spline_system makes.
        size_t k = j;
        for (size_t i = j + 1; i < n; ++i)
            if (std::abs(a[i][j]) > std::abs(a[k][j])) k = i;
        std::swap(a[j], a[k]);
        std::swap(r[j], r[k]);
        for (size_t i = j + 1; i < n; ++i) {
            const double f = a[i][j] / a[j][j];
            a[i][j] = 0.0;
            for (size_t l = j + 1; l < n; ++l) a[i][l] -= f * a[j][l];
            r[i] -= f * r[j];
        }
    }
    for (size_t i = n; i-- > 0;) {
        double sum = 0.0;
        for (size_t k = i + 1; k < n; ++k) sum += a[i][k] * m[k];
        m[i] = (r[i] - sum) / a[i][i];
    }
    const size_t pieces = n - 1;
    std::vector<double> c(pieces * 4);
    for (size_t p = 0; p < pieces; ++p) {
        const double w = x[p + 1] - x[p];
        c[p] = (m[p + 1] - m[p]) / (w * 6.0);
        c[p + pieces] = m[p] * 0.5;
        c[p + 2 * pieces] = (y[p + 1] - y[p]) / w - (2.0 * m[p] + m[p + 1]) * w / 6.0;
        c[p + 3 * pieces] = y[p];
    }
    return c;
}

}  // namespace marvex_runtime::testing
