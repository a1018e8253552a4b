#include "marvex/marvex-runtime/builtins/math/reduction/lanes.hpp"

#include <limits>

namespace marvex_runtime::builtins::math::reduction {

namespace lanes_internal {

uint64_t saturating_product(std::span<const uint64_t> extents) {
    uint64_t p = 1;
    for (uint64_t e : extents) {
        if (e != 0 && p > std::numeric_limits<uint64_t>::max() / e) return std::numeric_limits<uint64_t>::max();
        p *= e;
    }
    return p;
}

}  // namespace lanes_internal

LaneLayout lane_layout(std::span<const uint64_t> shape, uint64_t dim) {
    using namespace lanes_internal;
    if (dim == 0 || dim > shape.size()) return {saturating_product(shape), 1, 1};
    return {saturating_product(shape.first(dim - 1)), shape[dim - 1], saturating_product(shape.subspan(dim))};
}

uint64_t first_long_dim(std::span<const uint64_t> shape) {
    using namespace lanes_internal;
    for (size_t d = 0; d < shape.size(); ++d) {
        if (shape[d] >= 2) return d + 1;
    }
    return 1;
}

qv::Result<marvex_builtins::Shape, std::string> shape_with_extent(std::span<const uint64_t> shape, uint64_t dim,
                                                                  uint64_t length, std::string_view builtin) {
    using namespace lanes_internal;
    if (dim > kMaxResultDims) {
        return qv::fail(std::string(builtin) + ": dimension " + std::to_string(dim) + " exceeds the " +
                        std::to_string(kMaxResultDims) + " dimensions an array may have");
    }
    marvex_builtins::Shape out(shape.begin(), shape.end());
    if (out.size() < dim) out.resize(dim, 1);
    out[dim - 1] = length;
    return out;
}

}  // namespace marvex_runtime::builtins::math::reduction
