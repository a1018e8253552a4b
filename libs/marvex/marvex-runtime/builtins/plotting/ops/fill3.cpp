// fill3: one filled 3-D polygon patch per (X, Y, Z, C) group into the current axes (or the axes of a
// leading handle).
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/patch_plot.hpp"

namespace marvex_runtime::builtins::plotting::ops::fill3 {

namespace {

// Describes the fill3 builtin to the runtime and forwards its calls. Small parameter records go
// into one input list per call form, and the forms and error rows together make up the signature.
// The registration object at the end takes that signature and the GPU and fusion notes by address,
// along with the function to run. That function passes its arguments to fill3_body and returns the
// result as it stands, so grouping, drawing and error wrapping are not done here.
constexpr std::string_view kName = "fill3";

constexpr ParamDoc kX{.name = "X", .description = "Polygon X coordinates.", .kind = ParamKind::Array};
constexpr ParamDoc kY{.name = "Y", .description = "Polygon Y coordinates.", .kind = ParamKind::Array};
constexpr ParamDoc kZ{.name = "Z", .description = "Polygon Z coordinates.", .kind = ParamKind::Array};
constexpr ParamDoc kC{.name = "C", .description = "Color specification.", .kind = ParamKind::Any};
// One group is four arguments, so n polygons take 4n of them: two polygons are eight arguments.
constexpr ParamDoc kGroups{.name = "groups", .description = "One or more `(X, Y, Z, C)` polygon groups.",
                           .kind = ParamKind::Any, .repeating = true};
constexpr ParamDoc kProps{.name = "props", .description = "Trailing patch name/value property pairs.",
                          .kind = ParamKind::Any, .repeating = true};
constexpr ParamDoc kAx{.name = "ax", .description = "Target axes handle.", .kind = ParamKind::AxesHandle};
// The input lists follow the argument order of their form: groups stand before the name/value
// tail, and in the ax forms the handle leads.
constexpr ParamDoc kIn1[] = {kX, kY, kZ, kC};
constexpr ParamDoc kIn2[] = {kGroups};
constexpr ParamDoc kIn3[] = {kGroups, kProps};
constexpr ParamDoc kIn4[] = {kAx, kX, kY, kZ, kC};
constexpr ParamDoc kIn5[] = {kAx, kGroups};
constexpr ParamDoc kIn6[] = {kAx, kGroups, kProps};
constexpr ParamDoc kOutputs[] = {{.name = "h", .description = "Handle or row-vector of handles for created patch objects.",
                                  .kind = ParamKind::Any}};
constexpr SignatureForm kForms[] = {
    {.form = "h = fill3(X, Y, Z, C)", .inputs = kIn1, .outputs = kOutputs},
    {.form = "h = fill3(X1, Y1, Z1, C1, ..., Xn, Yn, Zn, Cn)", .inputs = kIn2, .outputs = kOutputs},
    {.form = "h = fill3(X1, Y1, Z1, C1, ..., Name, Value, ...)", .inputs = kIn3, .outputs = kOutputs},
    {.form = "h = fill3(ax, X, Y, Z, C)", .inputs = kIn4, .outputs = kOutputs},
    {.form = "h = fill3(ax, X1, Y1, Z1, C1, ..., Xn, Yn, Zn, Cn)", .inputs = kIn5, .outputs = kOutputs},
    {.form = "h = fill3(ax, X1, Y1, Z1, C1, ..., Name, Value, ...)", .inputs = kIn6, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.FILL3.INVALID_ARGUMENT", "Input groups, axes targeting, or trailing property pairs are invalid.",
     "fill3: invalid argument", "Marvex:fill3:InvalidArgument"},
    {"MX.FILL3.INTERNAL", "Internal patch construction or rendering fails unexpectedly.",
     "fill3: internal operation failed", "Marvex:fill3:Internal"},
};
// Namespace scope gives these tables static storage, so the addresses handed to the registration
// below stay valid for the whole run.
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Plot},
    .name = kName,
    .notes = "fill3 is a plotting sink. It lowers MATLAB fill3 argument groups to patch plots and renders through "
             "the shared patch machinery.",
    .marks = {0, 0, 2, 0, 2}};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "fill3 performs rendering and terminates fusion graphs."};

// args is handed on by move, so nothing may read it afterwards; a failure from fill3_body reaches
// the caller unchanged.
BuiltinResult fill3_builtin(BuiltinArgs args) { return fill3_body(std::move(args)); }

// The object is there for its construction; nothing here names it again. Designated initialisers
// must keep the order in which the fields are declared, so a new one goes in at its declared
// place, not simply at the end.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create 3-D filled polygon patches.",
    .category = "plotting",
    .keywords = "fill3,patch,plotting,polygon,3d",
    .param_types = {Type::Any{}},
    .return_type = Type::Any{},
    .implementation = fill3_builtin,
    .signature = &kSignature,
    .marks = {true, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::fill3
