// User-function hooks through which the call path reaches functions compiled by a host, and the
// builtin error builders: RuntimeErrors that name the builtin that raised them.
//
// The hooks are per-thread slots that start empty on every thread. The library never fills them:
// without a host, every lookup finds nothing and every call gets no answer.
//
// A builtin wraps these in small error functions of its own that fix its name, e.g.
//   RuntimeError mod_error(const ErrorRow& row, std::string_view detail) {
//       return builtin_error_fmt("mod", row, detail);
//   }
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-builtins/registry.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-runtime/callable_identity.hpp"

namespace marvex_runtime {

using marvex_builtins::BuiltinArgs;
using marvex_builtins::BuiltinResult;
using marvex_builtins::ErrorRow;
using marvex_builtins::RuntimeError;
using marvex_builtins::Value;

// ---------------------------------------------------------------------------------------------
// User-function hooks

// A name to the FunctionId of a user function, or nothing.
using UserFunctionResolver = std::function<std::optional<FunctionId>(std::string_view name)>;
// Runs a user function with the arguments and the output count.
using UserFunctionInvoker = std::function<BuiltinResult(FunctionId id, std::span<const Value> args, size_t count)>;

// No answer (nothing), or the user function's value or error.
using UserCall = std::optional<BuiltinResult>;

// Registration points for a host, on the calling thread; nullptr empties the slot. A hook may be
// replaced while a call through the old one runs.
void set_user_function_resolver(std::shared_ptr<const UserFunctionResolver> resolver);
void set_user_function_invoker(std::shared_ptr<const UserFunctionInvoker> invoker);

// The resolver's answer; nothing without a resolver.
std::optional<FunctionId> lookup_user_function(std::string_view name);
// No answer without an invoker.
UserCall invoke_user_function(FunctionId id, std::span<const Value> args, size_t count);
// No answer when the name has no FunctionId; otherwise invoke_user_function.
UserCall resolve_user_function(std::string_view name, std::span<const Value> args, size_t count);
// A BoundFunction goes to the invoker; an acceptable named identity is resolved by its derived name,
// except a DynamicName that names a registered class (the dispatcher's constructor rule takes it).
UserCall call_user_function(const CallableIdentity& identity, NameForm form, std::span<const Value> args, size_t count);

// ---------------------------------------------------------------------------------------------
// Builtin error builders

// message = the text; identifier when given; context builtin = the name.
RuntimeError build_builtin_error(std::string_view builtin, std::string_view message,
                                 std::optional<std::string_view> identifier = std::nullopt);
RuntimeError builtin_error_with_id(std::string_view builtin, std::string message,
                                   std::optional<std::string_view> identifier = std::nullopt);
// message = row message + ": " + detail (also for an empty detail); identifier = the row's.
RuntimeError builtin_error_fmt(std::string_view builtin, const ErrorRow& row, std::string_view detail);
RuntimeError builtin_error_fmt_value(std::string_view builtin, const ErrorRow& row, std::string detail);
// message = row message alone; identifier = the row's.
RuntimeError builtin_error_row(std::string_view builtin, const ErrorRow& row);

}  // namespace marvex_runtime
