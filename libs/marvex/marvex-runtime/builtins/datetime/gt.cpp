// datetime.gt: 1 where the left instant is later, else 0.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/datetime/datetime_methods.hpp"

namespace marvex_runtime::builtins::datetime::gt {

namespace {

// Registers datetime.gt during static initialisation and leaves operand checks and the comparison
// to the shared datetime operator.
constexpr std::string_view kName = "datetime.gt";
constexpr SignatureForm kForms[] = {
    {.form = "out = datetime.gt(lhs, rhs)", .inputs = kOperatorInputs, .outputs = kMethodOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = common::time::kDatetimeErrorRows};

// Operand order matters: the left one must be the datetime, while the right one may also be a
// plain serial number.
BuiltinResult gt_builtin(BuiltinArgs args) {
    return datetime_operator("gt", std::move(args));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .category = "general",
    .param_types = {Type::Any{}, Type::Any{}},
    .implementation = gt_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::datetime::gt
