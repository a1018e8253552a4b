/*
 * Turns the position and direction arrays of a quiver into line segments and a bounding box. Both
 * methods walk the four arrays up to the shortest one, skip an arrow with a non-finite component,
 * and scale the direction before adding it to the tail. Each passes its building work as a lambda
 * to a caching helper.
 */
#include "marvex/marvex-plot/plots/quiver.hpp"

#include <algorithm>
#include <cmath>

#include "marvex/marvex-plot/plots/detail.hpp"

namespace marvex_plot::plots {

const std::vector<Vertex>& QuiverPlot::line_vertices() {
    return detail::cached_list(gpu_vertices.has_value(), cached_vertices, dirty, [&] {
        std::vector<Vertex> verts;
        const auto at = [&](float x, float y) { return core::flat_vertex({x, y, 0.0f}, color); };
        const std::size_t n = std::min({x_data.size(), y_data.size(), u_data.size(), v_data.size()});
        for (std::size_t i = 0; i < n; ++i) {
            const float x = f32(x_data[i]), y = f32(y_data[i]), u = f32(u_data[i]), v = f32(v_data[i]);
            if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(u) || !std::isfinite(v)) continue;
            const float du = scale * u, dv = scale * v;
            const float tx = x + du, ty = y + dv;
            verts.push_back(at(x, y));
            verts.push_back(at(tx, ty));
            // A zero-length arrow keeps its shaft of two equal points and gets no head; the test
            // also keeps len, the divisor below, above zero.
            if (du * du + dv * dv > 0.0f && head_size > 0.0f) {
                const float len = std::sqrt(du * du + dv * dv);
                const float cx = du / len, cy = dv / len;
                // The head takes at most half the shaft. For a scaled direction of (3, 4) and
                // head_size 0.1, len is 5, the foot of the head lies at the tip minus (0.06,
                // 0.08), and the strokes end (-0.04, 0.03) to either side of it.
                const float h = (head_size > len * 0.5f) ? len * 0.5f : head_size;
                const float px = tx - cx * h, py = ty - cy * h;
                const float qx = -cy * (h * 0.5f), qy = cx * (h * 0.5f);
                verts.insert(verts.end(), {at(tx, ty), at(px + qx, py + qy), at(tx, ty), at(px - qx, py - qy)});
            }
        }
        return verts;
    });
}

Bounds3 QuiverPlot::bounds() {
    return detail::cached_box(*this, [&] {
        detail::BoxBuilder b;
        const std::size_t n = std::min({x_data.size(), y_data.size(), u_data.size(), v_data.size()});
        for (std::size_t i = 0; i < n; ++i) {
            const float du = f32(u_data[i]) * scale, dv = f32(v_data[i]) * scale;
            if (!finite32(x_data[i]) || !finite32(y_data[i]) || !std::isfinite(du) || !std::isfinite(dv)) continue;
            const float x = f32(x_data[i]), y = f32(y_data[i]);
            b.add(x, y, 0.0f);
            b.add(x + du, y + dv, 0.0f);
        }
        return b.or_zero();
    });
}

}  // namespace marvex_plot::plots
