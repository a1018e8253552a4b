// What the solver builtins share: host operands as real or complex matrices, the 2-D shape check,
// the tolerance argument and default tolerance of pinv and rank, scalar results handed back to the
// device, and the host kernels of det, inv, norm, cond, rcond, pinv and rank (real and complex twins
// compiled once, in this family's shared files).
#pragma once

#include <complex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::math::linalg::solve {

using Complex = std::complex<double>;
using HostMatrix = std::variant<Tensor, ComplexTensor>;
using marvex_builtins::CondNorm;
using marvex_builtins::NormOrder;

// A builtin's error table and the identifiers of its rows.
struct SolveErrors {
    const BuiltinErrors& table;
    std::optional<std::string_view> invalid_input;
    std::optional<std::string_view> invalid_argument = {};

    RuntimeError input(std::string message) const { return table.message(std::move(message), invalid_input); }
    RuntimeError argument(std::string message) const { return table.message(std::move(message), invalid_argument); }
};

// A complex number as a 1-by-1 complex matrix, a complex array as it is, any other value through
// value_into_tensor ("<name>: unsupported input type ..." as an InvalidInput error).
qv::Result<HostMatrix, RuntimeError> host_matrix(const SolveErrors& e, Value v);

// Rows and columns of a vector or 2-D matrix: [] is 1-by-1, [n] n-by-1, later extents must be 1;
// "<name>: inputs must be 2-D matrices or vectors" otherwise.
qv::Result<std::pair<uint64_t, uint64_t>, std::string> matrix_dims_2d(std::string_view name, const Shape& shape);

// The tolerance argument of pinv and rank (the arguments after A): absent, or finite and >= 0.
qv::Result<std::optional<double>, std::string> optional_tolerance(std::string_view name, std::span<const Value> rest);
// max(rows, cols) times the spacing of doubles at the largest |s| (NaN skipped; Inf at Inf).
double default_svd_tolerance(std::span<const double> s, uint64_t rows, uint64_t cols);

// x as a 1-by-1 device array when a provider is given and takes the upload, else the number.
Value device_scalar(marvex_builtins::AccelProvider* provider, double x);

// det: the order of a square matrix's shape (two entries, or [] and [1]); the determinant by LU with
// partial pivoting (0-by-0: 1; one element: itself).
qv::Result<uint64_t, RuntimeError> det_order(const SolveErrors& e, const Shape& shape);
qv::Result<double, RuntimeError> det_real(const SolveErrors& e, const Tensor& a);
qv::Result<Complex, RuntimeError> det_complex(const SolveErrors& e, const ComplexTensor& a);
// The provider's factors: the product of U's first n diagonal entries, the sign of the pivot
// permutation (one-based rows).
qv::Result<double, std::string> det_diagonal_product_real(const Tensor& u, uint64_t n);
qv::Result<Complex, std::string> det_diagonal_product_complex(const ComplexTensor& u, uint64_t n);
qv::Result<double, std::string> det_pivot_sign(std::span<const double> pivots, uint64_t n);

// inv: the inverse with the input's shape (closed-form cofactors up to order 4, LU above); one
// element as a number (complex: a complex number).
qv::Result<Tensor, RuntimeError> inv_real(const SolveErrors& e, const Tensor& a);
BuiltinResult inv_complex(const SolveErrors& e, const ComplexTensor& a);

// The inverse of an n-by-n column-major matrix; none when it is exactly singular (a zero
// determinant up to order 4, a zero pivot above).
std::optional<std::vector<double>> invert(const double* a, uint64_t n);
std::optional<std::vector<Complex>> invert(const Complex* a, uint64_t n);

// norm, cond, rcond and rank of a host matrix.
qv::Result<double, RuntimeError> norm_of(const SolveErrors& e, const HostMatrix& a, NormOrder order, double p);
qv::Result<double, RuntimeError> cond_of(const SolveErrors& e, const HostMatrix& a, CondNorm norm);
qv::Result<double, RuntimeError> rcond_of(const SolveErrors& e, const HostMatrix& a);
qv::Result<double, RuntimeError> rank_of(const SolveErrors& e, const HostMatrix& a, std::optional<double> tolerance);

// pinv: the cols-by-rows pseudo-inverse.
qv::Result<Tensor, RuntimeError> pinv_real(const SolveErrors& e, const Tensor& a, std::optional<double> tolerance);
qv::Result<ComplexTensor, RuntimeError> pinv_complex(const SolveErrors& e, const ComplexTensor& a,
                                                     std::optional<double> tolerance);

}  // namespace marvex_runtime::builtins::math::linalg::solve
