// duration.subsasgn: d.Format = pattern; elements of a duration array are not assignable.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/duration/duration_methods.hpp"

namespace marvex_runtime::builtins::duration::subsasgn {

namespace {

// Registers duration.subsasgn and forwards it to time_subsasgn, the assignment code in
// common::time. What is specific to durations comes in through duration_indexing().
constexpr SignatureForm kForms[] = {
    {.form = "out = duration.subsasgn(obj, kind, payload, rhs)", .inputs = kSubsrefInputs, .outputs = kMethodOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = common::time::kDurationErrorRows};

BuiltinResult subsasgn_builtin(BuiltinArgs args) {
    return common::time::time_subsasgn(duration_indexing(), std::move(args));
}

// The four types match obj, kind, payload and rhs in order. Only kind is fixed as a string; the
// others are judged by the shared code.
const BuiltinRegistration kRegistration({
    .name = "duration.subsasgn",
    .category = "general",
    .param_types = {Type::Any{}, Type::String{}, Type::Any{}, Type::Any{}},
    .implementation = subsasgn_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::duration::subsasgn
