// datetime.subsref: t(i), t() and t.Format on datetime arrays.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/datetime/datetime_methods.hpp"

namespace marvex_runtime::builtins::datetime::subsref {

namespace {

// kSubsrefInputs is also used whole by datetime.subsasgn, whose form has a fourth input, rhs.
// Reading takes no rhs, so just the first three descriptions are used, in step with the three
// param_types below.
constexpr SignatureForm kForms[] = {
    {.form = "out = datetime.subsref(obj, kind, payload)",
     .inputs = std::span(kSubsrefInputs).first(3),
     .outputs = kMethodOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = common::time::kDatetimeErrorRows};

// Uses the same datetime_indexing() description as datetime.subsasgn.
BuiltinResult subsref_builtin(BuiltinArgs args) {
    return common::time::time_subsref(datetime_indexing(), std::move(args));
}

const BuiltinRegistration kRegistration({
    .name = "datetime.subsref",
    .category = "general",
    .param_types = {Type::Any{}, Type::String{}, Type::Any{}},
    .implementation = subsref_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::datetime::subsref
