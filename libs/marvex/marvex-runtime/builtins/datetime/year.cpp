// year: the proleptic Gregorian year of every datetime element.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/datetime/datetime_methods.hpp"

namespace marvex_runtime::builtins::datetime::year {

namespace {

// Names the builtin in its registration and in the call to datetime_component, so one edit changes
// both.
constexpr std::string_view kName = "year";
constexpr SignatureForm kForms[] = {
    {.form = "X = year(t)", .inputs = kComponentInputs, .outputs = kComponentOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = common::time::kDatetimeErrorRows};

// The result, success or failure, is that of datetime_component and is not altered here. The
// argument is declared Any, so values that are not datetimes are passed on to the helper too.
BuiltinResult year_builtin(BuiltinArgs args) {
    return datetime_component(kName, Component::Year, std::move(args));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Extract calendar year components from datetime values.",
    .category = "datetime",
    .keywords = "year,datetime,date component",
    .param_types = {Type::Any{}},
    .implementation = year_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::datetime::year
