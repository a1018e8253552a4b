// cla: empties the current axes.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/axes_update.hpp"

namespace marvex_runtime::builtins::plotting::ops::cla {

namespace {

constexpr std::string_view kName = "cla";

constexpr ParamDoc kOutputs0[] = {
    {.name = "ok", .description = "True when current axes are cleared.", .kind = ParamKind::Logical},
};
// The documented form takes no argument, yet the body accepts some, so cla(5) clears the axes just
// as cla() does.
constexpr SignatureForm kForms[] = {
    {.form = "ok = cla()", .outputs = kOutputs0},
};
constexpr BuiltinSignature kSignature{.forms = kForms};

BuiltinResult cla_builtin(BuiltinArgs args) {
    (void)args;  // accepted and ignored
    clear_current_axes();
    return Value(true);
}

// cla_builtin sits in an unnamed namespace, so this entry is what makes it reachable from outside.
// The result is true whatever the axes held, which fits the Bool return type.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Clear the current axes.",
    .category = "plotting",
    .keywords = "cla,plotting",
    .param_types = {Type::Any{}},
    .return_type = Type::Bool{},
    .implementation = cla_builtin,
    .signature = &kSignature,
    .marks = {false, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::cla
