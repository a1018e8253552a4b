// fliplr: mirrors an array along dimension 2 through the flip operations.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/matrix_ops.hpp"

namespace marvex_runtime::builtins::array::shape::fliplr {

namespace {

constexpr std::string_view kName = "fliplr";

constexpr ParamDoc kA[] = {
    {.name = "A", .description = "Input array/value to reverse along columns.", .kind = ParamKind::Any}};
constexpr ParamDoc kOut[] = {
    {.name = "B", .description = "Input array mirrored left-to-right (dimension 2).", .kind = ParamKind::Array}};
constexpr SignatureForm kForms[] = {{.form = "B = fliplr(A)", .inputs = kA, .outputs = kOut}};
// The same rows serve the signature and the mirror descriptor below, so an edit here changes both.
// The tests expect InvalidInput for a failed device download and UnsupportedInput for cells and
// structs.
constexpr ErrorRow kRows[] = {
    {"MX.FLIPLR.INVALID_INPUT", "Input type or conversion path is unsupported for fliplr.",
     "fliplr: invalid input argument", "Marvex:fliplr:InvalidInput"},
    {"MX.FLIPLR.UNSUPPORTED_INPUT", "Input type is unsupported for fliplr.", "fliplr: unsupported input type",
     "Marvex:fliplr:UnsupportedInput"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

constexpr uint8_t kPrecisions[] = {0, 1, 2, 3};
// Names the provider operation that flip_gpu_tensor calls; there is no separate hook for fliplr.
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "flip"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "flip"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Delegates to the generic flip hook with axis=1; falls back to host mirror when the hook is missing.",
    .marks = {0, 0, 2, 0, 1},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Acts as a data-reordering barrier; fusion planner preserves residency but does not fuse through fliplr.",
};

// The dimension is 1-based here, while the notes above give the provider's 0-based axis, so 2 and
// axis 1 mean the same direction. With the cell flag false, cells are refused, even an empty one.
constexpr Mirror kMirror{.name = kName, .dim = 2, .rows = kRows, .reverses_cell_rows = false};

BuiltinResult fliplr_builtin(BuiltinArgs args) {
    return mirror_value(kMirror, std::move(args));
}

// Built during static initialization, which is how the builtin gets registered without a call from
// elsewhere in this code. It stores the addresses of the signature and the two specs, so those
// must outlive it; as namespace-scope constants they are initialized beforehand and last for the
// whole program.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Flip arrays left-to-right.",
    .category = "array/shape",
    .keywords = "fliplr,flip,horizontal,matrix,gpu",
    .param_types = {Type::Any{}},
    .type_resolver = matrix_op_result_type,
    .implementation = fliplr_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::shape::fliplr
