/*
 * Builds seeded random matrices for solver tests and measures how well a solution fits its system.
 * The residual first turns each operand into a complex column-major matrix, so that one triple
 * loop serves real and complex operands and scalars alike.
 */
#include "marvex/marvex-runtime/builtins/common/linalg_test_support.hpp"

#include <cmath>
#include <complex>
#include <limits>
#include <random>

namespace marvex_runtime::testing {

namespace {

using Complex = std::complex<double>;

struct Matrix {
    std::vector<Complex> data;
    uint64_t rows = 0, cols = 0;
};

Matrix matrix_of(const Value& v) {
    if (v.is<double>()) return {{Complex(v.as<double>())}, 1, 1};
    if (v.is<Complex>()) return {{v.as<Complex>()}, 1, 1};
    const auto dims = [](const Shape& s) {
        // Missing dimensions count as 1, so the shape {5} reads as 5 by 1.
        return std::pair<uint64_t, uint64_t>(s.empty() ? 1 : s[0], s.size() < 2 ? 1 : s[1]);
    };
    if (v.is<Tensor>()) {
        const auto [r, c] = dims(v.as<Tensor>().shape);
        return {{v.as<Tensor>().data.begin(), v.as<Tensor>().data.end()}, r, c};
    }
    if (v.is<ComplexTensor>()) {
        const auto [r, c] = dims(v.as<ComplexTensor>().shape);
        return {{v.as<ComplexTensor>().data.begin(), v.as<ComplexTensor>().data.end()}, r, c};
    }
    return {};
}

double frobenius(const std::vector<Complex>& x) {
    double s = 0;
    // std::norm is the squared magnitude, so 3+4i adds 25 and the root is taken once at the end.
    for (Complex z : x) s += std::norm(z);
    return std::sqrt(s);
}

}  // namespace

Value random_matrix_value(uint64_t rows, uint64_t cols, unsigned seed, bool complex) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    if (!complex) {
        std::vector<double> data(rows * cols);
        for (double& x : data) x = u(rng);
        return Value(make_tensor(std::move(data), {rows, cols}).value());
    }
    std::vector<Complex> data(rows * cols);
    for (Complex& z : data) z = Complex(u(rng), u(rng));
    return Value(marvex_builtins::make_complex_tensor(std::move(data), {rows, cols}).value());
}

double relative_residual(const Value& a, const Value& x, const Value& b) {
    const Matrix ma = matrix_of(a), mx = matrix_of(x), mb = matrix_of(b);
    if (ma.cols != mx.rows || ma.rows != mb.rows || mx.cols != mb.cols) return std::numeric_limits<double>::quiet_NaN();
    std::vector<Complex> r = mb.data;
    for (uint64_t j = 0; j < mx.cols; ++j) {
        for (uint64_t p = 0; p < ma.cols; ++p) {
            const Complex s = mx.data[p + j * mx.rows];
            // Takes column p of A, scaled by element (p, j) of X, off column j; after the last p,
            // r holds B - A X.
            for (uint64_t i = 0; i < ma.rows; ++i) r[i + j * ma.rows] -= ma.data[i + p * ma.rows] * s;
        }
    }
    // When A or X is all zero this divides by 0: NaN if B is zero too, infinity otherwise.
    return frobenius(r) / (frobenius(ma.data) * frobenius(mx.data));
}

}  // namespace marvex_runtime::testing
