// OverIdx.mrdivide: the mrdivide operator of the test class OverIdx on its property k.
// Its receiver error names OverIdx.rdivide.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/introspection/test_methods/test_methods.hpp"

namespace marvex_runtime::builtins::introspection::test_methods::overidx_mrdivide {

namespace {

constexpr SignatureForm kForms[] = {
    {.form = "out = OverIdx.mrdivide(obj, rhs)", .inputs = kOverIdxBinaryInputs, .outputs = kOverIdxOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kOverIdxRows, .role = 1};

double apply(double k, double x) {
    return k / x;
}

BuiltinResult overidx_mrdivide_builtin(BuiltinArgs args) {
    return overidx_binary(args, "OverIdx.rdivide", apply);
}

const BuiltinRegistration kRegistration({
    .name = "OverIdx.mrdivide",
    .param_types = {Type::Any{}, Type::Any{}},
    .implementation = overidx_mrdivide_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::test_methods::overidx_mrdivide
