// The dense linear-algebra library (LAPACK through LAPACKE, BLAS through CBLAS, on OpenBLAS) for
// real and complex double matrices: singular values and decompositions, least-squares solves, LU
// factors, solves and inverses, and products. The library's headers stay inside dense_linalg.cpp.
//
// Matrices are read through views (any strides, so a transpose is read in place) and copied into
// the library's column-major buffers; results come back as column-major lists. The library accepts
// no empty matrix: callers handle empty operands themselves. Failures are plain messages.
#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/result/result.hpp"

namespace marvex_runtime::builtins::common::dense_linalg {

using Complex = std::complex<double>;

// Element (i, j) at data[i * row_stride + j * col_stride].
template <class T>
struct MatrixView {
    const T* data = nullptr;
    uint64_t rows = 0;
    uint64_t cols = 0;
    uint64_t row_stride = 1;
    uint64_t col_stride = 0;
};

// A column-major rows x cols matrix, and the transpose of one (read without copying).
template <class T>
MatrixView<T> column_major(const T* data, uint64_t rows, uint64_t cols) {
    return {data, rows, cols, 1, rows};
}
template <class T>
MatrixView<T> transposed(const T* data, uint64_t rows, uint64_t cols) {
    return {data, cols, rows, rows, 1};
}

// Given the singular values (largest first), the value at or below which they count as zero.
using Threshold = std::function<double(std::span<const double> singular_values)>;

// The min(m, n) singular values, largest first (no singular vectors are formed).
qv::Result<std::vector<double>, std::string> singular_values(MatrixView<double> a);
qv::Result<std::vector<double>, std::string> singular_values(MatrixView<Complex> a);

// A = U diag(s) V^H with k = min(m, n): U is m x k and V^H k x n (Economy), or m x m and n x n (Full).
enum class SvdVectors { Economy, Full };
template <class T>
struct Svd {
    std::vector<double> s;
    std::vector<T> u;
    std::vector<T> vt;
    uint64_t u_cols = 0;
    uint64_t vt_rows = 0;
};
qv::Result<Svd<double>, std::string> svd(MatrixView<double> a, SvdVectors vectors);
qv::Result<Svd<Complex>, std::string> svd(MatrixView<Complex> a, SvdVectors vectors);

// The minimum-norm least-squares solution X (n x k) of A X = B for an m x n A and an m x k B,
// through A's singular value decomposition: X = V diag(d) U^H B with d_i = 1/s_i where s_i is above
// the threshold and 0 elsewhere. `hint` is the relative cut-off the threshold is expected to be
// near (the decomposition is redone when it is not). Also gives the singular values.
template <class T>
struct LeastSquares {
    std::vector<T> x;
    std::vector<double> s;
};
qv::Result<LeastSquares<double>, std::string> least_squares(MatrixView<double> a, MatrixView<double> b,
                                                            const Threshold& threshold, double hint);
qv::Result<LeastSquares<Complex>, std::string> least_squares(MatrixView<Complex> a, MatrixView<Complex> b,
                                                             const Threshold& threshold, double hint);

// X = V diag(d) U^H (n x m) for an m x n A, d as in least_squares; also the singular values.
template <class T>
struct PseudoInverse {
    std::vector<T> x;
    std::vector<double> s;
};
qv::Result<PseudoInverse<double>, std::string> pseudo_inverse(MatrixView<double> a, const Threshold& threshold);
qv::Result<PseudoInverse<Complex>, std::string> pseudo_inverse(MatrixView<Complex> a, const Threshold& threshold);

// P A = L U with partial pivoting: in each column the first row at or below the diagonal whose
// entry is largest in magnitude (|re| + |im| for complex) is the pivot; a column whose candidates
// are all zero is passed without an interchange. `factors` holds L's strict lower part (unit
// diagonal implied) and U (m x n, column-major); row i was interchanged with row pivots[i] - 1.
template <class T>
struct Lu {
    std::vector<T> factors;
    std::vector<int32_t> pivots;
    uint64_t rows = 0;
    uint64_t cols = 0;
    // The one-based column of the first exactly zero pivot, 0 when there is none.
    uint64_t zero_pivot = 0;
    // Whether the rows were interchanged an odd number of times.
    bool odd_interchanges() const;
};
qv::Result<Lu<double>, std::string> lu_factor(MatrixView<double> a);
qv::Result<Lu<Complex>, std::string> lu_factor(MatrixView<Complex> a);

// B (n x k, column-major, overwritten) becomes the solution of A X = B (A^T X = B when `transpose`)
// for the factors of a square A without a zero pivot.
qv::Status<std::string> lu_solve(const Lu<double>& lu, std::span<double> b, uint64_t k, bool transpose = false);
qv::Status<std::string> lu_solve(const Lu<Complex>& lu, std::span<Complex> b, uint64_t k, bool transpose = false);

// The inverse from the factors of a square A without a zero pivot, column-major, in the factors'
// own buffer.
qv::Result<std::vector<double>, std::string> lu_inverse(Lu<double> lu);
qv::Result<std::vector<Complex>, std::string> lu_inverse(Lu<Complex> lu);

// A = Q T Q^H for a square complex A: T upper triangular (the eigenvalues on its diagonal, in the
// library's order) and Q unitary, both n x n column-major.
struct ComplexSchur {
    std::vector<Complex> t;
    std::vector<Complex> q;
    uint64_t n = 0;
};
qv::Result<ComplexSchur, std::string> complex_schur(MatrixView<Complex> a);
// The same for a real A: its real Schur form, each 2 x 2 block of a complex pair then made upper
// triangular by a unitary rotation of its two rows and columns (applied to Q as well).
qv::Result<ComplexSchur, std::string> complex_schur(MatrixView<double> a);
// The n eigenvalues of a complex n x n matrix already in upper Hessenberg form (column-major; zero
// below the subdiagonal), the diagonal of its complex Schur form, without forming the Schur vectors.
// The rows and columns are balanced by a diagonal scaling first. A matrix with a NaN or infinite
// entry is refused (the QR iteration need not end on one).
qv::Result<std::vector<Complex>, std::string> hessenberg_eigenvalues(std::span<const Complex> a, uint64_t n);

// C = op(A) op(B) (m x n) into c (column-major, leading dimension m; not read), with op the matrix
// itself, its transpose or (complex) its conjugate transpose.
enum class Op { None, Transpose, Adjoint };
void multiply(Op op_a, Op op_b, uint64_t m, uint64_t n, uint64_t k, const double* a, uint64_t lda, const double* b,
              uint64_t ldb, double* c);
void multiply(Op op_a, Op op_b, uint64_t m, uint64_t n, uint64_t k, const Complex* a, uint64_t lda, const Complex* b,
              uint64_t ldb, Complex* c);

// B = B U in place for an n x n B and an upper-triangular n x n U (both column-major; U's strict
// lower part is not read).
void multiply_upper_right(uint64_t n, const Complex* u, Complex* b);

}  // namespace marvex_runtime::builtins::common::dense_linalg
