// yline: horizontal reference lines at the given y coordinates in the current axes.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/line_plot.hpp"

namespace marvex_runtime::builtins::plotting::ops::yline {

namespace {

// Makes yline available as a builtin and describes its forms, while reference_line_builtin handles
// the arguments and the drawing. yline_builtin adds the name and the number 1, where xline adds 0.
constexpr std::string_view kName = "yline";

// Shared by the four input lists, which each hold their own copy made at compile time.
constexpr ParamDoc kCoord{.name = "y",
                          .description = "Y-coordinate scalar or numeric vector of horizontal line positions.",
                          .kind = ParamKind::Array};
constexpr ParamDoc kIn1[] = {kCoord};
constexpr ParamDoc kIn2[] = {
    kCoord, {.name = "style_or_label", .description = "LineSpec token (for example '--r') or label text.",
             .optional = true}};
// Here style and label have separate slots in a fixed order, style first, unlike the form above
// where one argument may be either.
constexpr ParamDoc kIn3[] = {
    kCoord,
    {.name = "linespec", .description = "Line style token (for example '--r').", .kind = ParamKind::LineSpec},
    {.name = "label", .description = "Reference line label text.", .kind = ParamKind::Text}};
constexpr ParamDoc kIn4[] = {
    kCoord,
    {.name = "props",
     .description = "Style arguments and Name/Value pairs (Color, LineWidth, LineStyle, LabelOrientation, Visible).",
     .kind = ParamKind::Any, .repeating = true}};
// One output list serves every form, because the handle's shape depends on the number of
// coordinates and not on the form: three y values give a row of three handles.
constexpr ParamDoc kOutputs[] = {
    {.name = "h", .description = "Reference line handle scalar or row vector when multiple coordinates are provided.",
     .kind = ParamKind::Array}};
constexpr SignatureForm kForms[] = {
    {.form = "h = yline(y)", .inputs = kIn1, .outputs = kOutputs},
    {.form = "h = yline(y, styleOrLabel)", .inputs = kIn2, .outputs = kOutputs},
    {.form = "h = yline(y, LineSpec, label)", .inputs = kIn3, .outputs = kOutputs},
    {.form = "h = yline(y, Name, Value, ...)", .inputs = kIn4, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.YLINE.INVALID_ARGUMENT", "Coordinate input, style arguments, or Name/Value pairs are invalid.",
     "yline: invalid argument", "Marvex:yline:InvalidArgument"},
    {"MX.YLINE.INTERNAL", "Internal plotting state update fails.", "yline: internal operation failed",
     "Marvex:yline:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

// The 1 means horizontal lines, the counterpart of xline's 0. Swapping the two would turn the
// lines without any compile error.
BuiltinResult yline_builtin(BuiltinArgs args) { return reference_line_builtin(kName, 1, std::move(args)); }

// Any is declared because the result may be one handle or a row vector of them.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Draw horizontal reference lines on current or specified axes.",
    .category = "plotting",
    .keywords = "yline,reference,line,plotting",
    .param_types = {Type::Any{}},
    .return_type = Type::Any{},
    .implementation = yline_builtin,
    .signature = &kSignature,
    .marks = {true, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::yline
