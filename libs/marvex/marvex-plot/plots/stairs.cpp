/*
 * Turns paired x and y samples into the line list of a stair curve and packs it for drawing.
 * render_data() takes the vertices from line_vertices() and the box from bounds(), which both
 * build their result in a lambda handed to a shared caching helper. with_line() is the setter that
 * marks line and marker data stale here; the style and GPU setters pass the record on to the
 * shared marker helpers.
 */
#include "marvex/marvex-plot/plots/stairs.hpp"

#include <algorithm>
#include <cmath>

#include "marvex/marvex-plot/plots/detail.hpp"

namespace marvex_plot::plots {

StairsPlot& StairsPlot::with_style(std::optional<MarkerStyle> style) {
    detail::apply_marker_style(*this, std::move(style));
    return *this;
}

StairsPlot& StairsPlot::with_line(const Rgba& line_color, float width) {
    color = line_color;
    line_width = std::fmax(width, 0.5f);  // a NaN width becomes 0.5
    dirty = true;
    marker_dirty = true;
    // The colour is baked into each vertex, so buffers packed with the old one cannot be kept; the
    // count and the box go with the buffer they describe.
    gpu_vertices.reset();
    marker_gpu_vertices.reset();
    gpu_vertex_count.reset();
    gpu_bounds.reset();
    return *this;
}

void StairsPlot::set_gpu_vertices(std::optional<GpuVertexBuffer> gpu) {
    detail::apply_marker_gpu(*this, std::move(gpu));
}

const std::vector<Vertex>& StairsPlot::line_vertices() {
    return detail::cached_list(gpu_vertices.has_value(), cached_vertices, dirty, [&] {
        std::vector<Vertex> out;
        const std::size_t n = std::min(x_data.size(), y_data.size());
        // Written as i + 1 < n because n - 1 would wrap round for empty data.
        for (std::size_t i = 0; i + 1 < n; ++i) {
            const double xs[2] = {x_data[i], x_data[i + 1]};
            const double ys[2] = {y_data[i], y_data[i + 1]};
            if (!finite32(xs[0]) || !finite32(ys[0]) || !finite32(xs[1]) || !finite32(ys[1])) continue;
            const float x0 = f32(xs[0]), y0 = f32(ys[0]), x1 = f32(xs[1]), y1 = f32(ys[1]);
            // Each step holds the left y up to the next x, then jumps: (0, 1) and (2, 3) give (0,
            // 1)-(2, 1) and (2, 1)-(2, 3). The corner is stored twice because a line list shares
            // no vertices between segments.
            out.push_back(core::flat_vertex({x0, y0, 0.0f}, color));
            out.push_back(core::flat_vertex({x1, y0, 0.0f}, color));
            out.push_back(core::flat_vertex({x1, y0, 0.0f}, color));
            out.push_back(core::flat_vertex({x1, y1, 0.0f}, color));
        }
        return out;
    });
}

Bounds3 StairsPlot::bounds() {
    return detail::cached_box(*this, [&] {
        detail::BoxBuilder b;
        const std::size_t n = std::min(x_data.size(), y_data.size());
        // Step corners reuse the x and y of data points, so the points alone bound the curve.
        for (std::size_t i = 0; i < n; ++i)
            if (finite32(x_data[i]) && finite32(y_data[i])) b.add(f32(x_data[i]), f32(y_data[i]), 0.0f);
        return b.or_zero();
    });
}

RenderData StairsPlot::render_data() {
    const auto& verts = line_vertices();
    return detail::line_list_render_data(gpu_vertices, gpu_vertex_count, verts, color, 0.5f, bounds());
}

}  // namespace marvex_plot::plots
