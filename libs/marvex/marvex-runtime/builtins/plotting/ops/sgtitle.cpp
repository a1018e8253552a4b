// sgtitle: the title above all subplots of a figure.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/axes_commands.hpp"

namespace marvex_runtime::builtins::plotting::ops::sgtitle {

namespace {

constexpr std::string_view kName = "sgtitle";

// The digit in the array names ties inputs, outputs and form together: kInputs0 and kOutputs0
// belong to the first entry of kForms, and so on up to 3.
constexpr ParamDoc kInputs0[] = {
    {.name = "txt", .description = "string/char/cellstr-like multiline forms; numeric scalars also accepted", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs0[] = {
    {.name = "h", .description = "Figure title handle.", .kind = ParamKind::Number},
};
// Because txt also accepts numeric scalars, a leading number does not by itself decide the form.
// sgtitle(5) fits the text-only form, while sgtitle(5, 'Run') fits this one, with 5 as the figure.
constexpr ParamDoc kInputs1[] = {
    {.name = "fig", .description = "Figure handle.", .kind = ParamKind::Number},
    {.name = "txt", .description = "string/char/cellstr-like multiline forms; numeric scalars also accepted", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs1[] = {
    {.name = "h", .description = "Figure title handle.", .kind = ParamKind::Number},
};
// Name and Value are listed once, although the form string allows further pairs after them.
constexpr ParamDoc kInputs2[] = {
    {.name = "txt", .description = "string/char/cellstr-like multiline forms; numeric scalars also accepted", .kind = ParamKind::Any},
    {.name = "Name", .description = "Text property name.", .kind = ParamKind::OptionName},
    {.name = "Value", .description = "Text property value.", .kind = ParamKind::OptionValue},
};
constexpr ParamDoc kOutputs2[] = {
    {.name = "h", .description = "Figure title handle.", .kind = ParamKind::Number},
};
// Combines the leading figure of kInputs1 with the property pair of kInputs2, and so describes the
// longest call.
constexpr ParamDoc kInputs3[] = {
    {.name = "fig", .description = "Figure handle.", .kind = ParamKind::Number},
    {.name = "txt", .description = "string/char/cellstr-like multiline forms; numeric scalars also accepted", .kind = ParamKind::Any},
    {.name = "Name", .description = "Text property name.", .kind = ParamKind::OptionName},
    {.name = "Value", .description = "Text property value.", .kind = ParamKind::OptionValue},
};
constexpr ParamDoc kOutputs3[] = {
    {.name = "h", .description = "Figure title handle.", .kind = ParamKind::Number},
};
// The forms come from two independent choices, with or without fig and with or without properties,
// which gives 2 x 2 = 4 entries. A new optional part would need a form for each combination it can
// appear in.
constexpr SignatureForm kForms[] = {
    {.form = "h = sgtitle(txt)", .inputs = kInputs0, .outputs = kOutputs0},
    {.form = "h = sgtitle(fig, txt)", .inputs = kInputs1, .outputs = kOutputs1},
    {.form = "h = sgtitle(txt, Name, Value, ...)", .inputs = kInputs2, .outputs = kOutputs2},
    {.form = "h = sgtitle(fig, txt, Name, Value, ...)", .inputs = kInputs3, .outputs = kOutputs3},
};
// The first row covers what the caller got wrong, the second a failure while the plotting state is
// updated.
constexpr ErrorRow kRows[] = {
    {"MX.SGTITLE.INVALID_ARGUMENT", "Figure handle, text payload, or property/value arguments are invalid.", "sgtitle: invalid argument", "Marvex:sgtitle:InvalidArgument"},
    {"MX.SGTITLE.INTERNAL", "Internal plotting state update fails.", "sgtitle: internal operation failed", "Marvex:sgtitle:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

// The whole argument list is handed over unsorted, so telling a figure handle from numeric text is
// the job of set_figure_super_title. It also receives the name, which lets it report errors under
// this builtin. The title handle it yields becomes the numeric result.
BuiltinResult sgtitle_builtin(BuiltinArgs args) {
    return Value(QV_TRY(set_figure_super_title(kName, std::move(args))));
}

// The constructor runs during static initialization, before anything in this translation unit
// calls sgtitle_builtin. The return type is Num because the result is a handle.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Set a centered title above the entire figure.",
    .category = "plotting",
    .keywords = "sgtitle,subplot,title,plotting",
    .param_types = {Type::Any{}},
    .return_type = Type::Num{},
    .implementation = sgtitle_builtin,
    .signature = &kSignature,
    .marks = {false, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::sgtitle
