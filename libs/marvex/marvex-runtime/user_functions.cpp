/*
 * Passes calls to user functions on to two hooks that a host sets per thread, and builds the
 * errors that builtins raise. A call either carries a FunctionId and goes straight to the invoker,
 * or carries a name that the resolver must first turn into one. An empty result means that nobody
 * answered, so the caller can try something else; an error from the user function is an answer and
 * comes back inside the optional. The error builders all end in builtin_error_with_id.
 */
#include "marvex/marvex-runtime/user_functions.hpp"

#include "marvex/marvex-builtins/class_registry.hpp"

namespace marvex_runtime {

using namespace marvex_builtins;

namespace {

struct HookSlots {
    std::shared_ptr<const UserFunctionResolver> resolver;
    std::shared_ptr<const UserFunctionInvoker> invoker;
};

// thread_local: a hook set on one thread isn't seen by another, so a host must set both on each
// thread that makes calls.
HookSlots& hooks() {
    thread_local HookSlots slots;
    return slots;
}

}  // namespace

void set_user_function_resolver(std::shared_ptr<const UserFunctionResolver> resolver) {
    hooks().resolver = std::move(resolver);
}

void set_user_function_invoker(std::shared_ptr<const UserFunctionInvoker> invoker) {
    hooks().invoker = std::move(invoker);
}

// Each hook is called through a reference of its own, so it may replace the slot meanwhile.
std::optional<FunctionId> lookup_user_function(std::string_view name) {
    // Checked on the slot itself first, so that without a host no shared_ptr is copied.
    if (!hooks().resolver) return std::nullopt;
    std::shared_ptr<const UserFunctionResolver> resolver = hooks().resolver;
    // The pointer may be set yet hold an empty std::function, and calling that would throw.
    if (!resolver || !*resolver) return std::nullopt;
    return (*resolver)(name);
}

UserCall invoke_user_function(FunctionId id, std::span<const Value> args, size_t count) {
    if (!hooks().invoker) return std::nullopt;
    std::shared_ptr<const UserFunctionInvoker> invoker = hooks().invoker;
    if (!invoker || !*invoker) return std::nullopt;
    return (*invoker)(id, args, count);
}

UserCall resolve_user_function(std::string_view name, std::span<const Value> args, size_t count) {
    auto id = lookup_user_function(name);
    if (!id) return std::nullopt;
    return invoke_user_function(*id, args, count);
}

UserCall call_user_function(const CallableIdentity& identity, NameForm form, std::span<const Value> args, size_t count) {
    // A bound function already has its id, so neither the form nor the class registry matters for
    // it.
    if (auto* bound = identity.get_if<CallableIdentity::BoundFunction>()) return invoke_user_function(bound->id, args, count);
    // Without a resolver nothing below can answer; skip the class lookup.
    if (!hooks().resolver) return std::nullopt;
    if (!name_node_has_form(identity, form)) return std::nullopt;
    auto name = derived_name(identity);
    if (!name || name->empty()) return std::nullopt;
    // Only a DynamicName gives way to a class; other named identities go on to the resolver even
    // if a class has that name.
    if (identity.get_if<CallableIdentity::DynamicName>() && get_class(*name)) return std::nullopt;
    return resolve_user_function(*name, args, count);
}

RuntimeError build_builtin_error(std::string_view builtin, std::string_view message,
                                 std::optional<std::string_view> identifier) {
    return builtin_error_with_id(builtin, std::string(message), identifier);
}

RuntimeError builtin_error_with_id(std::string_view builtin, std::string message,
                                   std::optional<std::string_view> identifier) {
    RuntimeError err;
    err.message = std::move(message);
    // The helpers take the error over and return it, so each result must be assigned back.
    err = error_with_builtin(std::move(err), builtin);
    if (identifier) err = error_with_identifier(std::move(err), *identifier);
    return err;
}

RuntimeError builtin_error_fmt(std::string_view builtin, const ErrorRow& row, std::string_view detail) {
    return builtin_error_fmt_value(builtin, row, std::string(detail));
}

// Row message "bad size" with detail "3" gives "bad size: 3". The detail is added as it stands,
// with no format characters read.
RuntimeError builtin_error_fmt_value(std::string_view builtin, const ErrorRow& row, std::string detail) {
    std::string message(row.message);
    message += ": ";
    message += detail;
    return builtin_error_with_id(builtin, std::move(message), row.identifier);
}

// Without a detail the text gets no trailing ": ".
RuntimeError builtin_error_row(std::string_view builtin, const ErrorRow& row) {
    return builtin_error_with_id(builtin, std::string(row.message), row.identifier);
}

}  // namespace marvex_runtime
