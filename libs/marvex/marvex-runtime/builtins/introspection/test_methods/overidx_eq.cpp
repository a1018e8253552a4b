// OverIdx.eq: the eq operator of the test class OverIdx on its property k.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/introspection/test_methods/test_methods.hpp"

namespace marvex_runtime::builtins::introspection::test_methods::overidx_eq {

namespace {

// Supplies the comparison as a plain function on two doubles and leaves unpacking the arguments to
// overidx_binary.
constexpr SignatureForm kForms[] = {
    {.form = "out = OverIdx.eq(obj, rhs)", .inputs = kOverIdxBinaryInputs, .outputs = kOverIdxOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kOverIdxRows, .role = 1};

// Equality within an absolute tolerance: 0.1 + 0.2 against 0.3 gives 1, 5 against 5.001 gives 0. A
// NaN on either side gives 0, since the comparison is then false.
double apply(double k, double x) {
    return std::fabs(k - x) < 1e-12 ? 1.0 : 0.0;
}

BuiltinResult overidx_eq_builtin(BuiltinArgs args) {
    return overidx_binary(args, "OverIdx.eq", apply);
}

const BuiltinRegistration kRegistration({
    .name = "OverIdx.eq",
    .param_types = {Type::Any{}, Type::Any{}},
    .implementation = overidx_eq_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::test_methods::overidx_eq
