// second: the second of the minute, with its fraction, of every datetime element.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/datetime/datetime_methods.hpp"

namespace marvex_runtime::builtins::datetime::second {

namespace {

// The same constant feeds the registration and the helper call, so both use one spelling.
constexpr std::string_view kName = "second";
constexpr SignatureForm kForms[] = {
    {.form = "X = second(t)", .inputs = kComponentInputs, .outputs = kComponentOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = common::time::kDatetimeErrorRows};

// No rounding is done here: whatever datetime_component yields for Component::Second is returned
// unchanged, including a failure. The argument list is moved, so any code added after the call
// must not use args.
BuiltinResult second_builtin(BuiltinArgs args) {
    return datetime_component(kName, Component::Second, std::move(args));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Extract second components from datetime values.",
    .category = "datetime",
    .keywords = "second,datetime,time component",
    .param_types = {Type::Any{}},
    .implementation = second_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::datetime::second
