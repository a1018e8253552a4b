/*
 * Tests a shape's extents, with a stricter rule for exactly two of them than for three or more.
 */
#include "marvex/marvex-runtime/builtins/common/vector_shape.hpp"

namespace marvex_runtime::builtins::common {

bool is_vector_shape(const marvex_builtins::Shape& shape) {
    if (shape.size() <= 1) return true;
    if (shape.size() == 2) return shape[0] == 1 || shape[1] == 1;
    // Zeros count as ones here: {0, 0, 5} passes, though {0, 0} fails above.
    int above_one = 0;
    for (uint64_t e : shape) above_one += e > 1 ? 1 : 0;
    return above_one <= 1;
}

}  // namespace marvex_runtime::builtins::common
