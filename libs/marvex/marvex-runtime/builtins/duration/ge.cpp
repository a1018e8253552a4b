// duration.ge: 1 where the left duration is longer or the same, else 0.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/duration/duration_methods.hpp"

namespace marvex_runtime::builtins::duration::ge {

namespace {

// Publishes duration.ge as a thin entry: the operands go unchanged to duration_operator, and the
// text "ge" selects the comparison.
constexpr std::string_view kName = "duration.ge";
constexpr SignatureForm kForms[] = {
    {.form = "out = duration.ge(lhs, rhs)", .inputs = kOperatorInputs, .outputs = kMethodOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = common::time::kDurationErrorRows};

BuiltinResult ge_builtin(BuiltinArgs args) {
    return duration_operator("ge", std::move(args));
}

// Runs during static initialization and keeps a pointer to kSignature, which therefore has to be a
// namespace-scope constant, not a local.
const BuiltinRegistration kRegistration({
    .name = kName,
    .category = "general",
    .param_types = {Type::Any{}, Type::Any{}},
    .implementation = ge_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::duration::ge
