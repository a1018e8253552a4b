// patch: filled polygons from coordinates or Faces/Vertices into the current axes (or the axes of a
// leading handle).
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/patch_plot.hpp"

namespace marvex_runtime::builtins::plotting::ops::patch {

namespace {

// Registers one named builtin together with the documentation that describes it. The parameter
// records are grouped into one input list per call form; the forms and the error rows are gathered
// in kSignature, and the registration object takes pointers to that signature and to the GPU and
// fusion specs. At call time control goes through patch_builtin straight to patch_body, so
// argument parsing and drawing are not done here.
constexpr std::string_view kName = "patch";

constexpr ParamDoc kX{.name = "X", .description = "Patch X coordinates.", .kind = ParamKind::Array};
constexpr ParamDoc kY{.name = "Y", .description = "Patch Y coordinates.", .kind = ParamKind::Array};
constexpr ParamDoc kZ{.name = "Z", .description = "Patch Z coordinates.", .kind = ParamKind::Array};
constexpr ParamDoc kC{.name = "C", .description = "Face color specification.", .kind = ParamKind::Any};
constexpr ParamDoc kS{.name = "S", .description = "Struct containing patch properties.", .kind = ParamKind::Any};
// A repeating entry stands for a run of arguments, which is how one record covers a whole list of
// names and values.
constexpr ParamDoc kFaceVert{.name = "facevert", .description = "Faces/Vertices property/value pairs.",
                             .kind = ParamKind::Any, .repeating = true};
constexpr ParamDoc kProps{.name = "props", .description = "Additional patch property/value pairs.",
                          .kind = ParamKind::Any, .repeating = true};
constexpr ParamDoc kAx{.name = "ax", .description = "Target axes handle.", .kind = ParamKind::AxesHandle};
constexpr ParamDoc kData{.name = "data", .description = "Patch positional/property arguments.", .kind = ParamKind::Any,
                         .repeating = true};
constexpr ParamDoc kIn1[] = {kX, kY, kC};
constexpr ParamDoc kIn2[] = {kX, kY, kZ};
constexpr ParamDoc kIn3[] = {kX, kY, kZ, kC};
constexpr ParamDoc kIn4[] = {kS};
// Both entries repeat, so this list does not fix where the Faces/Vertices pairs end and the other
// property pairs begin.
constexpr ParamDoc kIn5[] = {kFaceVert, kProps};
constexpr ParamDoc kIn6[] = {kAx, kData};
constexpr ParamDoc kOutputs[] = {
    {.name = "h", .description = "Handle to the created patch object.", .kind = ParamKind::Number}};
// Each row joins a printable form to its input list, with the inputs in the order of the names in
// the text. A new form needs its own kIn array and a row here.
constexpr SignatureForm kForms[] = {
    {.form = "h = patch(X, Y, C)", .inputs = kIn1, .outputs = kOutputs},
    {.form = "h = patch(X, Y, Z)", .inputs = kIn2, .outputs = kOutputs},
    {.form = "h = patch(X, Y, Z, C)", .inputs = kIn3, .outputs = kOutputs},
    {.form = "h = patch(S)", .inputs = kIn4, .outputs = kOutputs},
    {.form = "h = patch('Faces', F, 'Vertices', V, ...)", .inputs = kIn5, .outputs = kOutputs},
    {.form = "h = patch(ax, ...)", .inputs = kIn6, .outputs = kOutputs},
};
// The last two strings of a row are a message prefix and an identifier. The tests for patch
// compare both exactly, so a change of wording has to be made there too.
constexpr ErrorRow kRows[] = {
    {"MX.PATCH.INVALID_ARGUMENT", "Patch coordinates, faces/vertices, or property/value arguments are malformed.",
     "patch: invalid argument", "Marvex:patch:InvalidArgument"},
    {"MX.PATCH.INTERNAL", "Internal patch triangulation/render setup fails unexpectedly.",
     "patch: internal operation failed", "Marvex:patch:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Plot},
    .name = kName,
    .notes = "patch is a plotting sink. Initial implementation gathers gpuArray coordinate inputs, triangulates on "
             "the host, then renders through the shared GPU renderer.",
    .marks = {0, 0, 2, 0, 2}};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "patch performs rendering and terminates fusion graphs."};

// Moves the arguments on, so args must not be read after this call. On success the body's result
// is wrapped in a Value; a failure goes back to the caller as a failed BuiltinResult.
BuiltinResult patch_builtin(BuiltinArgs args) { return Value(QV_TRY(patch_body(std::move(args)))); }

// Built during static initialisation and not mentioned again in this namespace. The three pointers
// refer to constants with static storage, which therefore outlive every call of the builtin.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create filled polygon patch graphics from coordinate or faces/vertices data.",
    .category = "plotting",
    .keywords = "patch,plotting,polygon,faces,vertices",
    .param_types = {Type::Any{}},
    .return_type = Type::Num{},
    .implementation = patch_builtin,
    .signature = &kSignature,
    .marks = {true, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::patch
