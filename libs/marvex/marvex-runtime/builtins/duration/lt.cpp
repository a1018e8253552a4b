// duration.lt: 1 where the left duration is shorter, else 0.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/duration/duration_methods.hpp"

namespace marvex_runtime::builtins::duration::lt {

namespace {

// Binds the name duration.lt to the shared operator code: lt_builtin passes its arguments through
// with the key "lt" and returns what comes back.
constexpr std::string_view kName = "duration.lt";
constexpr SignatureForm kForms[] = {
    {.form = "out = duration.lt(lhs, rhs)", .inputs = kOperatorInputs, .outputs = kMethodOutputs},
};
// The error rows are the common duration ones, so a change to that table also changes the errors
// listed for this builtin.
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = common::time::kDurationErrorRows};

BuiltinResult lt_builtin(BuiltinArgs args) {
    return duration_operator("lt", std::move(args));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .category = "general",
    .param_types = {Type::Any{}, Type::Any{}},
    .implementation = lt_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::duration::lt
