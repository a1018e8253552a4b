// day: the day of the month of every datetime element.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/datetime/datetime_methods.hpp"

namespace marvex_runtime::builtins::datetime::day {

namespace {

// Makes the day builtin available by constructing a registration object during static
// initialisation; calls then go to a helper shared with the other components.
constexpr std::string_view kName = "day";
constexpr SignatureForm kForms[] = {
    {.form = "X = day(t)", .inputs = kComponentInputs, .outputs = kComponentOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = common::time::kDatetimeErrorRows};

// Only the Component value selects the day. Since the registered parameter type is Any, refusing
// values that are not datetimes is left to the helper.
BuiltinResult day_builtin(BuiltinArgs args) {
    return datetime_component(kName, Component::Day, std::move(args));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Extract day-of-month numbers from datetime values.",
    .category = "datetime",
    .keywords = "day,datetime,date component",
    .param_types = {Type::Any{}},
    .implementation = day_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::datetime::day
