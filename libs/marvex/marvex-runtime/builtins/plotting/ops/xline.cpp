// xline: vertical reference lines at the given x coordinates in the current axes.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/line_plot.hpp"

namespace marvex_runtime::builtins::plotting::ops::xline {

namespace {

// Makes xline available as a builtin and describes its forms; reference_line_builtin parses the
// arguments and draws. xline_builtin hands over the name, the number 0 and all arguments, and
// yline does the same with 1.
constexpr std::string_view kName = "xline";

// Copied into each input list below, so a change to this entry reaches all four forms.
constexpr ParamDoc kCoord{.name = "x",
                          .description = "X-coordinate scalar or numeric vector of vertical line positions.",
                          .kind = ParamKind::Array};
constexpr ParamDoc kIn1[] = {kCoord};
// One slot serves two meanings: text such as '--r' is a line style, other text is a label. This
// table only states that; xline_builtin does not tell them apart.
constexpr ParamDoc kIn2[] = {
    kCoord, {.name = "style_or_label", .description = "LineSpec token (for example '--r') or label text.",
             .optional = true}};
constexpr ParamDoc kIn3[] = {
    kCoord,
    {.name = "linespec", .description = "Line style token (for example '--r').", .kind = ParamKind::LineSpec},
    {.name = "label", .description = "Reference line label text.", .kind = ParamKind::Text}};
// The single repeating entry stands for any number of trailing arguments, so xline(5, 'LineWidth',
// 2) has both extra arguments covered by it.
constexpr ParamDoc kIn4[] = {
    kCoord,
    {.name = "props",
     .description = "Style arguments and Name/Value pairs (Color, LineWidth, LineStyle, LabelOrientation, Visible).",
     .kind = ParamKind::Any, .repeating = true}};
constexpr ParamDoc kOutputs[] = {
    {.name = "h", .description = "Reference line handle scalar or row vector when multiple coordinates are provided.",
     .kind = ParamKind::Array}};
constexpr SignatureForm kForms[] = {
    {.form = "h = xline(x)", .inputs = kIn1, .outputs = kOutputs},
    {.form = "h = xline(x, styleOrLabel)", .inputs = kIn2, .outputs = kOutputs},
    {.form = "h = xline(x, LineSpec, label)", .inputs = kIn3, .outputs = kOutputs},
    {.form = "h = xline(x, Name, Value, ...)", .inputs = kIn4, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.XLINE.INVALID_ARGUMENT", "Coordinate input, style arguments, or Name/Value pairs are invalid.",
     "xline: invalid argument", "Marvex:xline:InvalidArgument"},
    {"MX.XLINE.INTERNAL", "Internal plotting state update fails.", "xline: internal operation failed",
     "Marvex:xline:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

// The 0 means vertical lines and must stay matched to reference_line_builtin. args is given up by
// the move, which is fine as nothing follows the call.
BuiltinResult xline_builtin(BuiltinArgs args) { return reference_line_builtin(kName, 0, std::move(args)); }

// The return type is Any because the handle is a scalar for one coordinate and a row vector for
// several.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Draw vertical reference lines on current or specified axes.",
    .category = "plotting",
    .keywords = "xline,reference,line,plotting",
    .param_types = {Type::Any{}},
    .return_type = Type::Any{},
    .implementation = xline_builtin,
    .signature = &kSignature,
    .marks = {true, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::xline
