// Dimension lists made at least two-dimensional.
#pragma once

#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::common {

// [] gives [1, 1], [n] gives [1, n]; longer lists are returned unchanged.
marvex_builtins::Shape normalize_shape_2d(marvex_builtins::Shape dims);

}  // namespace marvex_runtime::builtins::common
