// getmethod: a callable for a method of an object (a closure over the receiver) or of a class
// reference (a handle to class.method), after the access check of the current class scope.
#include "marvex/marvex-builtins/class_registry.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/introspection/call_method.hpp"
#include "marvex/marvex-runtime/builtins/introspection/function_handle_text.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"
#include "marvex/marvex-runtime/user_functions.hpp"

namespace marvex_runtime::builtins::introspection::getmethod {

namespace {

// Resolves a method name against an object or a class reference and returns something callable.
// The name is converted, trimmed and checked first, then the receiver decides the path: a class
// reference becomes a handle through the handle-text parser, an object becomes a closure that
// captures it. Both paths pass check_access with the class scope read once at the start. A method
// that is not found is not reported here; it gives a dotted handle or a closure that looks the
// name up when called.
constexpr ParamDoc kInputs[] = {
    {.name = "obj_or_class", .description = "Object receiver or class reference."},
    {.name = "name", .description = "Method name.", .kind = ParamKind::Text},
};
constexpr ParamDoc kOutputs[] = {{.name = "fh", .description = "Bound method closure/handle."}};
constexpr SignatureForm kForms[] = {{.form = "fh = getmethod(obj_or_class, name)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.GETMETHOD.NAME_INVALID", "Method name is empty.", "getmethod: method name must not be empty",
     "Marvex:GetMethodNameInvalid"},
    {"MX.GETMETHOD.RECEIVER_UNSUPPORTED", "Receiver is neither object nor class reference.",
     "getmethod: unsupported receiver", "Marvex:GetMethodReceiverUnsupported"},
    {"MX.GETMETHOD.METHOD_PRIVATE", "Resolved method exists but is inaccessible from the current class scope.",
     "getmethod: method is not accessible from current scope", "Marvex:MethodPrivate"},
};
// Used as indexes into kRows, so a new row needs its enumerator at the same position.
enum Row { kNameInvalid, kReceiverUnsupported, kMethodPrivate };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{"getmethod", kRows};

constexpr std::string_view kBoundMethod = "__marvex_call_bound_method__";

// Compares the scope with the class that owns the method, not with the receiver's class. For a
// private IqBase method reached through IqKid, scope IqBase passes and scope IqKid fails; for a
// protected one both pass. Without a scope, neither kind is allowed.
qv::Result<void, RuntimeError> check_access(const std::string& class_name, const std::string& method,
                                            const std::optional<std::string>& scope) {
    auto found = marvex_builtins::lookup_method(class_name, method);
    // An unknown method passes, leaving the outcome to the later call.
    if (!found || found->def.access == marvex_builtins::Access::Public) return qv::Ok{};
    const bool allowed = found->def.access == marvex_builtins::Access::Private
                             ? scope && *scope == found->owner
                             : scope && marvex_builtins::class_is_a(*scope, found->owner);
    if (allowed) return qv::Ok{};
    return qv::fail(kErrors.row(kMethodPrivate, class_name + "." + method));
}

BuiltinResult getmethod_builtin(BuiltinArgs args) {
    if (args.size() != 2) return qv::fail(argument_count_error(2, args.size()));
    auto text = value_to_scalar_string(args[1]);
    // The conversion error is passed on as it is, without an identifier from kRows.
    if (!text) return qv::fail(new_runtime_error(text.error()));
    const std::string method(trim_unicode_space(*text));
    if (method.empty()) return qv::fail(kErrors.row(kNameInvalid));
    const std::optional<std::string> scope = current_class_context();
    // A reference into args, because the receiver is later moved out into the closure; it must not
    // be read after that.
    Value& receiver = args[0];

    if (auto* ref = receiver.get_if<ClassRef>()) {
        QV_CHECK(check_access(ref->name, method, scope));
        // For class Pt and method move the text is "@Pt.move", which gives a bound handle if the
        // resolver knows "Pt.move" and otherwise an external one.
        return parse_function_handle_text(Value("@" + ref->name + "." + method));
    }
    std::optional<std::string> class_name = receiver_class_name(receiver);
    if (!class_name) return qv::fail(kErrors.row(kReceiverUnsupported, receiver.fmt_debug()));
    QV_CHECK(check_access(*class_name, method, scope));
    Closure closure;
    if (auto found = marvex_builtins::lookup_method(*class_name, method)) {
        // The definition supplies the function name, so an inherited method yields its defining
        // class's function, such as "IqBase.greet" for an IqKid receiver.
        closure.function_name = found->def.function_name;
        // Binding the id now means the call uses this user function without resolving the name
        // again.
        if (auto id = lookup_user_function(closure.function_name)) closure.bound_function = id->value;
        // Captures come before call arguments, so the receiver arrives as the method's first
        // argument.
        closure.captures.push_back(std::move(receiver));
    } else {
        closure.function_name = kBoundMethod;
        // The order is receiver, method name, scope. The scope is stored because the closure may
        // be called from elsewhere, and empty text means it was made outside any class.
        closure.captures = {std::move(receiver), Value(method), Value(scope.value_or(std::string()))};
    }
    return Value(std::move(closure));
}

const BuiltinRegistration kRegistration({
    .name = "getmethod",
    .summary = "Create a method-bound function handle from object/class and method name.",
    .category = "introspection",
    .keywords = "method,function_handle,classdef,dispatch",
    .param_types = {Type::Any{}, Type::Any{}},
    .implementation = getmethod_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::getmethod
