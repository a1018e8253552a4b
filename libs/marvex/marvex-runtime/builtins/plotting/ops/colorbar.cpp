// colorbar: sets or toggles the colorbar of the current axes.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/axes_commands.hpp"

namespace marvex_runtime::builtins::plotting::ops::colorbar {

namespace {

constexpr std::string_view kName = "colorbar";

constexpr ParamDoc kOutputs0[] = {
    {.name = "enabled", .description = "Colorbar enabled state after command execution.", .kind = ParamKind::Logical},
};
constexpr ParamDoc kInputs1[] = {
    {.name = "mode", .description = "Colorbar mode token ('on'|'off').", .kind = ParamKind::Text},
};
constexpr ParamDoc kOutputs1[] = {
    {.name = "enabled", .description = "Colorbar enabled state after command execution.", .kind = ParamKind::Logical},
};
// The form without a mode does not say which state it leads to, so the returned state is how a
// caller learns it.
constexpr SignatureForm kForms[] = {
    {.form = "enabled = colorbar()", .outputs = kOutputs0},
    {.form = "enabled = colorbar(mode)", .inputs = kInputs1, .outputs = kOutputs1},
};
// As the body raises no error of its own, this row has to be kept in step with the failures of
// on_off_command.
constexpr ErrorRow kRows[] = {
    {"MX.COLORBAR.INVALID_ARGUMENT", "Colorbar mode argument is unsupported.", "colorbar: invalid argument", "Marvex:colorbar:InvalidArgument"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

// The mode is read in on_off_command. Its failure is passed on as it is, and only a successful
// state is wrapped in a Value, which matches the Bool return type of the registration.
BuiltinResult colorbar_builtin(BuiltinArgs args) {
    return Value(QV_TRY(on_off_command(kName, 2, args)));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Show, hide, or toggle colorbars.",
    .category = "plotting",
    .keywords = "colorbar,plotting",
    .param_types = {Type::Any{}},
    .return_type = Type::Bool{},
    .implementation = colorbar_builtin,
    .signature = &kSignature,
    .marks = {false, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::colorbar
