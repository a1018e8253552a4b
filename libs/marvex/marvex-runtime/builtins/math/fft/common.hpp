// What the Fourier-transform builtins share: the transform along one dimension and its passes, the
// readers of their inputs, lengths, size vectors and symmetry flags, the device downloads, the error
// wrappers, the result type, and the shift plan of fftshift and ifftshift.
#pragma once

#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_builtins {
class AccelProvider;
struct HostTensor;
}  // namespace marvex_builtins

namespace marvex_runtime::builtins::math::fft {

using Complex = std::complex<double>;
using Length = std::optional<uint64_t>;

template <class T>
using Fallible = qv::Result<T, RuntimeError>;

// The elements a transform reads: real or complex data over a shape. Real data are read as x + 0i
// while the first pass copies them, so they are never widened on their own.
struct FftInput {
    marvex_builtins::CowVec<double> real;
    marvex_builtins::CowVec<Complex> values;
    Shape shape;
    bool complex = true;

    static FftInput of(Tensor t);
    static FftInput of(ComplexTensor t);
};

// --- Conversions and downloads. Errors name the builtin and carry no identifier.

// Numbers, logicals and real or complex arrays as complex data (real elements read as x + 0i);
// "<name>: unsupported input type ..." otherwise.
Fallible<FftInput> value_to_complex_tensor(Value v, std::string_view name);
// The input as complex data (real elements widened to x + 0i).
Fallible<ComplexTensor> tensor_to_complex_tensor(FftInput in, std::string_view name);
// Interleaved (re, im) data of even length, or real data.
Fallible<FftInput> host_tensor_to_complex_tensor(marvex_builtins::HostTensor host, std::string_view name);
// The real parts as a Tensor (never collapsed to a number).
Fallible<Value> complex_tensor_real_part(ComplexTensor t, std::string_view name);
// Through the provider of the handle's device, else the current one; the buffer is not freed.
Fallible<FftInput> download_complex_tensor(const GpuTensorHandle& h, std::string_view name);
// Through the given provider; the buffer is freed after a successful download when asked.
Fallible<FftInput> download_provider_result(marvex_builtins::AccelProvider& p, const GpuTensorHandle& h,
                                            std::string_view name, bool free_after);
// Frees a provider's intermediate buffer unless it is one of the buffers that must stay.
void free_unless(marvex_builtins::AccelProvider& p, const GpuTensorHandle& h, uint64_t keep_a, uint64_t keep_b);

// --- Argument readers.

// An empty numeric array gives the default (absent) length.
Fallible<Length> parse_length_argument(const Value& v, std::string_view name);
Fallible<uint64_t> length_from_scalar(double x, std::string_view name);
Fallible<std::pair<Length, Length>> parse_size_pair(std::span<const double> values, std::string_view name);
// Absent for a value that is no text; true for "symmetric", false for "nonsymmetric".
Fallible<std::optional<bool>> parse_symflag(const Value& v, std::string_view name);
// The flag rules of the inverse transforms that take a final flag: the symmetry choice (absent: no
// flag) and the arguments before it. `detail` builds the builtin's flag-usage error from a detail,
// `wrap` its "symflag parse failed" error from the reader's error.
struct SymflagSplit {
    std::optional<bool> symmetric;
    std::span<const Value> rest;
};
struct SymflagErrors {
    RuntimeError (*detail)(std::string detail);
    RuntimeError (*wrap)(RuntimeError cause);
};
Fallible<SymflagSplit> split_final_symflag(std::span<const Value> optional, std::string_view name,
                                           const SymflagErrors& errors);
// A DIM argument of fft and ifft: its reader's text, "received ..." for a value that is no number.
Fallible<uint64_t> parse_transform_dimension(const Value& v, std::string_view name,
                                             RuntimeError (*fail)(std::string detail));

// --- Transforms.

// The one-dimensional transform of every lane along DIM (1-based; absent: the first extent other
// than 1), zero-padded or truncated to N; the inverse scaled by 1/N.
Fallible<ComplexTensor> fft_along_dimension(FftInput in, Length n, Length dim, bool inverse, std::string_view name);
// Along dimension 1 with the first length, then dimension 2 with the second.
Fallible<ComplexTensor> fft2_passes(FftInput in, Length m, Length n, bool inverse, std::string_view name);
// Along dimensions 1, 2, ... : one pass per size entry, or per dimension of the input when absent.
Fallible<ComplexTensor> fftn_passes(FftInput in, const std::optional<std::vector<uint64_t>>& sizes, bool inverse,
                                    std::string_view name);
// The one-dimensional host transforms of fft and ifft, with their internal-error rows.
Fallible<ComplexTensor> fft_host(FftInput in, Length n, Length dim);
Fallible<ComplexTensor> ifft_host(FftInput in, Length n, Length dim);

// One element: Complex; otherwise the ComplexTensor.
Value complex_output(ComplexTensor t);

// --- fft2, ifft2, fftn and ifftn: one builtin of a twin pair, its error table and direction.

struct TwinTexts {
    std::string_view name;
    std::span<const ErrorRow> rows;
    // Rows of the table: argument count, length (fftn: SIZE), size vector (fft2 only), input, internal.
    size_t arg_count, invalid_length, size_vector, invalid_input, internal;
    bool inverse;
};
// X with the length arguments left after any flag; `symmetric` set keeps the real part.
BuiltinResult transform2_builtin(const TwinTexts& t, Value x, std::span<const Value> lengths, bool symmetric);
BuiltinResult transformn_builtin(const TwinTexts& t, Value x, std::span<const Value> sizes, bool symmetric);
// A SIZE argument of fftn and ifftn: one transform length per dimension.
Fallible<std::vector<uint64_t>> parse_size_vector(const Value& v, std::string_view name);

// --- Errors.

// "<name>: <text>", naming the builtin, without identifier.
RuntimeError named_error(std::string_view name, std::string_view text);
// Lengths, sizes and flags count a complex scalar as real within this imaginary magnitude.
inline constexpr double kRealTolerance = 2.220446049250313e-16;

// The row's message, ": " and the context; the builtin, the inner error as source, the row's identifier.
RuntimeError error_with_context(std::string_view builtin, const ErrorRow& row, std::string_view context,
                                RuntimeError inner);

inline constexpr ErrorRow kFftInternal{.code = "MX.FFT.INTERNAL",
                                       .condition = "FFT execution or tensor shaping fails.",
                                       .message = "fft: internal error",
                                       .identifier = "Marvex:fft:Internal"};
inline constexpr ErrorRow kIfftInternal{.code = "MX.IFFT.INTERNAL",
                                        .condition = "IFFT execution or tensor shaping fails.",
                                        .message = "ifft: internal error",
                                        .identifier = "Marvex:ifft:Internal"};

// --- Result types (minimum rank 1 and 2).

Type fft_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx);
Type fft2_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx);

// --- fftshift and ifftshift.

struct ShiftTexts {
    const BuiltinErrors& errors;
    // Rows of the table: argument count, dimensions, input, unsupported input, internal.
    size_t arg_count, invalid_dims, invalid_input, unsupported, internal;
    bool inverse;
};
BuiltinResult shift_builtin(const ShiftTexts& texts, BuiltinArgs args);
Type shift_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx);

// The selected dimensions, 0-based, first appearances in order; every dimension when `dim` is null.
Fallible<std::vector<uint64_t>> parse_dimension_selector(std::string_view name, uint64_t ndims, const Value* dim);

struct ShiftPlan {
    Shape shape;
    std::vector<uint64_t> shifts;
    std::vector<int64_t> provider_shifts;
};
ShiftPlan build_shift_plan(const Shape& shape, std::span<const uint64_t> dims, bool inverse);

}  // namespace marvex_runtime::builtins::math::fft
