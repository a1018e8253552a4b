/*
 * Converts a flat element list between column-major and row-major order over a shape. Both public
 * functions share one walk over the column-major positions, which computes the row-major partner
 * of each; a flag decides which side is read and which is written.
 */
#include "marvex/marvex-runtime/builtins/common/cell_order.hpp"

#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"

namespace marvex_runtime::builtins::common {

namespace {

using marvex_builtins::Shape;
using marvex_builtins::Value;

std::vector<Value> reorder(std::vector<Value> values, const Shape& shape, bool to_row_major) {
    uint64_t n = 1;
    for (uint64_t d : shape) n *= d;
    // With fewer than two dimensions or two elements both orders coincide.
    if (shape.size() < 2 || values.size() < 2 || n != values.size()) return values;
    std::vector<Value> out(values.size());
    for (uint64_t k = 0; k < n; ++k) {
        const Shape sub = linear_index_to_subscripts(k, shape);
        uint64_t r = 0;
        // Folds the subscripts with the last dimension fastest: (1, 2, 0) in {2, 3, 4} gives 1,
        // then 1*3+2 = 5, then 5*4+0 = 20.
        for (size_t d = 0; d < shape.size(); ++d) r = r * shape[d] + sub[d];
        if (to_row_major) out[r] = std::move(values[k]);
        else out[k] = std::move(values[r]);
    }
    return out;
}

}  // namespace

std::vector<Value> column_major_to_row_major(std::vector<Value> values, const Shape& shape) {
    return reorder(std::move(values), shape, true);
}

std::vector<Value> row_major_to_column_major(std::vector<Value> values, const Shape& shape) {
    return reorder(std::move(values), shape, false);
}

}  // namespace marvex_runtime::builtins::common
