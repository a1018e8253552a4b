// PkgF.foo: a package function of the tests: the constant 10.
#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::introspection::test_methods::pkgf_foo {

namespace {

// Takes no arguments and returns a fixed number, which differs from the 20 of PkgG.foo, so the
// result alone shows which of the two ran.
constexpr ParamDoc kOutputs[] = {
    {.name = "value", .description = "Constant test value.", .kind = ParamKind::Any},
};
constexpr SignatureForm kForms[] = {
    {.form = "value = PkgF.foo()", .outputs = kOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .role = 1};

BuiltinResult pkgf_foo_builtin(BuiltinArgs args) {
    // An extra argument is an error, not ignored: one argument is reported as 0 expected and 1
    // received.
    if (!args.empty()) return qv::fail(argument_count_error(0, args.size()));
    return Value(10.0);
}

const BuiltinRegistration kRegistration({
    .name = "PkgF.foo",
    .implementation = pkgf_foo_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::test_methods::pkgf_foo
