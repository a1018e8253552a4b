// semilogy: plot, then a logarithmic scale on the y axis (the other axis linear).
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/line_plot.hpp"

namespace marvex_runtime::builtins::plotting::ops::semilogy {

namespace {

// Must differ from the name in semilogx, because both builtins call the same log_plot_body and
// this string is the only argument that names the caller.
constexpr std::string_view kName = "semilogy";

constexpr ParamDoc kY[] = {{.name = "Y", .description = "Y data vector/matrix.", .kind = ParamKind::Array}};
// X comes before Y, matching the form string. The one-argument form has its own array, since there
// the sole argument is Y and not X.
constexpr ParamDoc kXY[] = {
    {.name = "X", .description = "X data vector/matrix.", .kind = ParamKind::Array},
    {.name = "Y", .description = "Y data vector/matrix.", .kind = ParamKind::Array},
};
// Covers the open-ended form, where handle, data, style tokens and Name/Value pairs may follow
// each other. It is typed Any because those arguments have different kinds.
constexpr ParamDoc kArgs[] = {
    {.name = "args", .description = "Plot-style inputs: optional axes handle, style tokens, and Name/Value pairs.",
     .kind = ParamKind::Any, .repeating = true},
};
constexpr ParamDoc kOutputs[] = {{.name = "h", .description = "Line handle.", .kind = ParamKind::Number}};
constexpr SignatureForm kForms[] = {
    {.form = "h = semilogy(Y)", .inputs = kY, .outputs = kOutputs},
    {.form = "h = semilogy(X, Y)", .inputs = kXY, .outputs = kOutputs},
    {.form = "h = semilogy(args...)", .inputs = kArgs, .outputs = kOutputs},
};
// The identifiers carry the builtin's own name, so a caller can tell a semilogy failure from a
// semilogx one although both run through the same routine.
constexpr ErrorRow kRows[] = {
    {"MX.SEMILOGY.PLOT_FAILED", "The underlying plot call fails.", "semilogy: plot operation failed", "Marvex:semilogy:PlotFailed"},
    {"MX.SEMILOGY.LOG_AXIS_FAILED", "The logarithmic axis flags cannot be applied to the target axes.",
     "semilogy: failed to apply logarithmic axis mode", "Marvex:semilogy:LogAxisFailed"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Plot},
    .name = kName,
    .notes = "Plotting sink; device inputs may remain on the device when a shared GPU context is installed."};
constexpr FusionSpec kFusionSpec{.name = kName, .notes = "semilogy performs rendering and terminates fusion graphs."};

// Passes false for x and true for y, so only the y axis becomes logarithmic. Passing true for both
// would request logarithmic scales on both axes. The arguments are moved into the shared body and
// are not usable here afterwards.
BuiltinResult semilogy_builtin(BuiltinArgs args) {
    return Value(QV_TRY(log_plot_body(std::move(args), kName, false, true)));
}

// Keeps pointers to kSignature, kGpuSpec and kFusionSpec, which is why those are namespace-scope
// constants and not temporaries built in the initializer.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create a line plot with a logarithmic scale on the y axis.",
    .category = "plotting",
    .keywords = "semilogy,plot,logarithmic,visualization",
    .param_types = {Type::Any{}},
    .return_type = Type::Num{},
    .implementation = semilogy_builtin,
    .signature = &kSignature,
    .marks = {true, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::semilogy
