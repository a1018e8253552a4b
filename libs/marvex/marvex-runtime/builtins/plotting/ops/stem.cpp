// stem: one series drawn as vertical stems from a baseline into the current axes (or the axes of a leading handle).
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/line_plot.hpp"

namespace marvex_runtime::builtins::plotting::ops::stem {

namespace {

constexpr std::string_view kName = "stem";

constexpr ParamDoc kAx{.name = "ax", .description = "Target axes handle.", .kind = ParamKind::AxesHandle};
constexpr ParamDoc kX{.name = "X", .description = "X samples.", .kind = ParamKind::Array};
constexpr ParamDoc kY{.name = "Y", .description = "Y samples.", .kind = ParamKind::Array};
// Replaces kY where no X is given, because the documentation must then state the default: three
// samples are placed at X = 1, 2, 3.
constexpr ParamDoc kLoneY{.name = "Y", .description = "Y samples. X defaults to 1:numel(Y).", .kind = ParamKind::Array};
constexpr ParamDoc kSpec{.name = "lineSpec", .description = "Line style shorthand such as '--r'.",
                         .kind = ParamKind::LineSpec};
constexpr ParamDoc kProps{.name = "props", .description = "Name/value style properties.", .kind = ParamKind::Any,
                          .repeating = true};

constexpr ParamDoc kIn1[] = {kLoneY};
constexpr ParamDoc kIn2[] = {kX, kY};
constexpr ParamDoc kIn3[] = {kX, kY, kSpec};
constexpr ParamDoc kIn4[] = {kX, kY, kProps};
// From here to kIn8 the lists repeat kIn1 to kIn4 with the axes handle put first.
constexpr ParamDoc kIn5[] = {kAx, kLoneY};
constexpr ParamDoc kIn6[] = {kAx, kX, kY};
constexpr ParamDoc kIn7[] = {kAx, kX, kY, kSpec};
constexpr ParamDoc kIn8[] = {kAx, kX, kY, kProps};
// The last four arrays add what stairs does not document: a lone Y followed by a line spec or by
// properties, first without and then with an axes handle.
constexpr ParamDoc kIn9[] = {kLoneY, kSpec};
constexpr ParamDoc kIn10[] = {kLoneY, kProps};
constexpr ParamDoc kIn11[] = {kAx, kLoneY, kSpec};
constexpr ParamDoc kIn12[] = {kAx, kLoneY, kProps};
constexpr ParamDoc kOutputs[] = {
    {.name = "h", .description = "Handle to the rendered stem plot.", .kind = ParamKind::Number}};
// The table is the full product of three choices: Y or X with Y, then no style, a line spec or
// pairs, then with or without ax. That makes 2 x 3 x 2 = 12 forms. The array numbers do not follow
// the table order; the second form, for instance, uses kIn9. Match them by content and not by
// position.
constexpr SignatureForm kForms[] = {
    {.form = "h = stem(Y)", .inputs = kIn1, .outputs = kOutputs},
    {.form = "h = stem(Y, LineSpec)", .inputs = kIn9, .outputs = kOutputs},
    {.form = "h = stem(Y, Name, Value, ...)", .inputs = kIn10, .outputs = kOutputs},
    {.form = "h = stem(X, Y)", .inputs = kIn2, .outputs = kOutputs},
    {.form = "h = stem(X, Y, LineSpec)", .inputs = kIn3, .outputs = kOutputs},
    {.form = "h = stem(X, Y, Name, Value, ...)", .inputs = kIn4, .outputs = kOutputs},
    {.form = "h = stem(ax, Y)", .inputs = kIn5, .outputs = kOutputs},
    {.form = "h = stem(ax, Y, LineSpec)", .inputs = kIn11, .outputs = kOutputs},
    {.form = "h = stem(ax, Y, Name, Value, ...)", .inputs = kIn12, .outputs = kOutputs},
    {.form = "h = stem(ax, X, Y)", .inputs = kIn6, .outputs = kOutputs},
    {.form = "h = stem(ax, X, Y, LineSpec)", .inputs = kIn7, .outputs = kOutputs},
    {.form = "h = stem(ax, X, Y, Name, Value, ...)", .inputs = kIn8, .outputs = kOutputs},
};
// The row layout is code, description, message, identifier. The tests look for the message and the
// identifier of the first row word for word.
constexpr ErrorRow kRows[] = {
    {"MX.STEM.INVALID_ARGUMENT", "Input data, axes targeting, or style arguments are invalid.",
     "stem: invalid argument", "Marvex:stem:InvalidArgument"},
    {"MX.STEM.INTERNAL", "Internal plot construction or rendering fails unexpectedly.",
     "stem: internal operation failed", "Marvex:stem:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Plot},
    .name = kName,
    .notes = "stem is a plotting sink; GPU inputs may remain on device when shared plotting context is "
             "installed."};
// As in stairs, the kind is given explicitly instead of being left to the default.
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "stem performs rendering and terminates fusion graphs."};

// Everything specific to stems, such as BaseValue, BaseLine and the 'filled' token, is interpreted
// inside stem_body. This function only gives up the arguments and wraps the resulting handle.
BuiltinResult stem_builtin(BuiltinArgs args) { return Value(QV_TRY(stem_body(std::move(args)))); }

// Adding an option to stem does not require a change here: param_types holds a single Any, and the
// accepted shapes are documented through kSignature.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create stem plots for discrete sequences and sampled data.",
    .category = "plotting",
    .keywords = "stem,plotting,discrete",
    .param_types = {Type::Any{}},
    .return_type = Type::Num{},
    .implementation = stem_builtin,
    .signature = &kSignature,
    .marks = {true, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::stem
