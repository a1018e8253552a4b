// Function handles from text: the parser behind str2func and text callbacks.
#pragma once

#include <optional>
#include <string>

#include "marvex/marvex-builtins/registry.hpp"

namespace marvex_runtime::builtins::introspection {

// A name with or without one leading "@" (trimmed before and after it): a BoundFunctionHandle when
// the user-function resolver knows it, an ExternalFunctionHandle when it is dotted, else a
// FunctionHandle. Errors name str2func.
marvex_builtins::BuiltinResult parse_function_handle_text(marvex_builtins::Value v);

// The name a function handle or closure stores (a closure's function_name); nothing for any other
// value.
std::optional<std::string> stored_function_name(const marvex_builtins::Value& v);

}  // namespace marvex_runtime::builtins::introspection
