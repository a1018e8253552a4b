// datetime.plus: a datetime moved by durations or numbers of days.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/datetime/datetime_methods.hpp"

namespace marvex_runtime::builtins::datetime::plus {

namespace {

constexpr std::string_view kName = "datetime.plus";
constexpr SignatureForm kForms[] = {
    {.form = "out = datetime.plus(lhs, rhs)", .inputs = kOperatorInputs, .outputs = kMethodOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = common::time::kDatetimeErrorRows};

// Operands go on in the order given, lhs first, so datetime_operator sees which side each value
// was on. It selects the operation by the bare word "plus", not by the prefixed kName.
BuiltinResult plus_builtin(BuiltinArgs args) {
    return datetime_operator("plus", std::move(args));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .category = "general",
    .param_types = {Type::Any{}, Type::Any{}},
    .implementation = plus_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::datetime::plus
