// new_object: an instance of a class by name with its declared defaults, no constructor run.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/class_instantiation.hpp"

namespace marvex_runtime::builtins::introspection::new_object {

namespace {

constexpr ParamDoc kInputs[] = {
    {.name = "class_name", .description = "Class name for the object to create.", .kind = ParamKind::Text},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "obj", .description = "Created class object value.", .kind = ParamKind::Any},
};
constexpr SignatureForm kForms[] = {
    {.form = "obj = new_object(class_name)", .inputs = kInputs, .outputs = kOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms};

BuiltinResult new_object_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    auto name = value_to_scalar_string(args[0]);
    if (!name) return qv::fail(new_runtime_error(std::move(name).error()));
    return instantiate_class(std::move(*name));
}

const BuiltinRegistration kRegistration({
    .name = "new_object",
    .summary = "Create a class object instance with declared default properties.",
    .category = "introspection",
    .keywords = "classdef,object,constructor,new",
    .param_types = {Type::String{}},
    .implementation = new_object_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::new_object
