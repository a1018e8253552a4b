// datetime.subsasgn: t.Format = pattern; elements of a datetime array are not assignable.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/datetime/datetime_methods.hpp"

namespace marvex_runtime::builtins::datetime::subsasgn {

namespace {

constexpr SignatureForm kForms[] = {
    {.form = "out = datetime.subsasgn(obj, kind, payload, rhs)", .inputs = kSubsrefInputs, .outputs = kMethodOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = common::time::kDatetimeErrorRows};

// The assignment logic is shared time code; datetime_indexing() supplies the datetime side of it.
// The four arguments must stay in the order obj, kind, payload, rhs, as the whole list is handed
// over without being unpacked here.
BuiltinResult subsasgn_builtin(BuiltinArgs args) {
    return common::time::time_subsasgn(datetime_indexing(), std::move(args));
}

const BuiltinRegistration kRegistration({
    .name = "datetime.subsasgn",
    .category = "general",
    .param_types = {Type::Any{}, Type::String{}, Type::Any{}, Type::Any{}},
    .implementation = subsasgn_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::datetime::subsasgn
