// __marvex_call_bound_method__: calls a method on a receiver with the creating class's scope in
// force for the call, so that private and protected access is judged as from that class.
#include "marvex/marvex-builtins/class_registry.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/introspection/call_method.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"
#include "marvex/marvex-runtime/function_values.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::introspection::call_bound_method {

namespace {

constexpr std::string_view kName = "__marvex_call_bound_method__";

constexpr ParamDoc kInputs[] = {
    {.name = "base", .description = "Object receiver.", .kind = ParamKind::Any},
    {.name = "method", .description = "Method name.", .kind = ParamKind::Text},
    {.name = "scope", .description = "Creator class scope for access checks.", .kind = ParamKind::Any},
    {.name = "varargin", .description = "Method arguments.", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "out", .description = "Method return value(s).", .kind = ParamKind::Any},
};
constexpr SignatureForm kForms[] = {
    {.form = "[out] = __marvex_call_bound_method__(base, method, scope, varargin)",
     .inputs = kInputs,
     .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.CALL_BOUND_METHOD.SCOPE_INVALID",
     .condition = "Scope argument is not a string scalar.",
     .message = "__marvex_call_bound_method__: invalid scope argument",
     .identifier = "Marvex:CallMethodScopeInvalid"},
};
// Indexes kRows, so its order has to follow the table.
enum Row { kScopeInvalid };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

// Validates the arguments, puts the class scope in force, finds the class that owns the method and
// calls it there. Errors after the scope check carry the call_method prefix, so they read as if
// that builtin had been called.
BuiltinResult call_bound_method_builtin(BuiltinArgs args) {
    if (args.size() < 3) {
        return qv::fail(new_runtime_error("expected at least 3 args, got " + std::to_string(args.size())));
    }
    auto method = value_to_scalar_string(args[1]);
    if (!method) return qv::fail(new_runtime_error(std::move(method).error()));
    // The scope must be a string value; unlike the method name, it is not converted from other
    // text kinds.
    const std::string* scope = args[2].get_if<std::string>();
    if (!scope) return qv::fail(kErrors.row(kScopeInvalid, "expected scope string, got " + args[2].fmt_debug()));

    const std::string_view scope_text = trim_unicode_space(*scope);
    // A blank scope keeps the context already in force. The object has to be a named local: it
    // must last through the lookup and the method call, and it ends when the function returns, on
    // error paths too.
    ClassContextScope in_force(scope_text.empty() ? current_class_context() : std::optional<std::string>(scope_text));
    // Must be read before the receiver is moved out of args below.
    std::optional<std::string> class_name = receiver_class_name(args[0]);
    if (!class_name) {
        return qv::fail(kErrors.message("call_method: requires object receiver", "Marvex:InvalidObjectDispatch"));
    }
    const std::string name(trim_unicode_space(*method));
    if (name.empty()) {
        return qv::fail(kErrors.message("call_method: method name must not be empty", "Marvex:CallMethodNameInvalid"));
    }
    std::vector<Value> call_args;
    // Method name and scope are dropped. Five arguments such as obj, 'm', 'C', 1, 2 become the
    // three values obj, 1, 2.
    call_args.reserve(args.size() - 2);
    call_args.push_back(std::move(args[0]));
    // Starts at 3 because the first three arguments are the receiver, the method name and the
    // scope.
    for (size_t k = 3; k < args.size(); ++k) call_args.push_back(std::move(args[k]));
    const size_t count = requested_output_count().value_or(1);
    // The method may belong to a class other than the receiver's own, such as a parent, and the
    // call goes to that owner. If the lookup finds nothing, the receiver's class name is passed
    // instead, and call_class_method decides the outcome.
    auto found = marvex_builtins::lookup_method(*class_name, name);
    return call_class_method(found ? found->owner : std::move(*class_name), std::move(call_args), name, count);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Internal bound-method closure invocation with creator class scope.",
    .category = "introspection",
    .keywords = "classdef,method,dispatch,closure,internal",
    .param_types = {Type::Any{}, Type::String{}, Type::Any{}, Type::Any{}},
    .implementation = call_bound_method_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::call_bound_method
