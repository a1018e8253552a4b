// plot: 2-D line series into the current axes (or the axes of a leading handle).
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/line_plot.hpp"

namespace marvex_runtime::builtins::plotting::ops::plot {

namespace {

// Documents and registers the 2-D line builtin. Most of the text is a catalogue of call forms:
// data with or without X, then optional style text or name/value pairs, with further lists for a
// leading axes handle and for several series in one call. The form table ties these lists to
// printable signatures, and the registration object hands the result to the runtime along with the
// GPU and fusion notes. The work of a call is done by plot_body, reached through plot_builtin.
constexpr std::string_view kName = "plot";

// A single parameter still needs an array, since the form table takes its inputs as lists. With X
// left out, a Y of 3 elements is drawn against 1, 2, 3.
constexpr ParamDoc kY[] = {{.name = "Y", .description = "Y data; X defaults to 1:numel(Y).", .kind = ParamKind::Array}};
// The style argument has its own kind, LineSpec, which sets it apart from the free name/value
// arguments marked Any in the next list.
constexpr ParamDoc kYSpec[] = {
    {.name = "Y", .description = "Y data; X defaults to 1:numel(Y).", .kind = ParamKind::Array},
    {.name = "lineSpec", .description = "Line style/color shorthand.", .kind = ParamKind::LineSpec},
};
constexpr ParamDoc kYProps[] = {
    {.name = "Y", .description = "Y data; X defaults to 1:numel(Y).", .kind = ParamKind::Array},
    {.name = "props", .description = "Name/value style properties.", .kind = ParamKind::Any, .repeating = true},
};
constexpr ParamDoc kXY[] = {
    {.name = "X", .description = "X data.", .kind = ParamKind::Array},
    {.name = "Y", .description = "Y data.", .kind = ParamKind::Array},
};
constexpr ParamDoc kXYSpec[] = {
    {.name = "X", .description = "X data.", .kind = ParamKind::Array},
    {.name = "Y", .description = "Y data.", .kind = ParamKind::Array},
    {.name = "lineSpec", .description = "Line style/color shorthand.", .kind = ParamKind::LineSpec},
};
constexpr ParamDoc kXYProps[] = {
    {.name = "X", .description = "X data.", .kind = ParamKind::Array},
    {.name = "Y", .description = "Y data.", .kind = ParamKind::Array},
    {.name = "props", .description = "Name/value style properties.", .kind = ParamKind::Any, .repeating = true},
};
// The handle comes first in this and the other kAx lists, matching its place in the call.
constexpr ParamDoc kAxY[] = {
    {.name = "ax", .description = "Target axes handle.", .kind = ParamKind::AxesHandle},
    {.name = "Y", .description = "Y data; X defaults to 1:numel(Y).", .kind = ParamKind::Array},
};
constexpr ParamDoc kAxXY[] = {
    {.name = "ax", .description = "Target axes handle.", .kind = ParamKind::AxesHandle},
    {.name = "X", .description = "X data.", .kind = ParamKind::Array},
    {.name = "Y", .description = "Y data.", .kind = ParamKind::Array},
};
constexpr ParamDoc kAxXYSpec[] = {
    {.name = "ax", .description = "Target axes handle.", .kind = ParamKind::AxesHandle},
    {.name = "X", .description = "X data.", .kind = ParamKind::Array},
    {.name = "Y", .description = "Y data.", .kind = ParamKind::Array},
    {.name = "lineSpec", .description = "Line style/color shorthand.", .kind = ParamKind::LineSpec},
};
constexpr ParamDoc kAxXYProps[] = {
    {.name = "ax", .description = "Target axes handle.", .kind = ParamKind::AxesHandle},
    {.name = "X", .description = "X data.", .kind = ParamKind::Array},
    {.name = "Y", .description = "Y data.", .kind = ParamKind::Array},
    {.name = "props", .description = "Name/value style properties.", .kind = ParamKind::Any, .repeating = true},
};
// A single repeating entry describes the whole run X1, Y1, X2, Y2 and so on, because the number of
// series is open and style tokens may stand between the pairs.
constexpr ParamDoc kSeries[] = {
    {.name = "series", .description = "Interleaved X/Y series pairs with optional per-series style tokens.",
     .kind = ParamKind::Any, .repeating = true},
};
constexpr ParamDoc kAxSeries[] = {
    {.name = "ax", .description = "Target axes handle.", .kind = ParamKind::AxesHandle},
    {.name = "series", .description = "Interleaved X/Y series pairs with optional per-series style tokens.",
     .kind = ParamKind::Any, .repeating = true},
};
// One handle is returned however many series are drawn: plot(X1, Y1, X2, Y2) gives the handle of
// the first line.
constexpr ParamDoc kOutputs[] = {
    {.name = "h", .description = "Handle to the first line object in the rendered plot series.",
     .kind = ParamKind::Number},
};
// The text and the input list of a row are matched by hand, so when one changes the other has to
// follow. Handle forms are separate rows rather than an optional parameter.
constexpr SignatureForm kForms[] = {
    {.form = "h = plot(Y)", .inputs = kY, .outputs = kOutputs},
    {.form = "h = plot(Y, LineSpec)", .inputs = kYSpec, .outputs = kOutputs},
    {.form = "h = plot(Y, Name, Value, ...)", .inputs = kYProps, .outputs = kOutputs},
    {.form = "h = plot(X, Y)", .inputs = kXY, .outputs = kOutputs},
    {.form = "h = plot(X, Y, LineSpec)", .inputs = kXYSpec, .outputs = kOutputs},
    {.form = "h = plot(X, Y, Name, Value, ...)", .inputs = kXYProps, .outputs = kOutputs},
    {.form = "h = plot(ax, Y)", .inputs = kAxY, .outputs = kOutputs},
    {.form = "h = plot(ax, X, Y)", .inputs = kAxXY, .outputs = kOutputs},
    {.form = "h = plot(ax, X, Y, LineSpec)", .inputs = kAxXYSpec, .outputs = kOutputs},
    {.form = "h = plot(ax, X, Y, Name, Value, ...)", .inputs = kAxXYProps, .outputs = kOutputs},
    {.form = "h = plot(X1, Y1, ..., Xn, Yn)", .inputs = kSeries, .outputs = kOutputs},
    {.form = "h = plot(ax, X1, Y1, ..., Xn, Yn)", .inputs = kAxSeries, .outputs = kOutputs},
};
// Each row pairs a code and the condition behind it with the message prefix and identifier for
// that failure. All four strings are specific to plot.
constexpr ErrorRow kRows[] = {
    {"MX.PLOT.INVALID_ARGUMENT", "Input data, series grammar, axes targeting, or style arguments are invalid.",
     "plot: invalid argument", "Marvex:plot:InvalidArgument"},
    {"MX.PLOT.INTERNAL", "Internal line construction or rendering fails unexpectedly.",
     "plot: internal operation failed", "Marvex:plot:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Plot},
    .name = kName,
    .notes = "Plots are rendered by the host renderer; device inputs may be consumed zero-copy when a shared GPU "
             "context is installed."};
// No kind is given here, so the member keeps its default, whereas patch and pie set it explicitly.
constexpr FusionSpec kFusionSpec{.name = kName, .notes = "plot performs I/O and terminates fusion graphs."};

// A thin adapter that gives plot_body the signature the registration expects. It moves args, so
// any step added after the call must not read them.
BuiltinResult plot_builtin(BuiltinArgs args) { return Value(QV_TRY(plot_body(std::move(args)))); }

// The definition sits at namespace scope so that its constructor runs before any call by name. The
// name appears in the specs through the same kName constant, which keeps the entries in agreement.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create 2-D line plots.",
    .category = "plotting",
    .keywords = "plot,line,2d,visualization",
    .param_types = {Type::Any{}},
    .return_type = Type::Num{},
    .implementation = plot_builtin,
    .signature = &kSignature,
    .marks = {true, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::plot
