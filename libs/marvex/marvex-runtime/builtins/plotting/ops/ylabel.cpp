// ylabel: the y-axis label of the current or given axes.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/axes_commands.hpp"

namespace marvex_runtime::builtins::plotting::ops::ylabel {

namespace {

// Makes ylabel available as a builtin and describes its call forms and errors, leaving the
// labelling to axes_label_command. ylabel_builtin supplies the builtin's name and the number 3,
// forwards the arguments as received, and turns the result into a Value. Its siblings xlabel and
// zlabel differ in the name and in the numbers 2 and 4.
constexpr std::string_view kName = "ylabel";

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
// Each form exists with and without a leading ax. ylabel_builtin does not look at this table or at
// the argument count, so editing a form changes the description and not what a call accepts.
constexpr SignatureForm kForms[] = {
    {.form = "h = ylabel(txt)", .inputs = kInputs0, .outputs = kOutputs0},
    {.form = "h = ylabel(ax, txt)", .inputs = kInputs1, .outputs = kOutputs1},
    {.form = "h = ylabel(txt, Name, Value, ...)", .inputs = kInputs2, .outputs = kOutputs2},
    {.form = "h = ylabel(ax, txt, Name, Value, ...)", .inputs = kInputs3, .outputs = kOutputs3},
};
// The rows reach the outside only through kSignature; ylabel_builtin passes on whatever error
// axes_label_command produces.
constexpr ErrorRow kRows[] = {
    {"MX.YLABEL.INVALID_ARGUMENT", "Axes handle, text payload, or property/value arguments are invalid.", "ylabel: invalid argument", "Marvex:ylabel:InvalidArgument"},
    {"MX.YLABEL.INTERNAL", "Internal plotting state update fails.", "ylabel: internal operation failed", "Marvex:ylabel:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

// The number 3 directs the shared command to the y label; copying this function for another axis
// means changing both name and number. QV_TRY unwraps a success and returns early on an error, so
// the Value constructor never sees a failure.
BuiltinResult ylabel_builtin(BuiltinArgs args) {
    return Value(QV_TRY(axes_label_command(kName, 3, std::move(args))));
}

// Construction during static initialization hands over the function pointer and the address of
// kSignature. That address stays valid because kSignature has static storage.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Set the current axes y-axis label.",
    .category = "plotting",
    .keywords = "ylabel,plotting",
    .param_types = {Type::Any{}},
    .return_type = Type::Num{},
    .implementation = ylabel_builtin,
    .signature = &kSignature,
    .marks = {false, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::ylabel
