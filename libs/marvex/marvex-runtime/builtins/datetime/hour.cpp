// hour: the hour of the day (0-23) of every datetime element.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/datetime/datetime_methods.hpp"

namespace marvex_runtime::builtins::datetime::hour {

namespace {

// Makes the hour builtin available by constructing a registration object during static
// initialisation; the shared component helper computes the result.
constexpr std::string_view kName = "hour";
constexpr SignatureForm kForms[] = {
    {.form = "X = hour(t)", .inputs = kComponentInputs, .outputs = kComponentOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = common::time::kDatetimeErrorRows};

// Passes the builtin's own name along with the component wanted. For 13:30 the result is 13, and
// an array of datetimes gives an array of hours.
BuiltinResult hour_builtin(BuiltinArgs args) {
    return datetime_component(kName, Component::Hour, std::move(args));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Extract hour components from datetime values.",
    .category = "datetime",
    .keywords = "hour,datetime,time component",
    .param_types = {Type::Any{}},
    .implementation = hour_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::datetime::hour
