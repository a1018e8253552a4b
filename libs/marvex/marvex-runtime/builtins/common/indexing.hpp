// Reading one element of a value by one or two 1-based numeric subscripts, as A(k) and A(r, c)
// read it, for builtins that index on behalf of a caller after checking its subscripts. No
// colons, ranges, masks, end, more than two subscripts or assignment.
#pragma once

#include <cstdint>
#include <span>

#include "marvex/marvex-builtins/registry.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::common {

using marvex_builtins::BuiltinArgs;
using marvex_builtins::BuiltinResult;
using marvex_builtins::Shape;
using marvex_builtins::Value;

// A subscript is truncated toward zero and saturated (NaN and negatives address position 0,
// which is always out of bounds). One subscript is a linear index in column-major order for
// every array, cell arrays included; two subscripts address row and column of the first page
// (later dimensions are not folded into the columns). Scalars and scalar structs answer only to
// subscripts equal to 1. Device arrays are read through the acceleration provider.
BuiltinResult perform_indexing(const Value& v, std::span<const double> subscripts);

// [1, 1] for an empty list, [1] and [1, 1]; any other list unchanged.
Shape normalize_dims(std::span<const uint64_t> dims);
// [1, 1].
Shape scalar_dims();

}  // namespace marvex_runtime::builtins::common
