// duration.eq: 1 where two durations are equal (within 1e-12 days), else 0.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/duration/duration_methods.hpp"

namespace marvex_runtime::builtins::duration::eq {

namespace {

// Registers duration.eq and forwards its two operands to the shared duration_operator under the
// name "eq". No comparison happens here; the signature only describes the call and its errors.
constexpr std::string_view kName = "duration.eq";
constexpr SignatureForm kForms[] = {
    {.form = "out = duration.eq(lhs, rhs)", .inputs = kOperatorInputs, .outputs = kMethodOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = common::time::kDurationErrorRows};

BuiltinResult eq_builtin(BuiltinArgs args) {
    return duration_operator("eq", std::move(args));
}

// Both parameters are Any, so an operand of the wrong class still reaches duration_operator and
// gets its duration error.
const BuiltinRegistration kRegistration({
    .name = kName,
    .category = "general",
    .param_types = {Type::Any{}, Type::Any{}},
    .implementation = eq_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::duration::eq
