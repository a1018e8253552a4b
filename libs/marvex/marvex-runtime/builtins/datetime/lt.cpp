// datetime.lt: 1 where the left instant is earlier, else 0.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/datetime/datetime_methods.hpp"

namespace marvex_runtime::builtins::datetime::lt {

namespace {

// Registers datetime.lt during static initialisation; the shared datetime operator compares the
// operands element by element.
constexpr std::string_view kName = "datetime.lt";
constexpr SignatureForm kForms[] = {
    {.form = "out = datetime.lt(lhs, rhs)", .inputs = kOperatorInputs, .outputs = kMethodOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = common::time::kDatetimeErrorRows};

BuiltinResult lt_builtin(BuiltinArgs args) {
    return datetime_operator("lt", std::move(args));
}

// Both parameters are declared Any, so a duration or text on the right gets as far as the
// operator, which refuses it with a message labelled lt.
const BuiltinRegistration kRegistration({
    .name = kName,
    .category = "general",
    .param_types = {Type::Any{}, Type::Any{}},
    .implementation = lt_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::datetime::lt
