// zlim: queries or sets the Z-axis limits of the current axes.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/axes_commands.hpp"

namespace marvex_runtime::builtins::plotting::ops::zlim {

namespace {

constexpr std::string_view kName = "zlim";

constexpr ParamDoc kOutputs0[] = {
    {.name = "limits", .description = "Two-element vector [zmin zmax] or [NaN NaN] when auto.", .kind = ParamKind::Array},
};
constexpr ParamDoc kInputs1[] = {
    {.name = "limits", .description = "Two-element numeric vector [zmin zmax].", .kind = ParamKind::Array},
};
constexpr ParamDoc kOutputs1[] = {
    {.name = "limits", .description = "Two-element vector [zmin zmax] or [NaN NaN] when auto.", .kind = ParamKind::Array},
};
constexpr ParamDoc kInputs2[] = {
    {.name = "mode", .description = "Limit mode string ('auto', 'tight', or 'manual').", .kind = ParamKind::Text},
};
constexpr ParamDoc kOutputs2[] = {
    {.name = "limits", .description = "Two-element vector [zmin zmax] or [NaN NaN] when auto.", .kind = ParamKind::Array},
};
// All three forms document a limits output, so setting a vector or a mode is described as
// returning limits just as the query does.
constexpr SignatureForm kForms[] = {
    {.form = "limits = zlim()", .outputs = kOutputs0},
    {.form = "limits = zlim([zmin zmax])", .inputs = kInputs1, .outputs = kOutputs1},
    {.form = "limits = zlim(mode)", .inputs = kInputs2, .outputs = kOutputs2},
};
constexpr ErrorRow kRows[] = {
    {"MX.ZLIM.INVALID_ARGUMENT", "Argument count, mode, or limit vector is invalid.", "zlim: invalid argument", "Marvex:zlim:InvalidArgument"},
    {"MX.ZLIM.INTERNAL", "Internal plotting state update fails.", "zlim: internal operation failed", "Marvex:zlim:Internal"},
};
// The registration below receives the address of this object, so it lives at namespace scope with
// static storage, as do the arrays it is built from.
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

BuiltinResult zlim_builtin(BuiltinArgs args) {
    // The 2 is what makes the shared limits command act on the Z axis; argument checks and the
    // choice between query, vector and mode happen inside that command.
    return axis_limits_command(kName, 2, args);
}

// Constructing this object during static initialisation is what registers zlim; nothing here
// refers to it by name. The one parameter is Any because it can be a vector or a mode string.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Query or set Z-axis limits.",
    .category = "plotting",
    .keywords = "zlim,plotting,axes",
    .param_types = {Type::Any{}},
    .return_type = Type::Tensor{},
    .implementation = zlim_builtin,
    .signature = &kSignature,
    .marks = {false, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::zlim
