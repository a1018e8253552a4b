// datetime.ne: 1 where two instants differ (by more than 1e-12 days), else 0.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/datetime/datetime_methods.hpp"

namespace marvex_runtime::builtins::datetime::ne {

namespace {

constexpr std::string_view kName = "datetime.ne";
constexpr SignatureForm kForms[] = {
    {.form = "out = datetime.ne(lhs, rhs)", .inputs = kOperatorInputs, .outputs = kMethodOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = common::time::kDatetimeErrorRows};

// The helper gets the bare word "ne", while kName carries the "datetime." prefix for registration.
// Renaming one does not rename the other. Operands are passed on unchecked, because both
// parameters are declared Any.
BuiltinResult ne_builtin(BuiltinArgs args) {
    return datetime_operator("ne", std::move(args));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .category = "general",
    .param_types = {Type::Any{}, Type::Any{}},
    .implementation = ne_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::datetime::ne
