// minute: the minute of the hour of every datetime element.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/datetime/datetime_methods.hpp"

namespace marvex_runtime::builtins::datetime::minute {

namespace {

// Handed to both the registration and datetime_component, so the registered name and the name the
// helper receives cannot drift apart.
constexpr std::string_view kName = "minute";
constexpr SignatureForm kForms[] = {
    {.form = "X = minute(t)", .inputs = kComponentInputs, .outputs = kComponentOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = common::time::kDatetimeErrorRows};

// Checks nothing itself: the single Component value is what sets it apart from its sibling
// builtins. Ownership of args moves to datetime_component, so args must not be read after the
// call.
BuiltinResult minute_builtin(BuiltinArgs args) {
    return datetime_component(kName, Component::Minute, std::move(args));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Extract minute numbers from datetime arrays.",
    .category = "datetime",
    .keywords = "minute,datetime,time component",
    .param_types = {Type::Any{}},
    .implementation = minute_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::datetime::minute
