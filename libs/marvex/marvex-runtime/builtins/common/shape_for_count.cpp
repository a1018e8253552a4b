/*
 * Picks a result's dimension list, testing the count first so that zero wins over whatever shape
 * is given.
 */
#include "marvex/marvex-runtime/builtins/common/shape_for_count.hpp"

namespace marvex_runtime::builtins::common {

marvex_builtins::Shape shape_for_count(std::span<const uint64_t> shape, uint64_t count) {
    if (count == 0) return {0, 1};
    if (shape.empty()) return {1, 1};
    return {shape.begin(), shape.end()};
}

}  // namespace marvex_runtime::builtins::common
