// isvalid: whether a handle object or listener is still usable; false for every other value.
#include "marvex/marvex-builtins/class_registry.hpp"
#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::introspection::isvalid {

namespace {

constexpr ParamDoc kInputs[] = {{.name = "value", .description = "Value to inspect."}};
constexpr ParamDoc kOutputs[] = {{.name = "tf", .description = "True when handle/listener is valid.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {{.form = "tf = isvalid(value)", .inputs = kInputs, .outputs = kOutputs}};
constexpr BuiltinSignature kSignature{.forms = kForms};

// Tries the two kinds that can be valid in turn. Numbers, text and other values fall through to
// false and raise no error, so callers can test a value without checking its kind first.
BuiltinResult isvalid_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    // The handle's target cell and its own valid mark are both passed on, and the class registry
    // decides from the pair.
    if (auto* h = args[0].get_if<HandleRef>()) return Value(marvex_builtins::is_handle_valid(h->target, h->valid));
    // Both marks must be set. They are read from the listener value passed in, without consulting
    // the listener registry.
    if (auto* l = args[0].get_if<Listener>()) return Value(l->valid && l->enabled);
    return Value(false);
}

const BuiltinRegistration kRegistration({
    .name = "isvalid",
    .summary = "Return true for valid handles and listeners.",
    .category = "introspection",
    .keywords = "handle,listener,validity,classdef",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Bool>,
    .implementation = isvalid_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::isvalid
