// OverIdx.or: the or operator of the test class OverIdx on its property k.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/introspection/test_methods/test_methods.hpp"

namespace marvex_runtime::builtins::introspection::test_methods::overidx_or {

namespace {

// Supplies the logical test as a plain function on two doubles and leaves the argument handling to
// overidx_binary.
constexpr SignatureForm kForms[] = {
    {.form = "out = OverIdx.or(obj, rhs)", .inputs = kOverIdxBinaryInputs, .outputs = kOverIdxOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kOverIdxRows, .role = 1};

// A nonzero operand counts as true, so k = 0 and x = -3 give 1, while two zeros give 0. NaN also
// counts as true, because NaN != 0 holds.
double apply(double k, double x) {
    return (k != 0 || x != 0) ? 1.0 : 0.0;
}

BuiltinResult overidx_or_builtin(BuiltinArgs args) {
    return overidx_binary(args, "OverIdx.or", apply);
}

const BuiltinRegistration kRegistration({
    .name = "OverIdx.or",
    .param_types = {Type::Any{}, Type::Any{}},
    .implementation = overidx_or_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::test_methods::overidx_or
