#include "marvex/marvex-plot/core/renderer.hpp"

#include <cmath>

namespace marvex_plot::core {

float fmin_nan(float a, float b) { return std::fmin(a, b); }
float fmax_nan(float a, float b) { return std::fmax(a, b); }

void extend_bounds(Bounds3& box, const Vec3& p) {
    for (int k = 0; k < 3; ++k) {
        box.min[k] = std::fmin(box.min[k], p[k]);
        box.max[k] = std::fmax(box.max[k], p[k]);
    }
}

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
