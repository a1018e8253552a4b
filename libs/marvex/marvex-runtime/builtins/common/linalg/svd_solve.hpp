// The least-squares solve of the divisions and of linsolve's general path: X = A \ B by A's singular
// value decomposition, singular values not above max(m, n) * 2^-52 * max(1, largest) counted as zero
// (the minimum-norm solution; singular and rank-deficient systems are no errors).
#pragma once

#include <complex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-runtime/builtins/common/dense_linalg.hpp"

namespace marvex_runtime::builtins::common::linalg {

// X (columns(A) x columns(B), column-major) and A's singular values. An A without rows or columns
// gives zeros and no singular values; a NaN or infinite element in A or B gives X all NaN and the
// singular values absent (nothing is decomposed).
template <class T>
struct SvdSolution {
    std::vector<T> x;
    std::optional<std::vector<double>> s;
};

// B must have as many rows as A; failures are the library's messages.
qv::Result<SvdSolution<double>, std::string> svd_solve(dense_linalg::MatrixView<double> a,
                                                       dense_linalg::MatrixView<double> b);
qv::Result<SvdSolution<std::complex<double>>, std::string> svd_solve(dense_linalg::MatrixView<std::complex<double>> a,
                                                                     dense_linalg::MatrixView<std::complex<double>> b);

// The cut-off for an m x n matrix with these singular values (the largest found skipping NaN).
double division_cutoff(uint64_t m, uint64_t n, std::span<const double> s);

}  // namespace marvex_runtime::builtins::common::linalg
