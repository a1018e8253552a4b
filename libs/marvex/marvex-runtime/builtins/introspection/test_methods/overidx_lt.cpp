// OverIdx.lt: the lt operator of the test class OverIdx on its property k.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/introspection/test_methods/test_methods.hpp"

namespace marvex_runtime::builtins::introspection::test_methods::overidx_lt {

namespace {

// Supplies the ordering test as a plain function on two doubles and leaves the argument handling
// to overidx_binary.
constexpr SignatureForm kForms[] = {
    {.form = "out = OverIdx.lt(obj, rhs)", .inputs = kOverIdxBinaryInputs, .outputs = kOverIdxOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kOverIdxRows, .role = 1};

// The test is strict and has no tolerance, unlike OverIdx.eq: k = 4 and x = 5 give 1, k = 5 and x
// = 5 give 0. A NaN operand gives 0.
double apply(double k, double x) {
    return k < x ? 1.0 : 0.0;
}

BuiltinResult overidx_lt_builtin(BuiltinArgs args) {
    return overidx_binary(args, "OverIdx.lt", apply);
}

const BuiltinRegistration kRegistration({
    .name = "OverIdx.lt",
    .param_types = {Type::Any{}, Type::Any{}},
    .implementation = overidx_lt_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::test_methods::overidx_lt
