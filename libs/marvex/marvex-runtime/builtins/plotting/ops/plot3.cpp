// plot3: 3-D line series into the current axes (or the axes of a leading handle).
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/line_plot.hpp"

namespace marvex_runtime::builtins::plotting::ops::plot3 {

namespace {

// Publishes the 3-D line builtin and its help data. Unlike the tables for plot, the parameters are
// defined once and then copied into the input list of each form, so a changed description reaches
// every form that uses it. The lists feed the form table, which joins the error rows in
// kSignature, and the registration object points there. A call passes through plot3_builtin to
// plot3_body, where the work is done.
constexpr std::string_view kName = "plot3";

constexpr ParamDoc kAx{.name = "ax", .description = "Target axes handle.", .kind = ParamKind::AxesHandle};
constexpr ParamDoc kX{.name = "X", .description = "X data.", .kind = ParamKind::Array};
constexpr ParamDoc kY{.name = "Y", .description = "Y data.", .kind = ParamKind::Array};
constexpr ParamDoc kZ{.name = "Z", .description = "Z data.", .kind = ParamKind::Array};
constexpr ParamDoc kSpec{.name = "lineSpec", .description = "Line style/color shorthand.", .kind = ParamKind::LineSpec};
constexpr ParamDoc kProps{.name = "props", .description = "Name/value style properties.", .kind = ParamKind::Any,
                          .repeating = true};
// Data comes in threes here, so a second series starts at the fourth argument unless style tokens
// stand between.
constexpr ParamDoc kSeries{.name = "series",
                           .description = "Interleaved X/Y/Z series triplets with optional per-series style tokens.",
                           .kind = ParamKind::Any, .repeating = true};
// Lists 1 to 3 are repeated as 4 to 6 with the axes handle in front; a change to one half usually
// belongs in the other as well.
constexpr ParamDoc kIn1[] = {kX, kY, kZ};
constexpr ParamDoc kIn2[] = {kX, kY, kZ, kSpec};
constexpr ParamDoc kIn3[] = {kX, kY, kZ, kProps};
constexpr ParamDoc kIn4[] = {kAx, kX, kY, kZ};
constexpr ParamDoc kIn5[] = {kAx, kX, kY, kZ, kSpec};
constexpr ParamDoc kIn6[] = {kAx, kX, kY, kZ, kProps};
constexpr ParamDoc kIn7[] = {kSeries};
constexpr ParamDoc kIn8[] = {kAx, kSeries};
// With several triplets the result is still one number, the handle of the first line.
constexpr ParamDoc kOutputs[] = {
    {.name = "h", .description = "Handle to the first 3-D line object in the rendered series.",
     .kind = ParamKind::Number}};
// Rows refer to the kIn arrays by number, so inserting a list in the middle means checking each
// row below it.
constexpr SignatureForm kForms[] = {
    {.form = "h = plot3(X, Y, Z)", .inputs = kIn1, .outputs = kOutputs},
    {.form = "h = plot3(X, Y, Z, LineSpec)", .inputs = kIn2, .outputs = kOutputs},
    {.form = "h = plot3(X, Y, Z, Name, Value, ...)", .inputs = kIn3, .outputs = kOutputs},
    {.form = "h = plot3(ax, X, Y, Z)", .inputs = kIn4, .outputs = kOutputs},
    {.form = "h = plot3(ax, X, Y, Z, LineSpec)", .inputs = kIn5, .outputs = kOutputs},
    {.form = "h = plot3(ax, X, Y, Z, Name, Value, ...)", .inputs = kIn6, .outputs = kOutputs},
    {.form = "h = plot3(X1, Y1, Z1, ..., Xn, Yn, Zn)", .inputs = kIn7, .outputs = kOutputs},
    {.form = "h = plot3(ax, X1, Y1, Z1, ..., Xn, Yn, Zn)", .inputs = kIn8, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.PLOT3.INVALID_ARGUMENT", "Input data, series grammar, axes targeting, or style arguments are invalid.",
     "plot3: invalid argument", "Marvex:plot3:InvalidArgument"},
    {"MX.PLOT3.INTERNAL", "Internal 3-D line construction or rendering fails unexpectedly.",
     "plot3: internal operation failed", "Marvex:plot3:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Plot},
    .name = kName,
    .notes = "plot3 is a plotting sink; GPU inputs may remain on device when shared plotting context is installed."};
// The kind is left at its default, as it is for plot.
constexpr FusionSpec kFusionSpec{.name = kName, .notes = "plot3 performs rendering and terminates fusion graphs."};

// Wraps the handle from plot3_body in a Value. The arguments are moved away by the call.
BuiltinResult plot3_builtin(BuiltinArgs args) { return Value(QV_TRY(plot3_body(std::move(args)))); }

// The registered name is the one used in scripts and tests; the pointers refer to constants that
// live as long as the program.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create 3-D line plots.",
    .category = "plotting",
    .keywords = "plot3,line,3d,visualization",
    .param_types = {Type::Any{}},
    .return_type = Type::Num{},
    .implementation = plot3_builtin,
    .signature = &kSignature,
    .marks = {true, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::plot3
