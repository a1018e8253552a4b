#include "marvex/marvex-runtime/builtins/common/linalg/svd_solve.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace marvex_runtime::builtins::common::linalg {

namespace {

namespace dl = dense_linalg;
using Complex = std::complex<double>;

constexpr double kEps = 0x1p-52;

bool finite(double x) { return std::isfinite(x); }
bool finite(Complex z) { return std::isfinite(z.real()) && std::isfinite(z.imag()); }

template <class T>
bool all_finite(dl::MatrixView<T> v) {
    for (uint64_t j = 0; j < v.cols; ++j) {
        // Both strides are applied, so the elements of a view need not lie next to each other.
        const T* col = v.data + j * v.col_stride;
        for (uint64_t i = 0; i < v.rows; ++i) {
            if (!finite(col[i * v.row_stride])) return false;
        }
    }
    return true;
}

template <class T>
std::vector<T> filled(uint64_t n, T x) {
    std::vector<T> out;
    out.reserve(n);
    out.insert(out.end(), n, x);
    return out;
}

template <class T>
qv::Result<SvdSolution<T>, std::string> solve(dl::MatrixView<T> a, dl::MatrixView<T> b) {
    const uint64_t m = a.rows, n = a.cols, k = b.cols;
    if (b.rows != m) return qv::fail(std::string("the right-hand side has another number of rows"));
    // A 0x3 matrix with two right-hand sides gives six zeros. The singular values are present but
    // empty, unlike the absent ones of the non-finite case.
    if (m == 0 || n == 0) return SvdSolution<T>{filled(n * k, T{}), std::vector<double>()};
    if (!all_finite(a) || !all_finite(b)) {
        return SvdSolution<T>{filled(n * k, T(std::numeric_limits<double>::quiet_NaN())), std::nullopt};
    }
    // X has no elements here, but callers still get A's singular values.
    if (k == 0) {
        auto s = dl::singular_values(a);
        if (!s) return qv::fail(std::move(s).error());
        return SvdSolution<T>{{}, std::move(s).value()};
    }
    const auto threshold = [m, n](std::span<const double> s) { return division_cutoff(m, n, s); };
    auto solved = dl::least_squares(a, b, threshold, static_cast<double>(std::max(m, n)) * kEps);
    if (!solved) return qv::fail(std::move(solved).error());
    return SvdSolution<T>{std::move(solved->x), std::move(solved->s)};
}

}  // namespace

double division_cutoff(uint64_t m, uint64_t n, std::span<const double> s) {
    double largest = 0;
    for (double x : s) {
        // A comparison with NaN is false, so NaN entries are passed over.
        if (std::fabs(x) > largest) largest = std::fabs(x);
    }
    // For a 3x2 matrix, a largest value of 10 gives 30 * 2^-52, and 0.5 is raised to 1 and gives 3
    // * 2^-52.
    return (static_cast<double>(std::max(m, n)) * kEps) * std::max(largest, 1.0);
}

qv::Result<SvdSolution<double>, std::string> svd_solve(dl::MatrixView<double> a, dl::MatrixView<double> b) {
    return solve(a, b);
}
qv::Result<SvdSolution<Complex>, std::string> svd_solve(dl::MatrixView<Complex> a, dl::MatrixView<Complex> b) {
    return solve(a, b);
}

}  // namespace marvex_runtime::builtins::common::linalg
