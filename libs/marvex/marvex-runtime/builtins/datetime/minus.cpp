// datetime.minus: a datetime moved back by durations or days, or the days between two datetimes.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/datetime/datetime_methods.hpp"

namespace marvex_runtime::builtins::datetime::minus {

namespace {

constexpr std::string_view kName = "datetime.minus";
constexpr SignatureForm kForms[] = {
    {.form = "out = datetime.minus(lhs, rhs)", .inputs = kOperatorInputs, .outputs = kMethodOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = common::time::kDatetimeErrorRows};

BuiltinResult minus_builtin(BuiltinArgs args) {
    return datetime_operator("minus", std::move(args));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .category = "general",
    .param_types = {Type::Any{}, Type::Any{}},
    .implementation = minus_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::datetime::minus
