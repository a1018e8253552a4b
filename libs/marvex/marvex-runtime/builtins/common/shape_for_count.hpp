// The dimension list of a result with a given element count that takes an operand's size.
#pragma once

#include <cstdint>
#include <span>

#include "marvex/marvex-builtins/shape.hpp"

namespace marvex_runtime::builtins::common {

// The given list when count > 0 and the list is not empty (its product is not compared with
// count); [0, 1] when count is 0; [1, 1] for an empty list and count > 0.
marvex_builtins::Shape shape_for_count(std::span<const uint64_t> shape, uint64_t count);

}  // namespace marvex_runtime::builtins::common
