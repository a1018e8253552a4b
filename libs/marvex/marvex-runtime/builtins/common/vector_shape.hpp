// Whether a shape is that of a vector.
#pragma once

#include "marvex/marvex-builtins/shape.hpp"

namespace marvex_runtime::builtins::common {

// At most one extent; two extents of which at least one is 1; or more extents of which at most
// one exceeds 1.
bool is_vector_shape(const marvex_builtins::Shape& shape);

}  // namespace marvex_runtime::builtins::common
