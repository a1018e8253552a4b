// What the factorisation builtins share: host operands as complex working matrices, results turned
// back into real or complex arrays, option words, output lists, and the host kernels of lu, qr, chol,
// eig and svd (compiled once, in this family's shared file).
#pragma once

#include <complex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::math::linalg::factor {

using Complex = std::complex<double>;
using marvex_builtins::AccelProvider;

// A column-major rows-by-cols complex matrix.
struct CMatrix {
    uint64_t rows = 0;
    uint64_t cols = 0;
    std::vector<Complex> data;
};

// A builtin's error table and the texts of its input conversion.
struct FactorErrors {
    const BuiltinErrors& table;
    std::string_view invalid_input;     // identifier
    std::string_view invalid_argument;  // identifier
    std::string_view internal;          // identifier
    std::string_view text_input;        // message for text values; empty: as unsupported
    std::string_view unsupported_tail;  // after "<name>: unsupported input type {}"
    bool complex_scalar = true;         // a Complex scalar is a 1-by-1 matrix (else unsupported)

    RuntimeError input(std::string m) const { return table.message(std::move(m), invalid_input); }
    RuntimeError argument(std::string m) const { return table.message(std::move(m), invalid_argument); }
    RuntimeError internal_error(std::string m) const { return table.message(std::move(m), internal); }
};

// The host operand (a device array downloaded first) as a complex working matrix: at most two
// dimensions, [] as 1-by-1 and [k] as k-by-1.
qv::Result<CMatrix, RuntimeError> factor_matrix(const FactorErrors& e, Value v);

// A result matrix: complex when some imaginary part exceeds 1e-12 in magnitude (a NaN one counts
// when `nan_is_complex`), else real. Never collapsed.
BuiltinResult matrix_value(const FactorErrors& e, const CMatrix& m, bool nan_is_complex = false);
BuiltinResult real_value(const FactorErrors& e, std::vector<double> data, uint64_t rows, uint64_t cols);

// The 2-D shape rule ([] 1-by-1, [k] k-by-1, "<name>: input must be 2-D" beyond two entries), the
// unsupported-type error, and a complex result matrix.
qv::Result<std::pair<uint64_t, uint64_t>, RuntimeError> dims_2d(const FactorErrors& e, const Shape& shape);
RuntimeError unsupported(const FactorErrors& e, const Value& v);
BuiltinResult complex_value(const FactorErrors& e, std::vector<Complex> data, uint64_t rows, uint64_t cols);

// The option as trimmed, ASCII-lowered text; none when it has no text form.
std::optional<std::string> option_word(const Value& v);
// The values as an output list.
// Device factors as values, in order.
std::vector<Value> values_of_handles(std::initializer_list<GpuTensorHandle> handles);
BuiltinResult output_list(const FactorErrors& e, std::vector<Value> values);

// Type resolvers of the one-output forms: qr's R, eig's eigenvalue column, svd's singular values.
marvex_builtins::Type qr_type_resolver(std::span<const marvex_builtins::Type> args,
                                       const marvex_builtins::ResolverContext& ctx);
marvex_builtins::Type eig_type_resolver(std::span<const marvex_builtins::Type> args,
                                        const marvex_builtins::ResolverContext& ctx);
marvex_builtins::Type svd_result_type(std::span<const marvex_builtins::Type> args,
                                      const marvex_builtins::ResolverContext& ctx);

// lu: [combined, L, U, P, pivot column]; `permuted_lower` gives P^T L as L (the two-output form).
qv::Result<std::vector<Value>, RuntimeError> lu_evaluate(const FactorErrors& e, CMatrix a, bool permuted_lower);

// qr: [Q, R, P, pivot column]; without `pivot` the columns keep their order.
qv::Result<std::vector<Value>, RuntimeError> qr_evaluate(const FactorErrors& e, CMatrix a, bool economy, bool pivot);

// chol: the factor (upper R, or lower R^H) and the failure index p (0 when positive definite).
struct CholResult {
    Value factor;
    uint64_t p = 0;
};
qv::Result<CholResult, RuntimeError> chol_evaluate(const FactorErrors& e, CMatrix a, bool lower);

// eig: [d, D (or d when `vector`), V, W (when `left`)].
qv::Result<std::vector<Value>, RuntimeError> eig_evaluate(const FactorErrors& e, CMatrix a, bool vector, bool left);

// svd of a real or complex matrix: [s column, S, U, V]; without `vectors` the column alone.
qv::Result<std::vector<Value>, RuntimeError> svd_evaluate(const FactorErrors& e, Value a, bool economy, bool vector,
                                                          bool vectors);

}  // namespace marvex_runtime::builtins::math::linalg::factor
