// zlabel: the z-axis label of the current or given axes.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/axes_commands.hpp"

namespace marvex_runtime::builtins::plotting::ops::zlabel {

namespace {

// Makes zlabel available as a builtin and describes its call forms and errors; axes_label_command
// carries out the request. zlabel_builtin contributes the builtin's name and the number 4, sends
// all arguments along, and wraps the result in a Value. xlabel and ylabel follow the same path
// with 2 and 3.
constexpr std::string_view kName = "zlabel";

constexpr ParamDoc kInputs0[] = {
    {.name = "txt", .description = "string/char/cellstr-like multiline forms", .kind = ParamKind::Text},
};
constexpr ParamDoc kOutputs0[] = {
    {.name = "h", .description = "Text object handle.", .kind = ParamKind::Number},
};
constexpr ParamDoc kInputs1[] = {
    {.name = "ax", .description = "Axes handle.", .kind = ParamKind::AxesHandle},
    {.name = "txt", .description = "string/char/cellstr-like multiline forms", .kind = ParamKind::Text},
};
constexpr ParamDoc kOutputs1[] = {
    {.name = "h", .description = "Text object handle.", .kind = ParamKind::Number},
};
constexpr ParamDoc kInputs2[] = {
    {.name = "txt", .description = "string/char/cellstr-like multiline forms", .kind = ParamKind::Text},
    {.name = "Name", .description = "Text property name.", .kind = ParamKind::OptionName},
    {.name = "Value", .description = "Text property value.", .kind = ParamKind::OptionValue},
};
constexpr ParamDoc kOutputs2[] = {
    {.name = "h", .description = "Text object handle.", .kind = ParamKind::Number},
};
constexpr ParamDoc kInputs3[] = {
    {.name = "ax", .description = "Axes handle.", .kind = ParamKind::AxesHandle},
    {.name = "txt", .description = "string/char/cellstr-like multiline forms", .kind = ParamKind::Text},
    {.name = "Name", .description = "Text property name.", .kind = ParamKind::OptionName},
    {.name = "Value", .description = "Text property value.", .kind = ParamKind::OptionValue},
};
constexpr ParamDoc kOutputs3[] = {
    {.name = "h", .description = "Text object handle.", .kind = ParamKind::Number},
};
// The Name/Value forms show one pair followed by dots: further pairs may follow, as in
// zlabel('Depth', 'FontSize', 12, 'Color', 'r'). Splitting off a leading ax and reading the pairs
// is left to axes_label_command.
constexpr SignatureForm kForms[] = {
    {.form = "h = zlabel(txt)", .inputs = kInputs0, .outputs = kOutputs0},
    {.form = "h = zlabel(ax, txt)", .inputs = kInputs1, .outputs = kOutputs1},
    {.form = "h = zlabel(txt, Name, Value, ...)", .inputs = kInputs2, .outputs = kOutputs2},
    {.form = "h = zlabel(ax, txt, Name, Value, ...)", .inputs = kInputs3, .outputs = kOutputs3},
};
// Unlike the table in view, this one has no index constants tied to its order; it is used here
// only through kSignature.
constexpr ErrorRow kRows[] = {
    {"MX.ZLABEL.INVALID_ARGUMENT", "Axes handle, text payload, or property/value arguments are invalid.", "zlabel: invalid argument", "Marvex:zlabel:InvalidArgument"},
    {"MX.ZLABEL.INTERNAL", "Internal plotting state update fails.", "zlabel: internal operation failed", "Marvex:zlabel:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

// The number 4 picks the z label and is a plain integer, so the compiler will not notice a wrong
// one. An error leaves through QV_TRY before the Value is made. The arguments are moved into the
// command, so any later use of args here would read a moved-from object.
BuiltinResult zlabel_builtin(BuiltinArgs args) {
    return Value(QV_TRY(axes_label_command(kName, 4, std::move(args))));
}

// The initializers name their fields and must keep the order in which those fields are declared,
// as C++ requires. Num is the return type because the label's handle is a single number.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Set z-axis label text for current or specified axes.",
    .category = "plotting",
    .keywords = "zlabel,plotting",
    .param_types = {Type::Any{}},
    .return_type = Type::Num{},
    .implementation = zlabel_builtin,
    .signature = &kSignature,
    .marks = {false, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::zlabel
