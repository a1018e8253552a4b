// grid: sets or toggles the grid of the current axes.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/axes_commands.hpp"

namespace marvex_runtime::builtins::plotting::ops::grid {

namespace {

// Publishes the grid command to the runtime: the constant tables describe its two call forms and
// its one error row, and the registration object ties them to the function that runs. A call
// passes its arguments to the shared on/off command and hands the resulting state back as a
// logical value.
constexpr std::string_view kName = "grid";

constexpr ParamDoc kOutputs0[] = {
    {.name = "enabled", .description = "Grid enabled state after command execution.", .kind = ParamKind::Logical},
};
constexpr ParamDoc kInputs1[] = {
    {.name = "mode", .description = "Grid mode token ('on'|'off').", .kind = ParamKind::Text},
};
constexpr ParamDoc kOutputs1[] = {
    {.name = "enabled", .description = "Grid enabled state after command execution.", .kind = ParamKind::Logical},
};
constexpr SignatureForm kForms[] = {
    {.form = "enabled = grid()", .outputs = kOutputs0},
    {.form = "enabled = grid(mode)", .inputs = kInputs1, .outputs = kOutputs1},
};
constexpr ErrorRow kRows[] = {
    {"MX.GRID.INVALID_ARGUMENT", "Grid mode argument is unsupported.", "grid: invalid argument", "Marvex:grid:InvalidArgument"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

// A failure in on_off_command leaves through QV_TRY, so a Value is built only from a real state.
BuiltinResult grid_builtin(BuiltinArgs args) {
    return Value(QV_TRY(on_off_command(kName, 0, args)));
}

// Constructed during static initialisation; kSignature is constexpr and has static storage, so the
// stored pointer stays valid afterwards.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Toggle axes grid lines.",
    .category = "plotting",
    .keywords = "grid,plotting",
    .param_types = {Type::Any{}},
    .return_type = Type::Bool{},
    .implementation = grid_builtin,
    .signature = &kSignature,
    .marks = {false, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::grid
