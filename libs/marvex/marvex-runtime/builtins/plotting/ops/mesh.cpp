// mesh: a wireframe surface from a height grid into the current axes.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/surface_plot.hpp"

namespace marvex_runtime::builtins::plotting::ops::mesh {

namespace {

constexpr std::string_view kName = "mesh";

// The parameter descriptions are single objects here because several forms share them; the input
// arrays below copy them, so one edit reaches each form that uses the parameter.
constexpr ParamDoc kX{.name = "X", .description = "X axis vector/meshgrid matrix matching Z columns.",
                     .kind = ParamKind::Array};
constexpr ParamDoc kY{.name = "Y", .description = "Y axis vector/meshgrid matrix matching Z rows.",
                     .kind = ParamKind::Array};
constexpr ParamDoc kZ{.name = "Z", .description = "Surface height grid.", .kind = ParamKind::Array};
// Marked as repeating, so one entry covers a whole run of Name, Value arguments.
constexpr ParamDoc kProps{.name = "props", .description = "Name/value surface style options.", .kind = ParamKind::Any,
                          .repeating = true};
// The four arrays cross two choices: X and Y given or left out, and options given or left out.
// Their order matches the forms in kForms, kIn1 to kIn4.
constexpr ParamDoc kIn1[] = {kZ};
constexpr ParamDoc kIn2[] = {kX, kY, kZ};
constexpr ParamDoc kIn3[] = {kZ, kProps};
constexpr ParamDoc kIn4[] = {kX, kY, kZ, kProps};
constexpr ParamDoc kOutputs[] = {
    {.name = "h", .description = "Handle to the rendered mesh surface.", .kind = ParamKind::Number}};
constexpr SignatureForm kForms[] = {
    {.form = "h = mesh(Z)", .inputs = kIn1, .outputs = kOutputs},
    {.form = "h = mesh(X, Y, Z)", .inputs = kIn2, .outputs = kOutputs},
    {.form = "h = mesh(Z, Name, Value, ...)", .inputs = kIn3, .outputs = kOutputs},
    {.form = "h = mesh(X, Y, Z, Name, Value, ...)", .inputs = kIn4, .outputs = kOutputs},
};
// The first row covers faults in the caller's input, the second faults that arise while the
// surface is being built, so scripts can tell them apart by identifier.
constexpr ErrorRow kRows[] = {
    {"MX.MESH.INVALID_ARGUMENT", "Surface input arrays or style name/value arguments are invalid.", "mesh: invalid argument",
     "Marvex:mesh:InvalidArgument"},
    {"MX.MESH.INTERNAL", "Internal surface generation/render preparation fails unexpectedly.", "mesh: internal operation failed",
     "Marvex:mesh:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Plot},
    .name = kName,
    .notes = "Wireframe rendering terminates fusion graphs; gpuArray inputs may remain on device when shared plotting context is installed."};
// The kind is set explicitly here; leaving the entry out would fall back to the member's default.
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "mesh terminates fusion graphs."};

// Parsing and drawing happen in mesh_body, which takes over args. This wrapper only turns the
// resulting handle into a Value.
BuiltinResult mesh_builtin(BuiltinArgs args) { return Value(QV_TRY(mesh_body(std::move(args)))); }

// Designated initializers must follow the declaration order of the members, so a new entry has to
// go in its proper place or the file will not compile. The signature and both specs are passed by
// address and have to live as long as the registration.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Render a MATLAB-compatible wireframe surface.",
    .category = "plotting",
    .keywords = "mesh,wireframe,surface,plotting",
    .param_types = {Type::Any{}},
    .return_type = Type::Num{},
    .implementation = mesh_builtin,
    .signature = &kSignature,
    .marks = {true, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::mesh
