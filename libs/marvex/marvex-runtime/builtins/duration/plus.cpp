// duration.plus: the sum of two durations, or a datetime moved by a duration.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/duration/duration_methods.hpp"

namespace marvex_runtime::builtins::duration::plus {

namespace {

// Registers duration.plus and forwards to duration_operator with the key "plus", where the operand
// classes decide between a sum and a moved datetime.
constexpr std::string_view kName = "duration.plus";
constexpr SignatureForm kForms[] = {
    {.form = "out = duration.plus(lhs, rhs)", .inputs = kOperatorInputs, .outputs = kMethodOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = common::time::kDurationErrorRows};

BuiltinResult plus_builtin(BuiltinArgs args) {
    return duration_operator("plus", std::move(args));
}

// The parameters stay Any because a datetime is a valid operand; narrowing them to durations would
// shut out that form.
const BuiltinRegistration kRegistration({
    .name = kName,
    .category = "general",
    .param_types = {Type::Any{}, Type::Any{}},
    .implementation = plus_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::duration::plus
