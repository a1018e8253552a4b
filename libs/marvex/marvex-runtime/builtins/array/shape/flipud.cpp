// flipud: mirrors an array along dimension 1 through the flip operations.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/matrix_ops.hpp"

namespace marvex_runtime::builtins::array::shape::flipud {

namespace {

constexpr std::string_view kName = "flipud";

constexpr ParamDoc kA[] = {
    {.name = "A", .description = "Input array/value to reverse along rows.", .kind = ParamKind::Any}};
constexpr ParamDoc kOut[] = {
    {.name = "B", .description = "Input array mirrored up-to-down (dimension 1).", .kind = ParamKind::Array}};
constexpr SignatureForm kForms[] = {{.form = "B = flipud(A)", .inputs = kA, .outputs = kOut}};
// Shared by kSignature and kMirror, so the documented errors and those handed to the mirror code
// stay the same. The message and identifier name flipud itself, even though the work happens in
// shared code.
constexpr ErrorRow kRows[] = {
    {"MX.FLIPUD.INVALID_INPUT", "Input type or conversion path is invalid for flipud.",
     "flipud: invalid input argument", "Marvex:flipud:InvalidInput"},
    {"MX.FLIPUD.UNSUPPORTED_INPUT", "Input type is unsupported for flipud.", "flipud: unsupported input type",
     "Marvex:flipud:UnsupportedInput"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

constexpr uint8_t kPrecisions[] = {0, 1, 2, 3};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "flip"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "flip"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Delegates to the generic flip hook with axis=0; falls back to host mirror when the hook is missing.",
    .marks = {0, 0, 2, 0, 1},
};
// Describes flipud as a barrier: fusion does not run through it, but the data may stay on the
// device.
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Acts as a data-reordering barrier; fusion planner preserves residency but does not fuse through flipud.",
};

// Dimension 1 is axis 0 for the provider. The cell flag is what sets this descriptor apart in
// behaviour from fliplr's: {1; 2} becomes {2; 1}, while {1, 2} has one row and stays as it is.
constexpr Mirror kMirror{.name = kName, .dim = 1, .rows = kRows, .reverses_cell_rows = true};

// Everything specific to flipud travels in the descriptor, so a change of behaviour belongs there
// or in mirror_value, which fliplr also uses.
BuiltinResult flipud_builtin(BuiltinArgs args) {
    return mirror_value(kMirror, std::move(args));
}

// The object's construction does the registering, so it must remain at namespace scope. It refers
// to the signature and specs by address, and a local copy of those would leave dangling pointers.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Flip arrays up-to-down.",
    .category = "array/shape",
    .keywords = "flipud,flip,vertical,matrix,gpu",
    .param_types = {Type::Any{}},
    .type_resolver = matrix_op_result_type,
    .implementation = flipud_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::shape::flipud
