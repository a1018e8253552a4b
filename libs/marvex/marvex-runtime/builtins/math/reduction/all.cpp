// all: tests whether every element is nonzero (NaN counts) along dimensions, on the host or the device.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/logical_reduction.hpp"

namespace marvex_runtime::builtins::math::reduction::all {

namespace {

// Declares the all builtin and leaves the reduction itself to the shared truth_reduction. A call
// enters all_builtin, which passes its arguments on with kTruth, the record that selects the All
// fold, the error rows and the provider functions. Separately, emit_all_fusion_kernel supplies the
// shader statement for fused execution, so the treatment of zero and NaN there has to agree with
// the ordinary path. kRegistration ties the entry point, type resolver and descriptive tables
// together.
constexpr std::string_view kName = "all";

constexpr ParamDoc kOutput[] = {
    {.name = "B", .description = "Logical reduction result.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {
    {.form = "B = all(A)", .inputs = docs::kInA, .outputs = kOutput},
    {.form = "B = all(A, dim)", .inputs = docs::kInDim, .outputs = kOutput},
    {.form = "B = all(A, \"all\")", .inputs = docs::kInAll, .outputs = kOutput},
    {.form = "B = all(A, nanflag)", .inputs = docs::kInNan, .outputs = kOutput},
    {.form = "B = all(A, dim, nanflag)", .inputs = docs::kInDimNan, .outputs = kOutput},
    {.form = "B = all(A, nanflag, dim)", .inputs = docs::kInNanDim, .outputs = kOutput},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.ALL.INVALID_ARGUMENT",
     .condition = "Dimension/all/nanflag argument grammar is invalid.",
     .message = "all: invalid reduction argument specification",
     .identifier = "Marvex:all:InvalidArgument"},
    {.code = "MX.ALL.INVALID_INPUT",
     .condition = "Input type is unsupported for all reduction.",
     .message = "all: unsupported input type",
     .identifier = "Marvex:all:InvalidInput"},
    {.code = "MX.ALL.INTERNAL",
     .condition = "Reduction execution fails due to internal conversion, provider, or shape operations.",
     .message = "all: internal reduction failure",
     .identifier = "Marvex:all:Internal"},
};
// Positions of the first two entries of kRows, handed to truth_reduction through kTruth;
// reordering the rows means changing these too.
enum Row { kInvalidArgument, kInvalidInput };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

// Names only. The provider calls go through the member pointers in kTruth, so a renamed hook has
// to change in both places.
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {marvex_builtins::ProviderHookKind::Reduction, "reduce_all_dim"},
    {marvex_builtins::ProviderHookKind::Reduction, "reduce_all"},
};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Reduction, .reduction_size = 256, .reduction_size_u32 = 256},
    .name = kName,
    .precisions = docs::kPrecisions,
    .hooks = kHooks,
    .notes = "Providers may execute device-side AND reductions; runtimes gather to host when hooks are unavailable.",
    .marks = {0, 1, 0, 0, 2}};

// Builds one statement that multiplies the accumulator by 1 for a nonzero or NaN element and by 0
// otherwise: 3, NaN, 0 give factors 1, 1, 0 and a product of 0. It therefore needs an accumulator
// that starts at 1. x != x holds only for NaN. The input text is pasted unparenthesised beside !=,
// so it must bind tighter than that operator. Without inputs it fails with an empty message.
qv::Result<std::string, std::string> emit_all_fusion_kernel(std::span<const std::string> inputs) {
    if (inputs.empty()) return qv::fail(std::string());
    const std::string& x = inputs[0];
    return "accumulator *= select(0.0, 1.0, (" + x + " != 0.0) || (" + x + " != " + x + "));";
}
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Fusion reductions treat NaNs as true; providers can substitute native kernels when profitable.",
    .reduction = marvex_builtins::FusionTemplate{.precisions = docs::kPrecisions, .emitter = emit_all_fusion_kernel},
};

// The whole-array function comes before the per-dimension one, the reverse of the order in kHooks.
constexpr TruthBuiltin kTruth{kErrors, kInvalidArgument, kInvalidInput, TruthFold::All,
                              &AccelProvider::reduce_all, &AccelProvider::reduce_all_dim, true};

BuiltinResult all_builtin(BuiltinArgs args) { return truth_reduction(std::move(args), kTruth); }

// Built during static initialisation. It is given the addresses of the tables above, which must
// keep static storage.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Test whether all elements are nonzero along a dimension.",
    .category = "math/reduction",
    .keywords = "all,logical,reduction,omitnan,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = logical_reduction_result_type,
    .implementation = all_builtin,
    .accel_tags = {AccelTag::Reduction},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::reduction::all
