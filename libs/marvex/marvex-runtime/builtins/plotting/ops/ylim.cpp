// ylim: queries or sets the Y-axis limits of the current axes.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/axes_commands.hpp"

namespace marvex_runtime::builtins::plotting::ops::ylim {

namespace {

// Makes ylim available as a builtin for reading or changing the y limits. ylim_builtin is a thin
// entry point: axis_limits_command receives the name, the axis number 1 and the arguments, and
// xlim shares it with 0.
constexpr std::string_view kName = "ylim";

constexpr ParamDoc kOutputs0[] = {
    {.name = "limits", .description = "Two-element vector [ymin ymax] or [NaN NaN] when auto.", .kind = ParamKind::Array},
};
constexpr ParamDoc kInputs1[] = {
    {.name = "limits", .description = "Two-element numeric vector [ymin ymax].", .kind = ParamKind::Array},
};
constexpr ParamDoc kOutputs1[] = {
    {.name = "limits", .description = "Two-element vector [ymin ymax] or [NaN NaN] when auto.", .kind = ParamKind::Array},
};
constexpr ParamDoc kInputs2[] = {
    {.name = "mode", .description = "Limit mode string ('auto', 'tight', or 'manual').", .kind = ParamKind::Text},
};
constexpr ParamDoc kOutputs2[] = {
    {.name = "limits", .description = "Two-element vector [ymin ymax] or [NaN NaN] when auto.", .kind = ParamKind::Array},
};
// The forms take no argument, a two-element vector or a mode word. There is no ax form among them,
// unlike ylabel, and ylim_builtin itself does not reject anything.
constexpr SignatureForm kForms[] = {
    {.form = "limits = ylim()", .outputs = kOutputs0},
    {.form = "limits = ylim([ymin ymax])", .inputs = kInputs1, .outputs = kOutputs1},
    {.form = "limits = ylim(mode)", .inputs = kInputs2, .outputs = kOutputs2},
};
constexpr ErrorRow kRows[] = {
    {"MX.YLIM.INVALID_ARGUMENT", "Argument count, mode, or limit vector is invalid.", "ylim: invalid argument", "Marvex:ylim:InvalidArgument"},
    {"MX.YLIM.INTERNAL", "Internal plotting state update fails.", "ylim: internal operation failed", "Marvex:ylim:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

// The 1 selects the y axis; with 0 this would act on the x limits under the name ylim. Success and
// failure both pass through unchanged.
BuiltinResult ylim_builtin(BuiltinArgs args) {
    return axis_limits_command(kName, 1, args);
}

// Tensor is declared as the return type since even a call that sets limits is described as
// answering with a two-element vector.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Query or set Y-axis limits.",
    .category = "plotting",
    .keywords = "ylim,plotting,axes",
    .param_types = {Type::Any{}},
    .return_type = Type::Tensor{},
    .implementation = ylim_builtin,
    .signature = &kSignature,
    .marks = {false, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::ylim
