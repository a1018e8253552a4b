// OverIdx.mtimes: the mtimes operator of the test class OverIdx on its property k.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/introspection/test_methods/test_methods.hpp"

namespace marvex_runtime::builtins::introspection::test_methods::overidx_mtimes {

namespace {

constexpr ParamDoc kInputs[] = {
    {.name = "obj", .description = "OverIdx object receiver.", .kind = ParamKind::Any},
    {.name = "rhs", .description = "Right-hand operand.", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "out", .description = "Operator result value.", .kind = ParamKind::Any},
};
constexpr SignatureForm kForms[] = {
    {.form = "out = OverIdx.mtimes(obj, rhs)", .inputs = kInputs, .outputs = kOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kOverIdxRows, .role = 1};

double apply(double k, double x) { return k * x; }

BuiltinResult overidx_mtimes_builtin(std::vector<Value> args) { return overidx_binary(args, "OverIdx.mtimes", apply); }

const BuiltinRegistration kRegistration({
    .name = "OverIdx.mtimes",
    .param_types = {Type::Any{}, Type::Any{}},
    .implementation = overidx_mtimes_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::test_methods::overidx_mtimes
