// What the reductions share: their option vocabulary and readers, the type resolvers, axis
// resolution, the host kernels (on the axis-reduction frame), the input profile, and the output
// classes with the placement of results for "native" and 'like'.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::math::reduction {

using marvex_builtins::ArgToken;
using marvex_builtins::Dims;
using marvex_builtins::ResolverContext;
using marvex_builtins::make_complex_tensor;
using marvex_builtins::SymbolicShape;

// The byte is the code passed to provider hooks that take a NaN mode.
enum class ReductionNaNMode : uint8_t { Include = 0, Omit = 1 };

struct ReductionDimSpec {
    enum class Kind : uint8_t { Default, Dim, List, All };
    Kind kind = Kind::Default;
    std::vector<uint64_t> dims;  // 1-based: one entry for Dim, the list as written for List

    static ReductionDimSpec one(uint64_t d) { return {Kind::Dim, {d}}; }
    bool is_default() const { return kind == Kind::Default; }
};

struct ReductionOutputClass {
    enum class Kind : uint8_t { Default, Native, Like };
    Kind kind = Kind::Default;
    std::optional<Value> prototype;  // Like
};

struct ReductionOptions {
    ReductionDimSpec dims;
    ReductionNaNMode nan = ReductionNaNMode::Include;
    ReductionOutputClass output;
    bool omit() const { return nan == ReductionNaNMode::Omit; }
};

// --- The inputs of the signature forms of sum, mean and prod.
namespace docs {
inline constexpr ParamDoc kA{.name = "A", .description = "Input array.", .kind = ParamKind::Any};
inline constexpr ParamDoc kDim{.default_value = "[]",
                               .name = "dim",
                               .description = "Dimension selector or vector of dimensions.",
                               .kind = ParamKind::Number};
inline constexpr ParamDoc kAll{
    .default_value = "\"all\"", .name = "all", .description = "Reduce across all dimensions.", .kind = ParamKind::Text};
inline constexpr ParamDoc kNanflag{.default_value = "\"includenan\"",
                                   .name = "nanflag",
                                   .description = "NaN handling mode: \"includenan\" or \"omitnan\".",
                                   .kind = ParamKind::Text};
inline constexpr ParamDoc kOuttype{
    .default_value = "\"double\"",
    .name = "outtype",
    .description = "Output class specifier: \"double\", \"default\", \"native\", or \"like\".",
    .kind = ParamKind::Text};
inline constexpr ParamDoc kLike{
    .default_value = "\"like\"", .name = "like", .description = "Prototype keyword.", .kind = ParamKind::Text};
inline constexpr ParamDoc kPrototype{
    .name = "prototype", .description = "Prototype value controlling output class/device.", .kind = ParamKind::Prototype};

inline constexpr ParamDoc kAxes{.default_value = "[]",
                                .name = "axes",
                                .description = "Dimension selector, vector of dimensions, or \"all\".",
                                .kind = ParamKind::Number};

inline constexpr ParamDoc kInA[] = {kA};
inline constexpr ParamDoc kInDim[] = {kA, kDim};
inline constexpr ParamDoc kInAll[] = {kA, kAll};
inline constexpr ParamDoc kInNan[] = {kA, kNanflag};
inline constexpr ParamDoc kInOut[] = {kA, kOuttype};
inline constexpr ParamDoc kInDimNan[] = {kA, kDim, kNanflag};
inline constexpr ParamDoc kInNanDim[] = {kA, kNanflag, kDim};
inline constexpr ParamDoc kInLike[] = {kA, kLike, kPrototype};
// Precisions F32 and F64, and the settings every reduction's GPU spec carries.
inline constexpr uint8_t kPrecisions[] = {0, 1};
inline constexpr GpuOpSpec gpu_spec(std::string_view name, std::span<const marvex_builtins::ProviderHook> hooks,
                                    std::string_view notes) {
    return {.op_kind = {.tag = GpuOpKindTag::Reduction, .reduction_size = 256, .reduction_size_u32 = 256},
            .name = name,
            .precisions = kPrecisions,
            .hooks = hooks,
            .notes = notes,
            .marks = {0, 1, 0, 0, 1}};
}
}  // namespace docs

