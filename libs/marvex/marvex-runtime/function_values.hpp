// Calling function values: handles of the four kinds, closures, handle texts ("@name") and
// objects called with parentheses.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-builtins/registry.hpp"

namespace marvex_runtime {

using marvex_builtins::BuiltinArgs;
using marvex_builtins::BuiltinResult;
using marvex_builtins::Value;

// Calls f with the arguments, asking for the requested output count (1 when none is recorded).
BuiltinResult feval_value(Value f, BuiltinArgs args);
// feval_value(args[0], the rest) with the arguments handed over; args must not be empty.
BuiltinResult feval_front(BuiltinArgs&& args);
// The same call with the arguments read where they stand (a handle by name copies none of them on
// the way to its target); args must not be empty.
BuiltinResult feval_front_read(std::span<const Value> args);
// The trimmed name through call_callable; "feval: function handle name must not be empty" for a
// blank one.
BuiltinResult feval_by_name(std::string_view name, std::span<const Value> args, size_t count);
// feval_value with the count pushed for the duration of the call.
BuiltinResult call_value_with_count(std::span<const Value> args, Value f, size_t count);
// The qualified function class.method through call_callable.
BuiltinResult call_class_method(std::string class_name, std::vector<Value> args, std::string_view method,
                                size_t count);
// The same call, or nothing when no function of that name exists.
std::optional<BuiltinResult> call_class_method_if_defined(std::string class_name, std::span<const Value> args,
                                                          std::string_view method, size_t count);
// A callback value normalised once, when it is stored: texts become handles, names known to the
// user-function resolver become bound handles; anything else is returned unchanged.
Value value_to_callable(Value v);

}  // namespace marvex_runtime
