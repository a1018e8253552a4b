// caxis: queries or sets the color limits of the current axes.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/axes_commands.hpp"

namespace marvex_runtime::builtins::plotting::ops::caxis {

namespace {

constexpr std::string_view kName = "caxis";

constexpr ParamDoc kOutputs0[] = {
    {.name = "limits", .description = "Two-element color limit vector [cmin cmax] or [NaN NaN] when auto.", .kind = ParamKind::Array},
};
constexpr ParamDoc kInputs1[] = {
    {.name = "limits", .description = "Two-element numeric vector [cmin cmax].", .kind = ParamKind::Array},
};
constexpr ParamDoc kOutputs1[] = {
    {.name = "limits", .description = "Two-element color limit vector [cmin cmax] or [NaN NaN] when auto.", .kind = ParamKind::Array},
};
constexpr ParamDoc kInputs2[] = {
    {.name = "mode", .description = "Limit mode string ('auto', 'tight', or 'manual').", .kind = ParamKind::Text},
};
constexpr ParamDoc kOutputs2[] = {
    {.name = "limits", .description = "Two-element color limit vector [cmin cmax] or [NaN NaN] when auto.", .kind = ParamKind::Array},
};
// All three forms return a two-element vector, also when they set something. Automatic limits have
// no numbers to report and come back as [NaN NaN], so a caller has to test for NaN before
// computing with them.
constexpr SignatureForm kForms[] = {
    {.form = "limits = caxis()", .outputs = kOutputs0},
    {.form = "limits = caxis([cmin cmax])", .inputs = kInputs1, .outputs = kOutputs1},
    {.form = "limits = caxis(mode)", .inputs = kInputs2, .outputs = kOutputs2},
};
// These rows go into the signature only; color_limits_command receives just the name and the
// arguments, so the table has to be kept in step with what that command raises.
constexpr ErrorRow kRows[] = {
    {"MX.CAXIS.INVALID_ARGUMENT", "Argument count, mode, or limit vector is invalid.", "caxis: invalid argument", "Marvex:caxis:InvalidArgument"},
    {"MX.CAXIS.INTERNAL", "Internal plotting state update fails.", "caxis: internal operation failed", "Marvex:caxis:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

// Querying, setting and mode words are told apart inside the shared command, which is why an empty
// argument list is passed on unchecked.
BuiltinResult caxis_builtin(BuiltinArgs args) {
    return color_limits_command(kName, args);
}

// The one parameter is typed as anything because it may be a vector or a mode word, while the
// result is a tensor in each form.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Query or set color limits.",
    .category = "plotting",
    .keywords = "caxis,plotting,color",
    .param_types = {Type::Any{}},
    .return_type = Type::Tensor{},
    .implementation = caxis_builtin,
    .signature = &kSignature,
    .marks = {false, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::caxis
