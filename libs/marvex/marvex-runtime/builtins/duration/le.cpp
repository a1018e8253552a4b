// duration.le: 1 where the left duration is shorter or the same, else 0.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/duration/duration_methods.hpp"

namespace marvex_runtime::builtins::duration::le {

namespace {

// Exposes duration.le to the runtime and hands both operands to duration_operator, with "le" as
// the key for the comparison to run.
constexpr std::string_view kName = "duration.le";
constexpr SignatureForm kForms[] = {
    {.form = "out = duration.le(lhs, rhs)", .inputs = kOperatorInputs, .outputs = kMethodOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = common::time::kDurationErrorRows};

// The key is the bare operator name, not kName: "le" here, "duration.le" in the registration.
BuiltinResult le_builtin(BuiltinArgs args) {
    return duration_operator("le", std::move(args));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .category = "general",
    .param_types = {Type::Any{}, Type::Any{}},
    .implementation = le_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::duration::le
