// xlabel: the x-axis label of the current or given axes.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/axes_commands.hpp"

namespace marvex_runtime::builtins::plotting::ops::xlabel {

namespace {

// Makes xlabel available as a builtin and describes its call forms and errors, while
// axes_label_command does the labelling. A call enters xlabel_builtin, which passes on the
// builtin's name, the number 2 and the untouched arguments, then wraps the result in a Value.
// ylabel and zlabel go through the same function with 3 and 4.
constexpr std::string_view kName = "xlabel";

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
// An optional leading ax and optional Name/Value pairs combine into four forms. They only describe
// the calls: xlabel_builtin forwards its arguments without counting or checking them.
constexpr SignatureForm kForms[] = {
    {.form = "h = xlabel(txt)", .inputs = kInputs0, .outputs = kOutputs0},
    {.form = "h = xlabel(ax, txt)", .inputs = kInputs1, .outputs = kOutputs1},
    {.form = "h = xlabel(txt, Name, Value, ...)", .inputs = kInputs2, .outputs = kOutputs2},
    {.form = "h = xlabel(ax, txt, Name, Value, ...)", .inputs = kInputs3, .outputs = kOutputs3},
};
// No code here selects a row by index; the table is used only as part of kSignature.
constexpr ErrorRow kRows[] = {
    {"MX.XLABEL.INVALID_ARGUMENT", "Axes handle, text payload, or property/value arguments are invalid.", "xlabel: invalid argument", "Marvex:xlabel:InvalidArgument"},
    {"MX.XLABEL.INTERNAL", "Internal plotting state update fails.", "xlabel: internal operation failed", "Marvex:xlabel:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

// The number 2 is what separates this call from those of ylabel and zlabel, so it must stay in
// step with axes_label_command. On failure QV_TRY returns the error at once, and a Value is built
// only from a successful result. args is moved from and must not be read afterwards.
BuiltinResult xlabel_builtin(BuiltinArgs args) {
    return Value(QV_TRY(axes_label_command(kName, 2, std::move(args))));
}

// A namespace-scope object, so its constructor runs during static initialization. xlabel_builtin
// has internal linkage and leaves this file only as the pointer given here.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Set the current axes x-axis label.",
    .category = "plotting",
    .keywords = "xlabel,plotting",
    .param_types = {Type::Any{}},
    .return_type = Type::Num{},
    .implementation = xlabel_builtin,
    .signature = &kSignature,
    .marks = {false, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::xlabel
