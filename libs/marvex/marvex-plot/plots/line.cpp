/*
 * Turns x and y samples into either a plain line list or a stroke whose width is measured in
 * pixels. render_data_with_viewport takes the pixel route when the viewport is known and the
 * record holds no device vertices; otherwise it falls back to render_data. Both routes get their
 * box from bounds(). with_style marks the record dirty and drops the cached box and the device
 * vertices, so the next draw works from the new style.
 */
#include "marvex/marvex-plot/plots/line.hpp"

#include <algorithm>
#include <cmath>

#include "marvex/marvex-plot/core/stroke2d.hpp"

namespace marvex_plot::plots {

namespace {

// The edge colour slot carries no colour here: its first two channels hold the cap and join enum
// values as floats.
core::Material line_material(const LinePlot& l) {
    core::Material m;
    m.color = l.color;
    m.edge_color = {static_cast<float>(l.line_cap), static_cast<float>(l.line_join), -1.0f, 0.0f};
    m.width = std::max(l.line_width, 0.0f);
    m.style_code = static_cast<float>(l.line_style);
    return m;
}

std::vector<Vertex> styled_line_list(const LinePlot& l) {
    switch (l.line_style) {
    case LineStyle::Solid: return core::line_list_vertices(l.x_data, l.y_data, l.color);
    // A line list draws dotted lines with the dashed pattern; the pixel strokes below pass Dotted
    // through unchanged.
    case LineStyle::Dotted: return core::dashed_line_list_vertices(l.x_data, l.y_data, l.color, LineStyle::Dashed);
    default: return core::dashed_line_list_vertices(l.x_data, l.y_data, l.color, l.line_style);
    }
}

}  // namespace

// Lengths are compared before emptiness is tested, so 0 against 3 points reports a mismatch, and
// only two empty arrays give the empty-data message.
qv::Result<LinePlot, std::string> LinePlot::create(std::vector<double> x, std::vector<double> y) {
    if (x.size() != y.size())
        return qv::fail("Data length mismatch: x_data has " + std::to_string(x.size()) + " points, y_data has " +
                        std::to_string(y.size()) + " points");
    if (x.empty()) return qv::fail(std::string("Cannot create line plot with empty data"));
    LinePlot l;
    l.x_data = std::move(x);
    l.y_data = std::move(y);
    return l;
}

LinePlot& LinePlot::with_label(const std::string& text) {
    label = text;
    return *this;
}

LinePlot& LinePlot::with_style(const Rgba& new_color, float width, LineStyle style) {
    color = new_color;
    line_width = width;
    line_style = style;
    // Going back to 255 makes render_data derive the pipeline from the new width instead of an
    // earlier fixed choice.
    stroke_mode = 255;
    dirty = true;
    marker_dirty = true;
    cached_bounds.reset();
    packing_key.reset();
    gpu_vertices.reset();
    gpu_vertex_count.reset();
    marker_gpu_vertices.reset();
    return *this;
}

Bounds3 LinePlot::bounds() {
    // A dirty record with no host samples keeps its cached box, as there is nothing to recompute
    // it from. The flag stays set here because render_data still needs it to know that its vertex
    // list is stale.
    if (!cached_bounds || (dirty && (!x_data.empty() || !y_data.empty()))) {
        // points_bounds of (x, y, 0), folded in place.
        const std::size_t n = std::min(x_data.size(), y_data.size());
        Bounds3 box;
        // Seeding from the first point keeps the origin out of the box: (2,3) and (4,1) give x 2
        // to 4 and y 1 to 3.
        if (n > 0) box.min = box.max = {f32(x_data[0]), f32(y_data[0]), 0.0f};
        for (std::size_t i = 1; i < n; ++i) core::extend_bounds(box, {f32(x_data[i]), f32(y_data[i]), 0.0f});
        cached_bounds = box;
    }
    return *cached_bounds;
}

RenderData LinePlot::render_data() {
    RenderData rd;
    std::uint64_t count = 0;
    if (gpu_vertices) {
        rd.gpu_vertices = gpu_vertices;
        count = gpu_vertex_count.value_or(0);
        // Any stroke_mode other than 255 is itself the pipeline's enum value.
        if (stroke_mode != 255) rd.pipeline = static_cast<core::PipelineType>(stroke_mode);
        else rd.pipeline = line_width > 1.0f ? core::PipelineType::Triangles : core::PipelineType::Lines;
    } else {
        if (line_width > 1.0f) {
            // The list for a wide line is built on each call and leaves both the cache and dirty
            // alone, so a later thin draw still sees whether its own list is stale.
            rd.vertices = styled_line_list(*this);
        } else {
            if (dirty || !cached_vertices) {
                cached_vertices = styled_line_list(*this);
                dirty = false;
            }
            rd.vertices = core::copy_vertices(*cached_vertices);
        }
        count = rd.vertices.size();
        rd.pipeline = core::PipelineType::Lines;
    }
    rd.bounds = bounds();
    rd.material = line_material(*this);
    rd.draw_calls.push_back(core::vertex_draw_call(count));
    return rd;
}

Bounds3 effective_line_bounds(const Bounds3& b, const std::optional<core::ViewBounds>& view) {
    if (!view) return b;
    const double v[4] = {view->x_min, view->x_max, view->y_min, view->y_max};
    for (double d : v)
        if (!std::isfinite(d) || !finite32(d)) return b;
    const double x_lo = std::min(view->x_min, view->x_max), x_hi = std::max(view->x_min, view->x_max);
    const double y_lo = std::min(view->y_min, view->y_max), y_hi = std::max(view->y_min, view->y_max);
    // A view with almost no extent would make the pixel scale explode, so the data box is used.
    // Reversed ends are sorted first: 5 to 1 becomes 1 to 5.
    if (std::fabs(x_hi - x_lo) < 1e-12 || std::fabs(y_hi - y_lo) < 1e-12) return b;
    return Bounds3{{f32(x_lo), f32(y_lo), b.min[2]}, {f32(x_hi), f32(y_hi), b.max[2]}};
}

RenderData LinePlot::render_data_with_viewport(std::optional<ViewportPx> viewport_px,
                                               std::optional<core::ViewBounds> view) {
    if (gpu_vertices || !viewport_px) return render_data();
    const Bounds3 b = bounds();
    const Bounds3 e = effective_line_bounds(b, view);
    // Without a usable view, a horizontal line or a single point has no extent on some axis; the
    // floor keeps the divisions below finite.
    const float sx = std::max(std::fabs(e.max[0] - e.min[0]), 1e-12f);
    const float sy = std::max(std::fabs(e.max[1] - e.min[1]), 1e-12f);
    const float wf = std::max(static_cast<float>((*viewport_px)[0]), 1.0f);
    const float hf = std::max(static_cast<float>((*viewport_px)[1]), 1.0f);
    // Strokes are built in pixels so that their width is the same in both directions. With 10
    // units across 500 pixels, kx is 50, and a point 2 units from the left edge lands at pixel
    // 100.
    const float kx = wf / sx, ky = hf / sy;
    const std::size_t n = x_data.size();
    std::vector<double> px(n), py(std::min(n, y_data.size()));
    for (std::size_t i = 0; i < n; ++i) px[i] = (f32(x_data[i]) - e.min[0]) * kx;
    for (std::size_t i = 0; i < py.size(); ++i) py[i] = (f32(y_data[i]) - e.min[1]) * ky;

    const float w = std::max(line_width, 1.0f);
    std::vector<Vertex> verts;
    // Style is tested first, so cap and join matter only for solid lines, and the join only with
    // butt caps.
    if (line_style != LineStyle::Solid) verts = core::stroke_dashed_polyline_2d(px, py, color, w, line_style);
    else if (line_cap == LineCap::Butt) verts = core::stroke_polyline_2d(px, py, color, w, line_join);
    else if (line_cap == LineCap::Square) verts = core::stroke_polyline_2d_square_caps(px, py, color, w);
    else verts = core::stroke_polyline_2d_round_caps(px, py, color, w);

    // This is the exact inverse of the scaling above and must use the same extents and origin. In
    // that example bx is 0.02, so a 3-pixel stroke spans 0.06 units in x.
    const float bx = sx / wf, by = sy / hf;
    for (Vertex& v : verts) {
        v.position[0] = v.position[0] * bx + e.min[0];
        v.position[1] = v.position[1] * by + e.min[1];
    }
    RenderData rd;
    rd.pipeline = core::PipelineType::Triangles;
    // The count is read before the move below empties verts.
    rd.draw_calls.push_back(core::vertex_draw_call(verts.size()));
    rd.vertices = std::move(verts);
    // The data box is reported rather than the view, so zooming does not change the line's bounds.
    rd.bounds = b;
    rd.material = line_material(*this);
    return rd;
}

}  // namespace marvex_plot::plots
