// datetime.le: 1 where the left instant is earlier or the same, else 0.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/datetime/datetime_methods.hpp"

namespace marvex_runtime::builtins::datetime::le {

namespace {

// Registers datetime.le during static initialisation and forwards its operands to the shared
// datetime operator under the short name.
constexpr std::string_view kName = "datetime.le";
constexpr SignatureForm kForms[] = {
    {.form = "out = datetime.le(lhs, rhs)", .inputs = kOperatorInputs, .outputs = kMethodOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = common::time::kDatetimeErrorRows};

// Not the same as lt or eq combined: two infinite serials satisfy le although eq gives 0 for them.
BuiltinResult le_builtin(BuiltinArgs args) {
    return datetime_operator("le", std::move(args));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .category = "general",
    .param_types = {Type::Any{}, Type::Any{}},
    .implementation = le_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::datetime::le
