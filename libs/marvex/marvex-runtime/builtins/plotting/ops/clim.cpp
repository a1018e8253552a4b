// clim: queries or sets the color limits of the current axes.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/axes_commands.hpp"

namespace marvex_runtime::builtins::plotting::ops::clim {

namespace {

constexpr std::string_view kName = "clim";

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
// These forms describe the calls but do not choose between them: the arguments go on unexamined to
// color_limits_command. Each form returns the limits, so a setting call reports them just as a
// query does.
constexpr SignatureForm kForms[] = {
    {.form = "limits = clim()", .outputs = kOutputs0},
    {.form = "limits = clim([cmin cmax])", .inputs = kInputs1, .outputs = kOutputs1},
    {.form = "limits = clim(mode)", .inputs = kInputs2, .outputs = kOutputs2},
};
// Nothing in clim_builtin raises these rows. They are listed for the signature, so a change to the
// errors of color_limits_command has to be carried over here by hand.
constexpr ErrorRow kRows[] = {
    {"MX.CLIM.INVALID_ARGUMENT", "Argument count, mode, or limit vector is invalid.", "clim: invalid argument", "Marvex:clim:InvalidArgument"},
    {"MX.CLIM.INTERNAL", "Internal plotting state update fails.", "clim: internal operation failed", "Marvex:clim:Internal"},
};
// The registration keeps the address of this object, so it has to stay at namespace scope with
// static lifetime.
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

BuiltinResult clim_builtin(BuiltinArgs args) {
    return color_limits_command(kName, args);
}

// One entry covers query and set, and the return type is a tensor for both; automatic limits are
// documented as [NaN NaN], so the result keeps its two-element shape.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Query or set color limits.",
    .category = "plotting",
    .keywords = "clim,plotting,color",
    .param_types = {Type::Any{}},
    .return_type = Type::Tensor{},
    .implementation = clim_builtin,
    .signature = &kSignature,
    .marks = {false, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::clim
