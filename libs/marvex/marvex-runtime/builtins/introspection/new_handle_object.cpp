// new_handle_object: a class instance moved onto the collected heap, returned as a handle.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/introspection/heap_place.hpp"
#include "marvex/marvex-runtime/class_instantiation.hpp"

namespace marvex_runtime::builtins::introspection::new_handle_object {

namespace {

constexpr ParamDoc kInputs[] = {
    {.name = "class_name", .description = "Class name for created object.", .kind = ParamKind::Text},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "handle", .description = "New handle-object instance.", .kind = ParamKind::Any},
};
constexpr SignatureForm kForms[] = {
    {.form = "handle = new_handle_object(class_name)", .inputs = kInputs, .outputs = kOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms};

BuiltinResult new_handle_object_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    auto name = value_to_scalar_string(args[0]);
    if (!name) return qv::fail(new_runtime_error(std::move(name).error()));
    BuiltinResult instance = instantiate_class(*name);
    if (!instance) return instance;
    // A handle class is already on the heap: its target is shared, not wrapped a second time.
    if (HandleRef* h = instance->get_if<HandleRef>()) return Value(HandleRef{std::move(*name), h->target, true});
    GcPtr target = QV_TRY(place_on_heap(std::move(*instance)));
    return Value(HandleRef{std::move(*name), std::move(target), true});
}

const BuiltinRegistration kRegistration({
    .name = "new_handle_object",
    .summary = "Create a new handle object instance for internal class construction.",
    .category = "introspection",
    .keywords = "classdef,handle,object,constructor",
    .param_types = {Type::String{}},
    .implementation = new_handle_object_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::new_handle_object