// "expected at least 1 args, got 0": no builtin name, no identifier.
RuntimeError no_input_error();

// --- Type resolvers and shape functions.
Type reduction_result_type(std::span<const Type> args, const ResolverContext& ctx);
Type logical_reduction_result_type(std::span<const Type> args, const ResolverContext& ctx);
Type nnz_result_type(std::span<const Type> args, const ResolverContext& ctx);
SymbolicShape reduction_result_shape(const Type& first, size_t arg_count, std::span<const ArgToken> tokens);
Dims reduced_symbolic_shape(const Dims& dims);

// Empty, [1] or [1, 1].
bool scalar_shaped(std::span<const uint64_t> shape);
// 1 for a scalar-shaped shape, else the first extent that is not 1 (1-based), else 1.
uint64_t default_reduction_dim(std::span<const uint64_t> shape);
// Values rounded to the class (single; uint8 and uint16 half away from zero, clamped; NaN kept).
Tensor apply_tensor_dtype(Tensor t, NumericDType cls);

// --- A reduction's texts: its error table, the rows, and the prefix its details carry ("sum: ",
// or "" for prod). `module` is the logging target of device fallbacks.
struct ReductionText {
    const BuiltinErrors& errors;
    std::string_view prefix;
    size_t invalid_argument;
    size_t invalid_input;
    size_t internal;
    // The prefix and the detail alone, with the row's identifier (std, var); else after the row's message.
    bool bare = false;

    RuntimeError argument(std::string_view detail) const;
    RuntimeError input(std::string_view detail) const;
    RuntimeError internal_error(std::string_view detail) const;
};

using OptionsResult = qv::Result<ReductionOptions, RuntimeError>;

// A dimension argument that is no keyword: sets o.dims or fails; `given` is the parser's flag.
using DimArgReader = qv::Status<RuntimeError> (*)(const Value& arg, ReductionOptions& o, bool& given,
                                                  const ReductionText& text);
// The keyword grammar of sum, mean and prod; other arguments go to `read_dim`.
OptionsResult parse_reduction_options(std::span<const Value> args, const ReductionText& text, DimArgReader read_dim);
// The dimension reader of sum (scalar texts unchanged) and of prod (scalar texts mapped).
qv::Status<RuntimeError> read_sum_dimension(const Value& arg, ReductionOptions& o, bool& given,
                                            const ReductionText& text);
qv::Status<RuntimeError> read_prod_dimension(const Value& arg, ReductionOptions& o, bool& given,
                                             const ReductionText& text);

// A dimension argument that is no text, as std and median read it: an array without elements is the
// default selection, a logical scalar fails with "dimension must be numeric", anything else goes
// through the dimension reader (scalar and "entries" wordings, a 0 refused). Nothing: no dimension
// selection. An empty list read fails with "dimension vector must not be empty" when
// `empty_list_fails`, else is the default selection.
qv::Result<std::optional<ReductionDimSpec>, RuntimeError> read_dimension_selection(const Value& v,
                                                                                   const ReductionText& text,
                                                                                   bool empty_list_fails);

// Sorted distinct 0-based axes; beyond the rank skipped; a 0 gives "dimension indices must be >= 1".
qv::Result<std::vector<size_t>, RuntimeError> resolve_axes(std::span<const uint64_t> shape,
                                                           const ReductionDimSpec& dims, const ReductionText& text);

// --- Host kernels. Output shape: the shape ([], [1] as [1, 1]) with every axis set to 1; no axes: a copy.
enum class Fold : uint8_t { Sum, Prod };
Tensor host_fold(const Tensor& t, std::span<const size_t> axes, Fold fold, bool omit_nan);
ComplexTensor host_sum_complex(const ComplexTensor& c, std::span<const size_t> axes, bool omit_nan);
// Means over the axes in one pass: include gives NaN for a slot holding NaN, else sum / count;
// omit divides by the non-NaN count (none: NaN); an empty slice gives NaN.
Tensor host_mean(const Tensor& t, std::span<const size_t> axes, bool omit_nan);
ComplexTensor host_mean_complex(const ComplexTensor& c, std::span<const size_t> axes, bool omit_nan);

