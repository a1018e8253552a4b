// What reshape's files share: its errors and the reshape of a value of each kind.
#pragma once

#include <string>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::array::shape::reshape {

// "reshape: " and the text; the builtin named, no identifier.
RuntimeError fail_with(std::string text);

// The value's elements, in column-major order, under `shape` (whose element count is checked).
BuiltinResult reshape_value(Value a, Shape shape);

}  // namespace marvex_runtime::builtins::array::shape::reshape
