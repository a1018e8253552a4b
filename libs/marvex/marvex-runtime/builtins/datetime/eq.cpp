// datetime.eq: 1 where two instants are equal (within 1e-12 days), else 0.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/datetime/datetime_methods.hpp"

namespace marvex_runtime::builtins::datetime::eq {

namespace {

// Registers datetime.eq during static initialisation and forwards its two operands to the shared
// datetime operator, which picks the comparison by name.
constexpr std::string_view kName = "datetime.eq";
constexpr SignatureForm kForms[] = {
    {.form = "out = datetime.eq(lhs, rhs)", .inputs = kOperatorInputs, .outputs = kMethodOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = common::time::kDatetimeErrorRows};

// The short name is passed, not kName; it also labels messages such as "eq: operands must be
// scalar or have matching sizes".
BuiltinResult eq_builtin(BuiltinArgs args) {
    return datetime_operator("eq", std::move(args));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .category = "general",
    .param_types = {Type::Any{}, Type::Any{}},
    .implementation = eq_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::datetime::eq
