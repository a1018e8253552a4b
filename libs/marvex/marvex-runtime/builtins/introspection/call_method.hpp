// Method calls on objects by name: call_method(obj, "name", a, b) behaves like obj.name(a, b).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-builtins/registry.hpp"

namespace marvex_runtime::builtins::introspection {

using marvex_builtins::BuiltinArgs;
using marvex_builtins::BuiltinResult;
using marvex_builtins::Value;

// Calls class.method with the receiver first, then the plain method name when no function of the
// qualified name exists. The output count is the requested one, or 1.
BuiltinResult invoke_object_method(Value receiver, std::string_view method, BuiltinArgs args);

// An object's class name; for a handle object, that of the object it refers to when it refers to
// one, else the handle's own; nothing for other values.
std::optional<std::string> receiver_class_name(const Value& v);

}  // namespace marvex_runtime::builtins::introspection
