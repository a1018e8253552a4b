// xlim: queries or sets the X-axis limits of the current axes.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/axes_commands.hpp"

namespace marvex_runtime::builtins::plotting::ops::xlim {

namespace {

// Makes xlim available as a builtin that either reports or changes the x limits, with
// axis_limits_command doing both jobs. xlim_builtin adds only the name and the axis number 0; ylim
// calls the same function with 1.
constexpr std::string_view kName = "xlim";

constexpr ParamDoc kOutputs0[] = {
    {.name = "limits", .description = "Two-element vector [xmin xmax] or [NaN NaN] when auto.", .kind = ParamKind::Array},
};
constexpr ParamDoc kInputs1[] = {
    {.name = "limits", .description = "Two-element numeric vector [xmin xmax].", .kind = ParamKind::Array},
};
constexpr ParamDoc kOutputs1[] = {
    {.name = "limits", .description = "Two-element vector [xmin xmax] or [NaN NaN] when auto.", .kind = ParamKind::Array},
};
constexpr ParamDoc kInputs2[] = {
    {.name = "mode", .description = "Limit mode string ('auto', 'tight', or 'manual').", .kind = ParamKind::Text},
};
constexpr ParamDoc kOutputs2[] = {
    {.name = "limits", .description = "Two-element vector [xmin xmax] or [NaN NaN] when auto.", .kind = ParamKind::Array},
};
// Query, explicit limits and mode word are told apart by the argument alone, and xlim_builtin
// leaves that choice to axis_limits_command. All three forms are described as returning the
// limits, so a setter also yields a value.
constexpr SignatureForm kForms[] = {
    {.form = "limits = xlim()", .outputs = kOutputs0},
    {.form = "limits = xlim([xmin xmax])", .inputs = kInputs1, .outputs = kOutputs1},
    {.form = "limits = xlim(mode)", .inputs = kInputs2, .outputs = kOutputs2},
};
constexpr ErrorRow kRows[] = {
    {"MX.XLIM.INVALID_ARGUMENT", "Argument count, mode, or limit vector is invalid.", "xlim: invalid argument", "Marvex:xlim:InvalidArgument"},
    {"MX.XLIM.INTERNAL", "Internal plotting state update fails.", "xlim: internal operation failed", "Marvex:xlim:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

// The 0 selects the x axis. The command's result is returned as it stands, errors included, with
// no wrapping in a Value as the label builtins need.
BuiltinResult xlim_builtin(BuiltinArgs args) {
    return axis_limits_command(kName, 0, args);
}

// The return type is a tensor because the answer is a two-element vector, even for the mode form.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Query or set X-axis limits.",
    .category = "plotting",
    .keywords = "xlim,plotting,axes",
    .param_types = {Type::Any{}},
    .return_type = Type::Tensor{},
    .implementation = xlim_builtin,
    .signature = &kSignature,
    .marks = {false, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::xlim
