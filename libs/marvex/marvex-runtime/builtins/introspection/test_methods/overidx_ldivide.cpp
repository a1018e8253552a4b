// OverIdx.ldivide: the ldivide operator of the test class OverIdx on its property k.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/introspection/test_methods/test_methods.hpp"

namespace marvex_runtime::builtins::introspection::test_methods::overidx_ldivide {

namespace {

// Supplies the quotient as a plain function on two doubles; overidx_binary handles the arguments
// and gets the name to use in a receiver error.
constexpr SignatureForm kForms[] = {
    {.form = "out = OverIdx.ldivide(obj, rhs)", .inputs = kOverIdxBinaryInputs, .outputs = kOverIdxOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kOverIdxRows, .role = 1};

// Left division, so k is the divisor: k = 4 and x = 2 give 0.5. With k = 0, IEEE arithmetic yields
// an infinity or NaN, not an error.
double apply(double k, double x) {
    return x / k;
}

BuiltinResult overidx_ldivide_builtin(BuiltinArgs args) {
    return overidx_binary(args, "OverIdx.ldivide", apply);
}

const BuiltinRegistration kRegistration({
    .name = "OverIdx.ldivide",
    .param_types = {Type::Any{}, Type::Any{}},
    .implementation = overidx_ldivide_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::test_methods::overidx_ldivide
