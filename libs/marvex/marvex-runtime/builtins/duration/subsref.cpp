// duration.subsref: d(i), d() and d.Format on duration arrays.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/duration/duration_methods.hpp"

namespace marvex_runtime::builtins::duration::subsref {

namespace {

// Registers duration.subsref on top of time_subsref from common::time, with duration_indexing()
// supplying the duration side. The input table is shared with subsasgn, whose fourth entry, rhs,
// is cut off by first(3), so that entry must stay last.
constexpr SignatureForm kForms[] = {
    {.form = "out = duration.subsref(obj, kind, payload)",
     .inputs = std::span(kSubsrefInputs).first(3),
     .outputs = kMethodOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = common::time::kDurationErrorRows};

BuiltinResult subsref_builtin(BuiltinArgs args) {
    return common::time::time_subsref(duration_indexing(), std::move(args));
}

const BuiltinRegistration kRegistration({
    .name = "duration.subsref",
    .category = "general",
    .param_types = {Type::Any{}, Type::String{}, Type::Any{}},
    .implementation = subsref_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::duration::subsref
