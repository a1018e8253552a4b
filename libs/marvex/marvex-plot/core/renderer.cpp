#include "marvex/marvex-plot/core/renderer.hpp"

namespace marvex_plot::core {

Bounds3 points_bounds(const std::vector<Vec3>& points) {
    Bounds3 box;
    if (points.empty()) return box;
    box.min = points[0];
    box.max = points[0];
    for (std::size_t i = 1; i < points.size(); ++i) extend_bounds(box, points[i]);
    return box;
}

DrawCall vertex_draw_call(std::uint64_t count) {
    DrawCall call;
    call.vertex_count = count;
    return call;
}

}  // namespace marvex_plot::core
