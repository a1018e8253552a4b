// Element order of cells against arrays: cell elements are stored row-major (the last dimension
// varies fastest), array elements column-major.
#pragma once

#include <vector>

#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::common {

// The same elements in the other storage order over the shape. Values whose count is not the
// shape's element count are returned unchanged.
std::vector<marvex_builtins::Value> column_major_to_row_major(std::vector<marvex_builtins::Value> values,
                                                              const marvex_builtins::Shape& shape);
std::vector<marvex_builtins::Value> row_major_to_column_major(std::vector<marvex_builtins::Value> values,
                                                              const marvex_builtins::Shape& shape);

}  // namespace marvex_runtime::builtins::common
