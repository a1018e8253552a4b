// datetime.ge: 1 where the left instant is later or the same, else 0.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/datetime/datetime_methods.hpp"

namespace marvex_runtime::builtins::datetime::ge {

namespace {

// Registers datetime.ge during static initialisation; the work is done by the shared datetime
// operator, chosen through a name string.
constexpr std::string_view kName = "datetime.ge";
constexpr SignatureForm kForms[] = {
    {.form = "out = datetime.ge(lhs, rhs)", .inputs = kOperatorInputs, .outputs = kMethodOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = common::time::kDatetimeErrorRows};

// The string selects the comparison, so it has to stay in step with kName. Both operands are
// forwarded in order, as swapping them would turn the test round.
BuiltinResult ge_builtin(BuiltinArgs args) {
    return datetime_operator("ge", std::move(args));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .category = "general",
    .param_types = {Type::Any{}, Type::Any{}},
    .implementation = ge_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::datetime::ge
