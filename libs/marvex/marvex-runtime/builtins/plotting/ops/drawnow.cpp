// drawnow: flushes pending graphics updates (nothing is pending here).
#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::plotting::ops::drawnow {

namespace {

constexpr std::string_view kName = "drawnow";

constexpr ParamDoc kOutputs0[] = {
    {.name = "ok", .description = "True when pending graphics updates were flushed (or no-op completed).", .kind = ParamKind::Logical},
};
constexpr SignatureForm kForms[] = {
    {.form = "ok = drawnow()", .outputs = kOutputs0},
};
constexpr ErrorRow kRows[] = {
    {"MX.DRAWNOW.INTERNAL", "Rendering flush fails in the active plotting backend.", "drawnow: internal operation failed", "Marvex:drawnow:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

// Refuses any argument with a count error that expects zero. Otherwise it answers true without
// touching a figure, so calling it on a fresh registry opens none.
BuiltinResult drawnow_builtin(BuiltinArgs args) {
    if (!args.empty()) return qv::fail(argument_count_error(0, args.size()));
    return Value(true);
}

// Registers the builtin as a side effect of constructing this constant during static
// initialisation. The signature is passed by address and therefore has to be a constant at
// namespace scope, not a local.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Flush pending graphics updates.",
    .category = "plotting",
    .keywords = "drawnow,graphics,flush,plot",
    .param_types = {},
    .return_type = Type::Bool{},
    .implementation = drawnow_builtin,
    .signature = &kSignature,
    .marks = {true, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::drawnow
