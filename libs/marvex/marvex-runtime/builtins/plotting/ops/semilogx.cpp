// semilogx: plot, then a logarithmic scale on the x axis (the other axis linear).
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/line_plot.hpp"

namespace marvex_runtime::builtins::plotting::ops::semilogx {

namespace {

// Besides labelling the specs, this name goes to log_plot_body, the routine shared with semilogy,
// so that the routine knows which builtin is calling.
constexpr std::string_view kName = "semilogx";

constexpr ParamDoc kY[] = {{.name = "Y", .description = "Y data vector/matrix.", .kind = ParamKind::Array}};
constexpr ParamDoc kXY[] = {
    {.name = "X", .description = "X data vector/matrix.", .kind = ParamKind::Array},
    {.name = "Y", .description = "Y data vector/matrix.", .kind = ParamKind::Array},
};
// Catch-all entry for calls that the two plain forms do not cover, such as a leading axes handle
// or trailing style tokens. The repeating flag lets one entry stand for the whole argument list.
constexpr ParamDoc kArgs[] = {
    {.name = "args", .description = "Plot-style inputs: optional axes handle, style tokens, and Name/Value pairs.",
     .kind = ParamKind::Any, .repeating = true},
};
constexpr ParamDoc kOutputs[] = {{.name = "h", .description = "Line handle.", .kind = ParamKind::Number}};
constexpr SignatureForm kForms[] = {
    {.form = "h = semilogx(Y)", .inputs = kY, .outputs = kOutputs},
    {.form = "h = semilogx(X, Y)", .inputs = kXY, .outputs = kOutputs},
    {.form = "h = semilogx(args...)", .inputs = kArgs, .outputs = kOutputs},
};
// Two rows keep the two stages apart: the plot call itself, and switching the axis to logarithmic
// afterwards.
constexpr ErrorRow kRows[] = {
    {"MX.SEMILOGX.PLOT_FAILED", "The underlying plot call fails.", "semilogx: plot operation failed", "Marvex:semilogx:PlotFailed"},
    {"MX.SEMILOGX.LOG_AXIS_FAILED", "The logarithmic axis flags cannot be applied to the target axes.",
     "semilogx: failed to apply logarithmic axis mode", "Marvex:semilogx:LogAxisFailed"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Plot},
    .name = kName,
    .notes = "Plotting sink; device inputs may remain on the device when a shared GPU context is installed."};
// No kind is given, so the field keeps its default, unlike the scatterplot spec, which sets it.
constexpr FusionSpec kFusionSpec{.name = kName, .notes = "semilogx performs rendering and terminates fusion graphs."};

// The two flags are x logarithmic and y logarithmic, in that order; semilogy passes them the other
// way round. Both are plain bools, so swapping them would still compile and would silently put the
// logarithmic scale on the wrong axis. The remaining work, parsing included, happens in the shared
// body.
BuiltinResult semilogx_builtin(BuiltinArgs args) {
    return Value(QV_TRY(log_plot_body(std::move(args), kName, true, false)));
}

// Registers the builtin as a side effect of static initialization. The single Any in param_types
// says nothing about how many arguments are allowed; the documented forms do that.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create a line plot with a logarithmic scale on the x axis.",
    .category = "plotting",
    .keywords = "semilogx,plot,logarithmic,visualization",
    .param_types = {Type::Any{}},
    .return_type = Type::Num{},
    .implementation = semilogx_builtin,
    .signature = &kSignature,
    .marks = {true, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::semilogx
