// loglog: plot, then a logarithmic scale on both axes (the other axis linear).
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/line_plot.hpp"

namespace marvex_runtime::builtins::plotting::ops::loglog {

namespace {

// One constant feeds the registration, the GPU and fusion specs and the body's name argument, so
// these cannot drift apart. The texts in kForms and kRows spell the name out and must be changed
// by hand.
constexpr std::string_view kName = "loglog";

constexpr ParamDoc kY[] = {{.name = "Y", .description = "Y data vector/matrix.", .kind = ParamKind::Array}};
constexpr ParamDoc kXY[] = {
    {.name = "X", .description = "X data vector/matrix.", .kind = ParamKind::Array},
    {.name = "Y", .description = "Y data vector/matrix.", .kind = ParamKind::Array},
};
// The repeating entry stands for a list of any length, which is how a single form documents
// handles, style tokens and option pairs together.
constexpr ParamDoc kArgs[] = {
    {.name = "args", .description = "Plot-style inputs: optional axes handle, style tokens, and Name/Value pairs.",
     .kind = ParamKind::Any, .repeating = true},
};
constexpr ParamDoc kOutputs[] = {{.name = "h", .description = "Line handle.", .kind = ParamKind::Number}};
constexpr SignatureForm kForms[] = {
    {.form = "h = loglog(Y)", .inputs = kY, .outputs = kOutputs},
    {.form = "h = loglog(X, Y)", .inputs = kXY, .outputs = kOutputs},
    {.form = "h = loglog(args...)", .inputs = kArgs, .outputs = kOutputs},
};
// The rows split the work into its two stages: one for a failing plot call, one for flags that
// cannot be applied after it.
constexpr ErrorRow kRows[] = {
    {"MX.LOGLOG.PLOT_FAILED", "The underlying plot call fails.", "loglog: plot operation failed", "Marvex:loglog:PlotFailed"},
    {"MX.LOGLOG.LOG_AXIS_FAILED", "The logarithmic axis flags cannot be applied to the target axes.",
     "loglog: failed to apply logarithmic axis mode", "Marvex:loglog:LogAxisFailed"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Plot},
    .name = kName,
    .notes = "Plotting sink; device inputs may remain on the device when a shared GPU context is installed."};
constexpr FusionSpec kFusionSpec{.name = kName, .notes = "loglog performs rendering and terminates fusion graphs."};

// The arguments are moved into the shared body, so args must not be read afterwards. Both flags
// are true here, and this pair is what makes the call loglog.
BuiltinResult loglog_builtin(BuiltinArgs args) {
    return Value(QV_TRY(log_plot_body(std::move(args), kName, true, true)));
}

// Constructing this object at program start is what hands the builtin over, since nothing else in
// the anonymous namespace calls loglog_builtin. The entries take addresses of the constants above,
// which must therefore keep static storage duration.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create a line plot with a logarithmic scale on both axes.",
    .category = "plotting",
    .keywords = "loglog,plot,logarithmic,visualization",
    .param_types = {Type::Any{}},
    .return_type = Type::Num{},
    .implementation = loglog_builtin,
    .signature = &kSignature,
    .marks = {true, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::loglog
