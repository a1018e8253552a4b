// box: sets or toggles the box outline of the current axes.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/axes_commands.hpp"

namespace marvex_runtime::builtins::plotting::ops::box {

namespace {

constexpr std::string_view kName = "box";

constexpr ParamDoc kOutputs0[] = {
    {.name = "enabled", .description = "Box outline enabled state after command execution.", .kind = ParamKind::Logical},
};
constexpr ParamDoc kInputs1[] = {
    {.name = "mode", .description = "Box mode token ('on'|'off').", .kind = ParamKind::Text},
};
constexpr ParamDoc kOutputs1[] = {
    {.name = "enabled", .description = "Box outline enabled state after command execution.", .kind = ParamKind::Logical},
};
// Both forms return the state after the command, so a plain box() tells the caller which way it
// toggled.
constexpr SignatureForm kForms[] = {
    {.form = "enabled = box()", .outputs = kOutputs0},
    {.form = "enabled = box(mode)", .inputs = kInputs1, .outputs = kOutputs1},
};
// This table reaches only kSignature and is not handed to on_off_command, so a change to the
// errors raised there needs a matching change here.
constexpr ErrorRow kRows[] = {
    {"MX.BOX.INVALID_ARGUMENT", "Box mode argument is unsupported.", "box: invalid argument", "Marvex:box:InvalidArgument"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

// An empty argument list is passed on as it is, since that is the toggling form. A failure of the
// shared command is returned unchanged; otherwise its state becomes the result.
BuiltinResult box_builtin(BuiltinArgs args) {
    return Value(QV_TRY(on_off_command(kName, 1, args)));
}

// Keeps a pointer to kSignature, which therefore needs static storage.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Toggle axes box outlines.",
    .category = "plotting",
    .keywords = "box,plotting",
    .param_types = {Type::Any{}},
    .return_type = Type::Bool{},
    .implementation = box_builtin,
    .signature = &kSignature,
    .marks = {false, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::box
