// classref: a class-reference token for static-method dispatch; the name is neither looked up nor
// checked.
#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::introspection::classref {

namespace {

constexpr ParamDoc kInputs[] = {{.name = "class_name", .description = "Class name.", .kind = ParamKind::Text}};
constexpr ParamDoc kOutputs[] = {{.name = "ref", .description = "Class reference value."}};
constexpr SignatureForm kForms[] = {{.form = "ref = classref(class_name)", .inputs = kInputs, .outputs = kOutputs}};
constexpr BuiltinSignature kSignature{.forms = kForms};

BuiltinResult classref_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    auto name = value_to_scalar_string(args[0]);
    if (!name) return qv::fail(new_runtime_error(name.error()));
    return Value(ClassRef{std::move(*name)});
}

const BuiltinRegistration kRegistration({
    .name = "classref",
    .summary = "Create a class reference token for static dispatch flows.",
    .category = "introspection",
    .keywords = "classdef,classref,meta.class",
    .param_types = {Type::Any{}},
    .implementation = classref_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::classref
