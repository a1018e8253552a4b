// OverIdx.uplus: the unary plus of the test class OverIdx; its argument comes back unchanged.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/introspection/test_methods/test_methods.hpp"

namespace marvex_runtime::builtins::introspection::test_methods::overidx_uplus {

namespace {

constexpr ParamDoc kInputs[] = {
    {.name = "obj", .description = "OverIdx object receiver.", .kind = ParamKind::Any},
};
constexpr SignatureForm kForms[] = {
    {.form = "out = OverIdx.uplus(obj)", .inputs = kInputs, .outputs = kOverIdxOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kOverIdxRows, .role = 1};

// The receiver row is documented but never raised.
BuiltinResult overidx_uplus_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    return std::move(args[0]);
}

const BuiltinRegistration kRegistration({
    .name = "OverIdx.uplus",
    .param_types = {Type::Any{}},
    .implementation = overidx_uplus_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::test_methods::overidx_uplus
