// What mldivide and mrdivide share: A \ B and A / B = (B^T \ A^T)^T, the provider's hook first,
// then on the host a scalar divisor divides each element and every other system is solved by the
// singular value decomposition.
#pragma once

#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::math::linalg::ops::division {

enum class Side { Left, Right };

// `errors` is the builtin's table: row 0 InvalidInput, row 1 Internal.
BuiltinResult divide(const BuiltinErrors& errors, Side side, BuiltinArgs args);

}  // namespace marvex_runtime::builtins::math::linalg::ops::division
