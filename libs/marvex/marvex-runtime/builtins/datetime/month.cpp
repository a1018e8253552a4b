// month: the month (1-12) of every datetime element.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/datetime/datetime_methods.hpp"

namespace marvex_runtime::builtins::datetime::month {

namespace {

// Shared by the registration and the datetime_component call, which keeps the two names the same.
constexpr std::string_view kName = "month";
constexpr SignatureForm kForms[] = {
    {.form = "X = month(t)", .inputs = kComponentInputs, .outputs = kComponentOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = common::time::kDatetimeErrorRows};

// Leaves checking and looping over elements to datetime_component, which receives the whole
// argument list. A wrong Component here would still compile and return another date part, so keep
// it in step with kName.
BuiltinResult month_builtin(BuiltinArgs args) {
    return datetime_component(kName, Component::Month, std::move(args));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Extract month numbers from datetime arrays.",
    .category = "datetime",
    .keywords = "month,datetime,date component",
    .param_types = {Type::Any{}},
    .implementation = month_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::datetime::month
