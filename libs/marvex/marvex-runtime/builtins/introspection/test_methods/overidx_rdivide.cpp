// OverIdx.rdivide: the rdivide operator of the test class OverIdx on its property k.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/introspection/test_methods/test_methods.hpp"

namespace marvex_runtime::builtins::introspection::test_methods::overidx_rdivide {

namespace {

// Supplies the quotient as a plain function on two doubles; overidx_binary handles the arguments
// and gets the name to use in a receiver error.
constexpr SignatureForm kForms[] = {
    {.form = "out = OverIdx.rdivide(obj, rhs)", .inputs = kOverIdxBinaryInputs, .outputs = kOverIdxOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kOverIdxRows, .role = 1};

// Here k is the dividend, the reverse of OverIdx.ldivide: k = 4 and x = 2 give 2, not 0.5. With x
// = 0 the result is an infinity or NaN, not an error.
double apply(double k, double x) {
    return k / x;
}

BuiltinResult overidx_rdivide_builtin(BuiltinArgs args) {
    return overidx_binary(args, "OverIdx.rdivide", apply);
}

const BuiltinRegistration kRegistration({
    .name = "OverIdx.rdivide",
    .param_types = {Type::Any{}, Type::Any{}},
    .implementation = overidx_rdivide_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::test_methods::overidx_rdivide
