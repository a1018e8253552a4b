// The stored figure's render data as scene nodes. Long solid 2-D lines are thinned at the pixel
// resolution they are drawn at before their geometry is built.
#include <cmath>

#include "marvex/marvex-plot/gpu/line_packers.hpp"
#include "marvex/marvex-plot/core/line_simplify.hpp"
#include "marvex/marvex-plot/core/plot_renderer.hpp"
#include "marvex/marvex-plot/plots/figure.hpp"

namespace marvex_plot::core {

namespace {

// Below this many points a line is drawn as it is.
constexpr std::size_t kThinFromPoints = 4096;
// Matplotlib's Agg simplifies at 1/9 pixel; a tenth keeps the strokes indistinguishable.
constexpr double kThinTolerancePx = 0.1;

bool thinnable(const plots::LinePlot& l) {
    return l.visible && !l.gpu_vertices && !l.marker && l.line_style == LineStyle::Solid &&
           l.x_data.size() == l.y_data.size() && l.x_data.size() >= kThinFromPoints;
}

// The line with only the kept points; its bounds stay those of all its points.
plots::LinePlot thinned_line(const plots::LinePlot& l, const Bounds3& bounds, const std::vector<std::uint32_t>& keep) {
    plots::LinePlot t;
    t.label = l.label;
    t.visible = l.visible;
    t.color = l.color;
    t.line_width = l.line_width;
    t.line_style = l.line_style;
    t.line_join = l.line_join;
    t.line_cap = l.line_cap;
    t.stroke_mode = l.stroke_mode;
    t.x_data.reserve(keep.size());
    t.y_data.reserve(keep.size());
    for (std::uint32_t i : keep) {
        t.x_data.push_back(l.x_data[i]);
        t.y_data.push_back(l.y_data[i]);
    }
    t.cached_bounds = bounds;
    t.dirty = false;  // bounds stay cached; vertices are built on first use
    return t;
}

}  // namespace

AxesViewBounds PlotRenderer::camera_view_bounds() const {
    const std::uint64_t rows = figure ? std::max<std::uint64_t>(figure->subplot_rows, 1) : 1;
    const std::uint64_t cols = figure ? std::max<std::uint64_t>(figure->subplot_cols, 1) : 1;
    AxesViewBounds out(rows * cols);
    for (std::size_t k = 0; k < out.size() && k < axes_cameras.size(); ++k) {
        const Camera& c = axes_cameras[k];
        if (c.projection.kind != Projection::Kind::Orthographic) continue;
        const Orthographic& o = c.projection.orthographic;
        out[k] = ViewBounds{o.left, o.right, o.bottom, o.top};
    }
    return out;
}

bool PlotRenderer::collect_scene(const AxesViewBounds& view_bounds, bool provisional) {
    plots::Figure& f = *figure;
    const std::uint64_t rows = std::max<std::uint64_t>(f.subplot_rows, 1), cols = std::max<std::uint64_t>(f.subplot_cols, 1);
    const std::uint64_t n = rows * cols;
    // Geometry sized in pixels (strokes, 3-D tubes) is built for the pixels of its axes: the whole
    // surface for one axes, its cell of the grid otherwise. Without the cell sizes, lines of a subplot
    // grid would be stroked in data units and come out as wide bands.
    std::optional<plots::ViewportPx> viewport;
    std::optional<plots::AxesViewportList> cell_sizes;
    if (n == 1) {
        viewport = plots::ViewportPx{std::max<std::uint32_t>(surface.width, 1), std::max<std::uint32_t>(surface.height, 1)};
    } else {
        cell_sizes.emplace();
        for (const SubplotViewport& c : subplot_viewports(config.width, config.height, rows, cols))
            cell_sizes->push_back({c.width, c.height});
    }

    // Thin long lines in place for the collection, the originals set aside. A provisional collection
    // only feeds the camera fit, which reads a line's bounds: its first and last point stand in.
    std::vector<std::pair<std::size_t, plots::PlotElement>> originals;
    bool stand_ins = false;
    for (std::size_t k = 0; k < f.plots.size(); ++k) {
        plots::LinePlot* line = f.plots[k].as<plots::LinePlot>();
        if (!line || !thinnable(*line)) continue;
        const std::uint64_t axes = k < f.plot_axes_indices.size() ? f.plot_axes_indices[k] : 0;
        if (axes >= n || axes_is_3d(axes)) continue;
        // The mapping of the line's stroke builder at its axes' size and view.
        const plots::ViewportPx px = viewport ? *viewport : (*cell_sizes)[axes];
        const std::optional<ViewBounds> view = axes < view_bounds.size() ? view_bounds[axes] : std::nullopt;
        // The renderer's copy of the line keeps its bounds from here on (a line stays dirty until its
        // vertices are built, and would scan its points again for every bounds query).
        const Bounds3 bounds = line->bounds();
        if (!line->cached_vertices) line->dirty = false;
        if (provisional) {
            plots::PlotElement stand_in(thinned_line(*line, bounds, {0, static_cast<std::uint32_t>(line->x_data.size() - 1)}));
            originals.emplace_back(k, std::move(f.plots[k]));
            f.plots[k] = std::move(stand_in);
            stand_ins = true;
            continue;
        }
        const Bounds3 e = plots::effective_line_bounds(bounds, view);
        const PixelMap map{e.min[0], static_cast<float>(std::max<std::uint32_t>(px[0], 1)) /
                                         std::max(std::fabs(e.max[0] - e.min[0]), 1e-12f),
                           e.min[1], static_cast<float>(std::max<std::uint32_t>(px[1], 1)) /
                                         std::max(std::fabs(e.max[1] - e.min[1]), 1e-12f)};
        if (!std::isfinite(map.kx) || !std::isfinite(map.ky)) continue;
        const std::vector<std::uint32_t> keep = thin_polyline(line->x_data, line->y_data, map, kThinTolerancePx);
        if (keep.size() >= line->x_data.size()) continue;
        plots::PlotElement thin(thinned_line(*line, bounds, keep));
        originals.emplace_back(k, std::move(f.plots[k]));
        f.plots[k] = std::move(thin);
    }

    gpu::DevicePacking packing(device, queue);
    auto items = f.collect_render_data(viewport, cell_sizes, view_bounds, &packing);
    for (auto& [k, element] : originals) f.plots[k] = std::move(element);

    for (std::size_t k = 0; k < items.size(); ++k) {
        SceneNode node;
        node.id = next_node_id++;
        node.axes_index = std::min<std::uint64_t>(items[k].first, n - 1);
        node.name = "Plot " + std::to_string(k) + " @axes " + std::to_string(node.axes_index);
        node.render_data = std::move(items[k].second);
        scene.add_node(std::move(node));
    }
    return stand_ins;
}

}  // namespace marvex_plot::core
