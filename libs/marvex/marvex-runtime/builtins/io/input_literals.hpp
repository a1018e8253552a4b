// The literals input reads itself in numeric mode: plain numbers and special words, and bracketed
// matrices of them. Anything else is no literal (nothing is returned).
#pragma once

#include <optional>
#include <string_view>

#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::io {

// pi, inf/infinity with an optional sign, nan, true, false (ASCII case ignored), or a decimal number
// (sign, digits with an optional point, exponent): a Num or a Bool.
std::optional<marvex_builtins::Value> parse_scalar_answer(std::string_view s);
// "[...]": rows split at ";", elements at blanks and commas, each a scalar literal, rows of one
// length. [] is the 0-by-0 matrix, one element its own value, all Bool a LogicalArray, else a Tensor.
std::optional<marvex_builtins::Value> parse_matrix_answer(std::string_view t);

}  // namespace marvex_runtime::builtins::io
