// any: tests whether some element is nonzero (NaN counts unless omitted) along dimensions, on the host or the device.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/logical_reduction.hpp"

namespace marvex_runtime::builtins::math::reduction::any {

namespace {

// Declares the any builtin as a thin layer over truth_reduction, the same routine that serves all.
// any_builtin forwards its arguments with kTruth, which selects the Any fold, the rows for bad
// arguments and bad input, and the two provider functions. Fused execution takes another path:
// emit_any_fusion_kernel writes the shader statement, and its rule for zero and NaN is separate
// text that must be kept in step by hand. kRegistration publishes the entry point together with
// its documentation, GPU and fusion tables.
constexpr std::string_view kName = "any";

constexpr ParamDoc kOutput[] = {
    {.name = "B", .description = "Logical reduction result.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {
    {.form = "B = any(A)", .inputs = docs::kInA, .outputs = kOutput},
    {.form = "B = any(A, dim)", .inputs = docs::kInDim, .outputs = kOutput},
    {.form = "B = any(A, \"all\")", .inputs = docs::kInAll, .outputs = kOutput},
    {.form = "B = any(A, nanflag)", .inputs = docs::kInNan, .outputs = kOutput},
    {.form = "B = any(A, dim, nanflag)", .inputs = docs::kInDimNan, .outputs = kOutput},
    {.form = "B = any(A, nanflag, dim)", .inputs = docs::kInNanDim, .outputs = kOutput},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.ANY.INVALID_ARGUMENT",
     .condition = "Dimension/all/nanflag argument grammar is invalid.",
     .message = "any: invalid reduction argument specification",
     .identifier = "Marvex:any:InvalidArgument"},
    {.code = "MX.ANY.INVALID_INPUT",
     .condition = "Input type is unsupported for any reduction.",
     .message = "any: unsupported input type",
     .identifier = "Marvex:any:InvalidInput"},
    {.code = "MX.ANY.INTERNAL",
     .condition = "Reduction execution fails due to internal conversion, provider, or shape operations.",
     .message = "any: internal reduction failure",
     .identifier = "Marvex:any:Internal"},
};
// Indexes into kRows that kTruth carries to the shared code, so the first two rows must stay in
// this order.
enum Row { kInvalidArgument, kInvalidInput };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

// These strings describe the hooks, while kTruth holds the functions actually handed over; keep
// the two in agreement.
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {marvex_builtins::ProviderHookKind::Reduction, "reduce_any_dim"},
    {marvex_builtins::ProviderHookKind::Reduction, "reduce_any"},
};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Reduction, .reduction_size = 256, .reduction_size_u32 = 256},
    .name = kName,
    .precisions = docs::kPrecisions,
    .hooks = kHooks,
    .notes = "Providers may execute device-side OR reductions; runtimes gather to host when hooks are unavailable.",
    .marks = {0, 1, 0, 0, 2}};

// Builds one statement that raises the accumulator to 1 at a nonzero or NaN element and otherwise
// leaves it alone: 0, NaN, 0 give 0, 1, 1. It needs a start value of 0, where the product used by
// all needs 1. select takes the false value first, so 0.0 belongs to a failed test. Only the first
// input is read, and an empty list fails with an empty message.
qv::Result<std::string, std::string> emit_any_fusion_kernel(std::span<const std::string> inputs) {
    if (inputs.empty()) return qv::fail(std::string());
    const std::string& x = inputs[0];
    return "accumulator = max(accumulator, select(0.0, 1.0, (" + x + " != 0.0) || (" + x + " != " + x + ")));";
}
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Fusion reductions short-circuit on the first nonzero (or NaN) element; providers can substitute native kernels.",
    .reduction = marvex_builtins::FusionTemplate{.precisions = docs::kPrecisions, .emitter = emit_any_fusion_kernel},
};

// Differs from the record for all in the fold, the two provider functions and the final flag,
// which is false here; a copy between the files must change all of these.
constexpr TruthBuiltin kTruth{kErrors, kInvalidArgument, kInvalidInput, TruthFold::Any,
                              &AccelProvider::reduce_any, &AccelProvider::reduce_any_dim, false};

BuiltinResult any_builtin(BuiltinArgs args) { return truth_reduction(std::move(args), kTruth); }

// Constructed at static initialisation from pointers to the constants above, so those must outlive
// any use of the registration.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Test whether any elements are nonzero along a dimension.",
    .category = "math/reduction",
    .keywords = "any,logical,reduction,omitnan,all,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = logical_reduction_result_type,
    .implementation = any_builtin,
    .accel_tags = {AccelTag::Reduction},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::reduction::any
