// PkgG.foo: a package function of the tests (no class PkgG): the constant 20.
#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::introspection::test_methods::pkgg_foo {

namespace {

// Takes no arguments and returns a fixed number, the counterpart of PkgF.foo with its 10; its
// output is documented as Number where that one says Any.
constexpr ParamDoc kOutputs[] = {
    {.name = "value", .description = "Constant test value.", .kind = ParamKind::Number},
};
constexpr SignatureForm kForms[] = {
    {.form = "value = PkgG.foo()", .outputs = kOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .role = 1};

// Any argument at all makes the call fail with a count error; there is no other failure path.
BuiltinResult pkgg_foo_builtin(BuiltinArgs args) {
    if (!args.empty()) return qv::fail(argument_count_error(0, args.size()));
    return Value(20.0);
}

const BuiltinRegistration kRegistration({
    .name = "PkgG.foo",
    .implementation = pkgg_foo_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::test_methods::pkgg_foo
