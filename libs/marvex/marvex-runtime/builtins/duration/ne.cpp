// duration.ne: 1 where two durations differ (by more than 1e-12 days), else 0.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/duration/duration_methods.hpp"

namespace marvex_runtime::builtins::duration::ne {

namespace {

// Offers duration.ne by name, with the work done in duration_operator under the key "ne".
constexpr std::string_view kName = "duration.ne";
constexpr SignatureForm kForms[] = {
    {.form = "out = duration.ne(lhs, rhs)", .inputs = kOperatorInputs, .outputs = kMethodOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = common::time::kDurationErrorRows};

// A separate key is needed because ne is not simply the opposite of eq: for a NaN operand both
// give 0.
BuiltinResult ne_builtin(BuiltinArgs args) {
    return duration_operator("ne", std::move(args));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .category = "general",
    .param_types = {Type::Any{}, Type::Any{}},
    .implementation = ne_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::duration::ne
