// suptitle: the title above all subplots of a figure.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/axes_commands.hpp"

namespace marvex_runtime::builtins::plotting::ops::suptitle {

namespace {

constexpr std::string_view kName = "suptitle";

// Each call form has its own input list, because the optional leading figure shifts the text from
// the first place to the second.
constexpr ParamDoc kInputs0[] = {
    {.name = "txt", .description = "string/char/cellstr-like multiline forms; numeric scalars also accepted", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs0[] = {
    {.name = "h", .description = "Figure title handle.", .kind = ParamKind::Number},
};
constexpr ParamDoc kInputs1[] = {
    {.name = "fig", .description = "Figure handle.", .kind = ParamKind::Number},
    {.name = "txt", .description = "string/char/cellstr-like multiline forms; numeric scalars also accepted", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs1[] = {
    {.name = "h", .description = "Figure title handle.", .kind = ParamKind::Number},
};
// Name and Value are listed once here; the trailing dots in the form string tell the reader that
// the pair can be repeated.
constexpr ParamDoc kInputs2[] = {
    {.name = "txt", .description = "string/char/cellstr-like multiline forms; numeric scalars also accepted", .kind = ParamKind::Any},
    {.name = "Name", .description = "Text property name.", .kind = ParamKind::OptionName},
    {.name = "Value", .description = "Text property value.", .kind = ParamKind::OptionValue},
};
constexpr ParamDoc kOutputs2[] = {
    {.name = "h", .description = "Figure title handle.", .kind = ParamKind::Number},
};
constexpr ParamDoc kInputs3[] = {
    {.name = "fig", .description = "Figure handle.", .kind = ParamKind::Number},
    {.name = "txt", .description = "string/char/cellstr-like multiline forms; numeric scalars also accepted", .kind = ParamKind::Any},
    {.name = "Name", .description = "Text property name.", .kind = ParamKind::OptionName},
    {.name = "Value", .description = "Text property value.", .kind = ParamKind::OptionValue},
};
constexpr ParamDoc kOutputs3[] = {
    {.name = "h", .description = "Figure title handle.", .kind = ParamKind::Number},
};
// The four forms are the combinations of two choices, a leading figure or none and trailing
// property pairs or none. Each entry must point at the input list with the same order as its form
// string, since the two are written separately and nothing here compares them.
constexpr SignatureForm kForms[] = {
    {.form = "h = suptitle(txt)", .inputs = kInputs0, .outputs = kOutputs0},
    {.form = "h = suptitle(fig, txt)", .inputs = kInputs1, .outputs = kOutputs1},
    {.form = "h = suptitle(txt, Name, Value, ...)", .inputs = kInputs2, .outputs = kOutputs2},
    {.form = "h = suptitle(fig, txt, Name, Value, ...)", .inputs = kInputs3, .outputs = kOutputs3},
};
// This file never picks a row by index; the table is only reached through kSignature.
constexpr ErrorRow kRows[] = {
    {"MX.SUPTITLE.INVALID_ARGUMENT", "Figure handle, text payload, or property/value arguments are invalid.", "suptitle: invalid argument", "Marvex:suptitle:InvalidArgument"},
    {"MX.SUPTITLE.INTERNAL", "Internal plotting state update fails.", "suptitle: internal operation failed", "Marvex:suptitle:Internal"},
};
// It holds references to the tables above, which have static storage and so stay valid for as long
// as the registration that points here.
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

// Parsing of the optional figure, the text and the pairs is left to set_figure_super_title, which
// takes over the arguments and gets kName to know which builtin is calling. QV_TRY returns early
// with its error, so a Value is built only from a successful result.
BuiltinResult suptitle_builtin(BuiltinArgs args) {
    return Value(QV_TRY(set_figure_super_title(kName, std::move(args))));
}

// The object exists for its constructor, which runs during static initialization. kSignature is
// constexpr and therefore ready by then, whatever the order of the source files.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Set a centered figure-level title (legacy alias of `sgtitle`).",
    .category = "plotting",
    .keywords = "suptitle,sgtitle,subplot,title,plotting",
    .param_types = {Type::Any{}},
    .return_type = Type::Num{},
    .implementation = suptitle_builtin,
    .signature = &kSignature,
    .marks = {false, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::suptitle
