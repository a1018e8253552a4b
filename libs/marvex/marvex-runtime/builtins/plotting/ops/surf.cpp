// surf: a shaded 3-D surface from a height grid into the current axes.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/surface_plot.hpp"

namespace marvex_runtime::builtins::plotting::ops::surf {

namespace {

constexpr std::string_view kName = "surf";

// X, Y, Z and the options are declared once and copied into the input lists below, so a changed
// description reaches each form that uses it.
constexpr ParamDoc kX{.name = "X", .description = "X axis vector/meshgrid matrix matching Z columns.",
                     .kind = ParamKind::Array};
constexpr ParamDoc kY{.name = "Y", .description = "Y axis vector/meshgrid matrix matching Z rows.",
                     .kind = ParamKind::Array};
constexpr ParamDoc kZ{.name = "Z", .description = "Surface height grid.", .kind = ParamKind::Array};
// Marked as repeating, so one entry stands for the whole run of name/value arguments.
constexpr ParamDoc kProps{.name = "props", .description = "Name/value surface style options.", .kind = ParamKind::Any,
                          .repeating = true};
// The lists differ in whether the axes come before Z and whether options follow it; X and Y appear
// together or not at all.
constexpr ParamDoc kIn1[] = {kZ};
constexpr ParamDoc kIn2[] = {kX, kY, kZ};
constexpr ParamDoc kIn3[] = {kZ, kProps};
constexpr ParamDoc kIn4[] = {kX, kY, kZ, kProps};
constexpr ParamDoc kOutputs[] = {
    {.name = "h", .description = "Handle to the rendered surface plot.", .kind = ParamKind::Number}};
// Form strings and input lists are matched by hand, so both must change together.
constexpr SignatureForm kForms[] = {
    {.form = "h = surf(Z)", .inputs = kIn1, .outputs = kOutputs},
    {.form = "h = surf(X, Y, Z)", .inputs = kIn2, .outputs = kOutputs},
    {.form = "h = surf(Z, Name, Value, ...)", .inputs = kIn3, .outputs = kOutputs},
    {.form = "h = surf(X, Y, Z, Name, Value, ...)", .inputs = kIn4, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.SURF.INVALID_ARGUMENT", "Surface/grid/axis inputs or style name/value arguments are invalid.", "surf: invalid argument",
     "Marvex:surf:InvalidArgument"},
    {"MX.SURF.INTERNAL", "Internal surface construction or render preparation fails unexpectedly.", "surf: internal operation failed",
     "Marvex:surf:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
// Passed by address to the registration, like kFusionSpec and kSignature, so it must keep static
// storage.
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Plot},
    .name = kName,
    .notes = "Surface rendering runs on the host or the GPU renderer; gpuArray inputs may stay on the device when a shared GPU context is available."};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "surf terminates fusion graphs and performs rendering."};

// The arguments are moved into surf_body, which does the whole job; an error from it leaves
// through QV_TRY, and otherwise its result is wrapped as the returned handle.
BuiltinResult surf_builtin(BuiltinArgs args) { return Value(QV_TRY(surf_body(std::move(args)))); }

// Unlike a host-only builtin such as a title command, this entry also carries the GPU and fusion
// descriptions. Its constructor runs at static initialization, when the constexpr objects it
// points to are already set.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create 3-D surface plots from grid or mesh data.",
    .category = "plotting",
    .keywords = "surf,plotting,3d,surface",
    .param_types = {Type::Any{}},
    .return_type = Type::Num{},
    .implementation = surf_builtin,
    .signature = &kSignature,
    .marks = {true, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::surf