// The sum or product of a host tensor as a value: axes resolved from o.dims, folded, Num for one element.
BuiltinResult fold_result(const Tensor& t, const ReductionOptions& o, Fold fold, const ReductionText& text);

// --- Input profile.
struct InputProfile {
    enum class Kind : uint8_t { Integer, Numeric, Complex, LogicalArray, LogicalScalar };
    Kind kind = Kind::Numeric;
    IntClass int_class = IntClass::I32;
    std::optional<NumericDType> native_class;
    bool on_device = false;
};
InputProfile input_profile(const Value& a);

// --- Output classes.
// A one-element result as Num (or Complex), else the array.
Value host_result(Tensor t);
Value host_result(ComplexTensor c);
// Rounds half away from zero and saturates into the class; NaN and infinite values fail.
qv::Result<Value, RuntimeError> integer_output(IntClass cls, double x, const ReductionText& text);
// "native" for mean and prod (no placement); `logical_scalar_to_bool` for prod.
qv::Result<Value, RuntimeError> native_output(Value v, const InputProfile& p, const ReductionText& text,
                                              bool logical_scalar_to_bool);
qv::Result<Value, RuntimeError> place_result(Value v, bool on_device, const ReductionText& text);
qv::Result<Value, RuntimeError> like_output(Value v, const Value& prototype, const ReductionText& text);
// The output-class step. "native": sum places the result where the input was; prod turns a
// logical scalar's result into a Bool; mean does neither.
enum class NativeRule : uint8_t { Sum, Mean, Prod };
qv::Result<Value, RuntimeError> apply_output_class(Value v, const ReductionOptions& o, const InputProfile& p,
                                                   const ReductionText& text, NativeRule rule);

// --- Device helpers.
using marvex_builtins::AccelProvider;
using DimHook = qv::Result<GpuTensorHandle, marvex_builtins::AccelError> (AccelProvider::*)(const GpuTensorHandle&,
                                                                                           size_t);
using WholeHook = qv::Result<GpuTensorHandle, marvex_builtins::AccelError> (AccelProvider::*)(const GpuTensorHandle&);
// `hook` along each axis in turn. Each replaced operand is released (the first only when `owned`),
// and on a failure the operand then held; the caller's input is never released.
std::optional<GpuTensorHandle> device_chain(AccelProvider& p, const GpuTensorHandle& h, std::span<const size_t> axes,
                                            DimHook hook, bool owned);
// `whole` when the axes cover every extent of a shape other than [1] and [1, 1]; else, or when it
// fails, the chain of `dim`. Nothing: the caller falls back to the host.
std::optional<GpuTensorHandle> device_fold(AccelProvider& p, const GpuTensorHandle& h, std::span<const size_t> axes,
                                           WholeHook whole, DimHook dim);
// `hook` over several 1-based dimensions at once: the reduced axes permuted to the front, flattened
// into one (an input without elements gives `fill` of empty_value), reduced, and moved back. Every
// intermediate is released; the input itself when nothing is reduced.
std::optional<GpuTensorHandle> device_over_dims(AccelProvider& p, const GpuTensorHandle& h, std::span<const uint64_t> dims,
                                                DimHook hook, double empty_value);
void release_all(AccelProvider& p, std::initializer_list<GpuTensorHandle> handles);
// Logs "{name}: provider {op} fallback triggered: {error}" at trace level.
void log_device_fallback(std::string_view target, std::string_view name, std::string_view op,
                         std::string_view error);
// The input handle as a new value (same ids, copied shape).
inline Value same_handle(const GpuTensorHandle& h) { return Value(h); }

}  // namespace marvex_runtime::builtins::math::reduction
