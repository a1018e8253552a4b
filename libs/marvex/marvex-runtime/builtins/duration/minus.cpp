// duration.minus: the difference of two durations.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/duration/duration_methods.hpp"

namespace marvex_runtime::builtins::duration::minus {

namespace {

// Registers duration.minus and sends its operands to duration_operator with the key "minus".
// Operand order matters here, and the arguments are passed on in the order received.
constexpr std::string_view kName = "duration.minus";
constexpr SignatureForm kForms[] = {
    {.form = "out = duration.minus(lhs, rhs)", .inputs = kOperatorInputs, .outputs = kMethodOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = common::time::kDurationErrorRows};

BuiltinResult minus_builtin(BuiltinArgs args) {
    return duration_operator("minus", std::move(args));
}

// Any as parameter type lets a datetime operand through to duration_operator, which answers with
// its own message.
const BuiltinRegistration kRegistration({
    .name = kName,
    .category = "general",
    .param_types = {Type::Any{}, Type::Any{}},
    .implementation = minus_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::duration::minus
