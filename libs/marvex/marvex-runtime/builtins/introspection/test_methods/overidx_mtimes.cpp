// OverIdx.mtimes: the mtimes operator of the test class OverIdx on its property k.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/introspection/test_methods/test_methods.hpp"

namespace marvex_runtime::builtins::introspection::test_methods::overidx_mtimes {

namespace {

// Supplies the product as a plain function on two doubles; overidx_binary handles the arguments
// and gets the name to use in a receiver error.
constexpr SignatureForm kForms[] = {
    {.form = "out = OverIdx.mtimes(obj, rhs)", .inputs = kOverIdxBinaryInputs, .outputs = kOverIdxOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kOverIdxRows, .role = 1};

// An ordinary scalar product, with no matrix handling at this level: k = 5 and x = 2 give 10.
// Overflow yields an infinity, not an error.
double apply(double k, double x) {
    return k * x;
}

BuiltinResult overidx_mtimes_builtin(BuiltinArgs args) {
    return overidx_binary(args, "OverIdx.mtimes", apply);
}

const BuiltinRegistration kRegistration({
    .name = "OverIdx.mtimes",
    .param_types = {Type::Any{}, Type::Any{}},
    .implementation = overidx_mtimes_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::test_methods::overidx_mtimes
