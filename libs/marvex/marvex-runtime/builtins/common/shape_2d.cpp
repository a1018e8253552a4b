/*
 * Pads a dimension list shorter than two entries with leading ones.
 */
#include "marvex/marvex-runtime/builtins/common/shape_2d.hpp"

namespace marvex_runtime::builtins::common {

marvex_builtins::Shape normalize_shape_2d(marvex_builtins::Shape dims) {
    if (dims.empty()) return {1, 1};
    if (dims.size() == 1) return {1, dims[0]};
    return dims;
}

}  // namespace marvex_runtime::builtins::common
