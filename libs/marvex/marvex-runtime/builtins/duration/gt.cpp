// duration.gt: 1 where the left duration is longer, else 0.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/duration/duration_methods.hpp"

namespace marvex_runtime::builtins::duration::gt {

namespace {

// Makes duration.gt callable by name and leaves the comparison to duration_operator, which the
// dotted-name entry reaches with the bare operator "gt".
constexpr std::string_view kName = "duration.gt";
constexpr SignatureForm kForms[] = {
    {.form = "out = duration.gt(lhs, rhs)", .inputs = kOperatorInputs, .outputs = kMethodOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = common::time::kDurationErrorRows};

// The arguments are moved on, so args must not be read after this call; the result or error
// returns unchanged.
BuiltinResult gt_builtin(BuiltinArgs args) {
    return duration_operator("gt", std::move(args));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .category = "general",
    .param_types = {Type::Any{}, Type::Any{}},
    .implementation = gt_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::duration::gt
