// OverIdx.plus: the plus operator of the test class OverIdx on its property k.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/introspection/test_methods/test_methods.hpp"

namespace marvex_runtime::builtins::introspection::test_methods::overidx_plus {

namespace {

// Supplies the sum as a plain function on two doubles; overidx_binary handles the arguments and
// gets the name to use in a receiver error.
constexpr SignatureForm kForms[] = {
    {.form = "out = OverIdx.plus(obj, rhs)", .inputs = kOverIdxBinaryInputs, .outputs = kOverIdxOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kOverIdxRows, .role = 1};

// k = 5 and x = 3 give 8. This file adds no range check, so a sum too large for a double becomes
// an infinity.
double apply(double k, double x) {
    return k + x;
}

BuiltinResult overidx_plus_builtin(BuiltinArgs args) {
    return overidx_binary(args, "OverIdx.plus", apply);
}

const BuiltinRegistration kRegistration({
    .name = "OverIdx.plus",
    .param_types = {Type::Any{}, Type::Any{}},
    .implementation = overidx_plus_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::test_methods::overidx_plus
