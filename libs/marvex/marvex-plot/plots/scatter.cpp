/*
 * Recolours and restyles 2-D and 3-D point records while keeping their cached geometry in step.
 * The 2-D record signals a stale cache through dirty, which its render_data() clears, whereas the
 * 3-D record drops cached_vertices and rebuilds them in vertices(). Value mapping writes finished
 * colours into colors and leaves a record with a GPU buffer untouched.
 */
#include "marvex/marvex-plot/plots/scatter.hpp"

#include <algorithm>

namespace marvex_plot::plots {

namespace {

std::vector<Rgba> value_colors(const std::vector<double>& values, const ColorMap& map,
                               std::pair<double, double> limits) {
    std::vector<Rgba> out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) out[i] = mapped_value_color(map, values[i], limits);
    return out;
}

}  // namespace

void ScatterPlot::map_color_values(const ColorMap& map, std::pair<double, double> limits) {
    if (!color_values || gpu_vertices) return;
    colors = value_colors(*color_values, map, limits);
    colormap = map;
    color_limits = limits;
    dirty = true;
}

void Scatter3Plot::map_color_values(const ColorMap& map, std::pair<double, double> limits) {
    // The values must match the current colours one to one, because vertices() stops at the
    // shorter of points and colors.
    if (!color_values || gpu_vertices || color_values->size() != colors.size()) return;
    colors = value_colors(*color_values, map, limits);
    color_limits = limits;
    cached_vertices.reset();
}

// Drops the GPU buffer together with its count, so the next render falls back on the host arrays.
void ScatterPlot::invalidate() {
    dirty = true;
    gpu_vertices.reset();
    gpu_vertex_count.reset();
}

void ScatterPlot::set_edge_color(const Rgba& c) {
    edge_color = c;
    invalidate();
}

void ScatterPlot::set_face_color(const Rgba& c) {
    face_color = c;
    invalidate();
}

void ScatterPlot::set_edge_width(float width) {
    // Negative and NaN widths both become 0.
    edge_width = width > 0.0f ? width : 0.0f;
    invalidate();
}

Bounds3 ScatterPlot::bounds() {
    // With a GPU buffer the box is not recomputed from host data; it is the stored one, or an
    // empty box.
    if (gpu_vertices) return cached_bounds.value_or(Bounds3::empty());
    if (cached_bounds && !dirty) return *cached_bounds;
    const std::size_t n = std::min(x_data.size(), y_data.size());
    std::vector<Vec3> pts(n);
    for (std::size_t i = 0; i < n; ++i) pts[i] = {f32(x_data[i]), f32(y_data[i]), 0.0f};
    cached_bounds = core::points_bounds(pts);
    return *cached_bounds;
}

Scatter3Plot Scatter3Plot::create(std::optional<GpuVertexBuffer> gpu, std::optional<std::uint64_t> vertex_count,
                                  const PointStyle& style, float size, std::optional<Bounds3> bounds) {
    Scatter3Plot s;
    s.colors = {style.face_color};
    s.point_size = size;
    s.edge_color = style.edge_color;
    s.edge_width = style.edge_width;
    static_cast<PointStyleCodes&>(s) = style;
    s.gpu_vertices = std::move(gpu);
    s.gpu_vertex_count = vertex_count;
    // The box comes from the caller, since this record holds no host points to measure.
    s.cached_bounds = bounds;
    return s;
}

const std::vector<Vertex>& Scatter3Plot::vertices() {
    // An empty cached list counts as absent and is built again.
    if (cached_vertices && !cached_vertices->empty()) return *cached_vertices;
    const std::size_t n = std::min(points.size(), colors.size());
    std::vector<Vertex> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        const float s = sizes && k < sizes->size() ? (*sizes)[k] : point_size;
        // The point size is carried in the z component of the normal.
        out[k] = Vertex{points[k], colors[k], {0.0f, 0.0f, s}, {0.0f, 0.0f}};
    }
    cached_vertices = std::move(out);
    return *cached_vertices;
}

Bounds3 Scatter3Plot::bounds() {
    if (!cached_bounds) cached_bounds = core::points_bounds(points);
    return *cached_bounds;
}

}  // namespace marvex_plot::plots
