// Ctor.Ctor: the constructor of the test class Ctor: an object with the one property x.
#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::introspection::test_methods::ctor_ctor {

namespace {

// Converts its single argument to a double and returns a new object of class "Ctor" holding it;
// register_test_classes binds the class's constructor to this function by the name "Ctor.Ctor".
constexpr ParamDoc kInputs[] = {
    {.name = "x", .description = "Initial x value.", .kind = ParamKind::Number},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "obj", .description = "Constructed Ctor object.", .kind = ParamKind::Any},
};
constexpr SignatureForm kForms[] = {
    {.form = "obj = Ctor.Ctor(x)", .inputs = kInputs, .outputs = kOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .role = 1};

BuiltinResult ctor_ctor_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    // Conversion comes before construction, so a value that cannot become a double yields that
    // conversion error and no object is built.
    auto x = args[0].to_f64();
    if (!x) return qv::fail(new_runtime_error(std::move(x).error()));
    ObjectInstance obj = marvex_builtins::make_object_instance("Ctor");
    // Stores the converted double, not the original argument, so x is a plain number whatever form
    // the input had.
    obj.properties.insert("x", Value(*x));
    return Value(std::move(obj));
}

const BuiltinRegistration kRegistration({
    .name = "Ctor.Ctor",
    .param_types = {Type::Num{}},
    .implementation = ctor_ctor_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::test_methods::ctor_ctor
