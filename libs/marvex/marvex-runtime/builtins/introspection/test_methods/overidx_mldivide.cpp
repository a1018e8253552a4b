// OverIdx.mldivide: the mldivide operator of the test class OverIdx on its property k.
// Its receiver error names OverIdx.ldivide.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/introspection/test_methods/test_methods.hpp"

namespace marvex_runtime::builtins::introspection::test_methods::overidx_mldivide {

namespace {

constexpr SignatureForm kForms[] = {
    {.form = "out = OverIdx.mldivide(obj, rhs)", .inputs = kOverIdxBinaryInputs, .outputs = kOverIdxOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kOverIdxRows, .role = 1};

double apply(double k, double x) {
    return x / k;
}

BuiltinResult overidx_mldivide_builtin(BuiltinArgs args) {
    return overidx_binary(args, "OverIdx.ldivide", apply);
}

const BuiltinRegistration kRegistration({
    .name = "OverIdx.mldivide",
    .param_types = {Type::Any{}, Type::Any{}},
    .implementation = overidx_mldivide_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::test_methods::overidx_mldivide
