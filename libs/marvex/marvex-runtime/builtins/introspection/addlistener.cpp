// addlistener: registers a callback for a named event of an object or handle object.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/introspection/listener_registry.hpp"
#include "marvex/marvex-runtime/function_values.hpp"

namespace marvex_runtime::builtins::introspection::addlistener {

namespace {

constexpr std::string_view kName = "addlistener";

constexpr ParamDoc kInputs[] = {
    {.name = "target", .description = "Target object or handle.", .kind = ParamKind::Any},
    {.name = "event_name", .description = "Event name.", .kind = ParamKind::Text},
    {.name = "callback", .description = "Callback handle or text handle.", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "listener", .description = "Created listener handle.", .kind = ParamKind::Any},
};
constexpr SignatureForm kForms[] = {
    {.form = "listener = addlistener(target, event_name, callback)", .inputs = kInputs, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.ADDLISTENER.TARGET_INVALID",
     .condition = "Target is not an object or handle object.",
     .message = "addlistener: target must be handle or object",
     .identifier = "Marvex:AddListenerTargetInvalid"},
};
// Indexes kRows, so the two must keep the same order when a row is added.
enum Row { kTargetInvalid };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

// Checks the argument count, then the event name, then the target, and registers only when all
// three pass. The first failure is the one reported, so a call with a bad name and a bad target
// complains about the name.
BuiltinResult addlistener_builtin(BuiltinArgs args) {
    if (args.size() != 3) return qv::fail(argument_count_error(3, args.size()));
    auto event_name = value_to_scalar_string(args[1]);
    if (!event_name) return qv::fail(new_runtime_error(std::move(event_name).error()));
    const Value& target = args[0];
    // Only object instances and handle references can have listeners; a number or a struct, for
    // example, gets the target error.
    if (!target.is<ObjectInstance>() && !target.is<HandleRef>()) return qv::fail(kErrors.row(kTargetInvalid));
    // The callback is moved out of args, while target still refers to args[0], which is left
    // untouched. The name is moved too, so neither may be used after this call.
    auto listener = register_listener(target, std::move(*event_name), value_to_callable(std::move(args[2])));
    // An error from the registry is passed on unchanged, without this builtin's prefix or
    // identifier.
    if (!listener) return qv::fail(std::move(listener).error());
    return Value(std::move(*listener));
}

// Takes the address of kSignature, which therefore has to stay a constant of static lifetime.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Register callback listeners on object events.",
    .category = "introspection",
    .keywords = "events,listener,notify,handle,classdef",
    .param_types = {Type::Any{}, Type::String{}, Type::Any{}},
    .implementation = addlistener_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::addlistener
