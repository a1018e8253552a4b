// quiver: 2-D vector-field plots, one arrow per element.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/charts.hpp"

namespace marvex_runtime::builtins::plotting::ops::quiver {

namespace {

// Describes quiver to the runtime and hands its calls on to the plotting code. Constant tables
// hold the documented parameters, the eight call forms, the error rows and the GPU and fusion
// notes; kRegistration ties them to quiver_builtin under one name. A call then goes through
// quiver_builtin to quiver_body, which does the argument work, and the handle comes back wrapped
// in a Value. The tables only describe the grammar: nothing here checks a call against them.
constexpr std::string_view kName = "quiver";

constexpr ParamDoc kAx{.name = "ax", .description = "Target axes handle.", .kind = ParamKind::AxesHandle};
constexpr ParamDoc kX{.name = "X", .description = "X coordinates (vector or matrix).", .kind = ParamKind::Array};
constexpr ParamDoc kY{.name = "Y", .description = "Y coordinates (vector or matrix).", .kind = ParamKind::Array};
constexpr ParamDoc kU{.name = "U", .description = "Vector field x-components.", .kind = ParamKind::Array};
constexpr ParamDoc kV{.name = "V", .description = "Vector field y-components.", .kind = ParamKind::Array};
constexpr ParamDoc kSpec{.name = "lineSpec", .description = "Line style/color shorthand.", .kind = ParamKind::LineSpec};
// repeating marks a tail of any length, so this parameter must stay last in each input list that
// uses it.
constexpr ParamDoc kProps{.name = "props", .description = "Name/value quiver style properties.",
                          .kind = ParamKind::Any, .repeating = true};
constexpr ParamDoc kIn1[] = {kU, kV};
constexpr ParamDoc kIn2[] = {kX, kY, kU, kV};
constexpr ParamDoc kIn3[] = {kX, kY, kU, kV, kSpec};
constexpr ParamDoc kIn4[] = {kX, kY, kU, kV, kProps};
constexpr ParamDoc kIn5[] = {kAx, kU, kV};
constexpr ParamDoc kIn6[] = {kAx, kX, kY, kU, kV};
constexpr ParamDoc kIn7[] = {kAx, kX, kY, kU, kV, kSpec};
constexpr ParamDoc kIn8[] = {kAx, kX, kY, kU, kV, kProps};
constexpr ParamDoc kOutputs[] = {
    {.name = "h", .description = "Handle to the rendered quiver plot.", .kind = ParamKind::Number}};
// The number of arguments does not settle the form: five can be (X, Y, U, V, LineSpec) or (ax, X,
// Y, U, V), so the kind of the first argument matters.
constexpr SignatureForm kForms[] = {
    {.form = "h = quiver(U, V)", .inputs = kIn1, .outputs = kOutputs},
    {.form = "h = quiver(X, Y, U, V)", .inputs = kIn2, .outputs = kOutputs},
    {.form = "h = quiver(X, Y, U, V, LineSpec)", .inputs = kIn3, .outputs = kOutputs},
    {.form = "h = quiver(X, Y, U, V, Name, Value, ...)", .inputs = kIn4, .outputs = kOutputs},
    {.form = "h = quiver(ax, U, V)", .inputs = kIn5, .outputs = kOutputs},
    {.form = "h = quiver(ax, X, Y, U, V)", .inputs = kIn6, .outputs = kOutputs},
    {.form = "h = quiver(ax, X, Y, U, V, LineSpec)", .inputs = kIn7, .outputs = kOutputs},
    {.form = "h = quiver(ax, X, Y, U, V, Name, Value, ...)", .inputs = kIn8, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.QUIVER.INVALID_ARGUMENT", "Input data, axes targeting, or quiver style arguments are invalid.",
     "quiver: invalid argument", "Marvex:quiver:InvalidArgument"},
    {"MX.QUIVER.INTERNAL", "Internal quiver construction or rendering fails unexpectedly.",
     "quiver: internal operation failed", "Marvex:quiver:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Plot},
    .name = kName,
    .notes = "quiver is a plotting sink; GPU inputs may remain on device when a shared GPU context is installed."};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "quiver performs rendering and terminates fusion graphs."};

// QV_TRY leaves this function with the error if quiver_body fails, so only a successful result is
// wrapped in a Value. The arguments are moved on and must not be read here afterwards.
BuiltinResult quiver_builtin(BuiltinArgs args) { return Value(QV_TRY(quiver_body(std::move(args)))); }

// Constructed during static initialization, as a namespace-scope object. The addresses it takes
// stay valid because the tables above have static storage; a local table would leave it with
// dangling pointers.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Render 2-D quiver vector-field plots.",
    .category = "plotting",
    .keywords = "quiver,plotting,vector field,arrows",
    .param_types = {Type::Any{}},
    .return_type = Type::Num{},
    .type_resolver = resolve_as<Type::Num>,
    .implementation = quiver_builtin,
    .signature = &kSignature,
    .marks = {true, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::quiver
