#include "marvex/marvex-plot/core/line_simplify.hpp"

#include <cmath>

#include "marvex/marvex-plot/plots/figure.hpp"
#include "marvex/marvex-plot/plots/stroke_space.hpp"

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

std::vector<std::pair<std::uint64_t, RenderData>> collect_thinned_render_data(plots::Figure& f,
                                                                              const RenderTarget& target,
                                                                              plots::GpuPacking* packing,
                                                                              bool provisional, bool* stand_ins) {
    const std::uint64_t n = std::max<std::uint64_t>(f.subplot_rows, 1) * std::max<std::uint64_t>(f.subplot_cols, 1);
    std::vector<bool> is_3d(n, false);
    for (std::size_t k = 0; k < f.plots.size() && k < f.plot_axes_indices.size(); ++k)
        if (f.plot_axes_indices[k] < n && f.plots[k].is_3d()) is_3d[f.plot_axes_indices[k]] = true;

    // Thin long lines in place for the collection, the originals set aside.
    std::vector<std::pair<std::size_t, plots::PlotElement>> originals;
    if (stand_ins) *stand_ins = false;
    for (std::size_t k = 0; k < f.plots.size(); ++k) {
        plots::LinePlot* line = f.plots[k].as<plots::LinePlot>();
        if (!line || !thinnable(*line)) continue;
        const std::uint64_t axes = k < f.plot_axes_indices.size() ? f.plot_axes_indices[k] : 0;
        if (axes >= n || is_3d[axes]) continue;
        std::array<std::uint32_t, 2> px{1, 1};
        if (target.cells && axes < target.cells->size()) px = (*target.cells)[axes];
        else if (target.viewport) px = *target.viewport;
        else continue;
        const std::optional<ViewBounds> view = axes < target.views.size() ? target.views[axes] : std::nullopt;
        // The copy keeps its bounds from here on (a line stays dirty until its vertices are built, and
        // would scan its points again for every bounds query).
        const Bounds3 bounds = line->bounds();
        if (!line->cached_vertices) line->dirty = false;
        if (provisional) {
            plots::PlotElement stand_in(
                thinned_line(*line, bounds, {0, static_cast<std::uint32_t>(line->x_data.size() - 1)}));
            originals.emplace_back(k, std::move(f.plots[k]));
            f.plots[k] = std::move(stand_in);
            if (stand_ins) *stand_ins = true;
            continue;
        }
        // The mapping of the line's stroke builder at its axes' size and view.
        const Bounds3 e = plots::effective_line_bounds(bounds, view);
        if (!std::isfinite(e.max[0] - e.min[0]) || !std::isfinite(e.max[1] - e.min[1])) continue;
        const PixelMap map = plots::pixel_map(e, px);
        const std::vector<std::uint32_t> keep = thin_polyline(line->x_data, line->y_data, map, kThinTolerancePx);
        if (keep.size() >= line->x_data.size()) continue;
        plots::PlotElement thin(thinned_line(*line, bounds, keep));
        originals.emplace_back(k, std::move(f.plots[k]));
        f.plots[k] = std::move(thin);
    }

    auto items = f.collect_render_data(target.viewport, target.cells, target.views, packing,
                                       target.model_views.empty() ? nullptr : &target.model_views);
    for (auto& [k, element] : originals) f.plots[k] = std::move(element);
    return items;
}

std::vector<std::uint32_t> thin_polyline(std::span<const double> x, std::span<const double> y, const PixelMap& map,
                                         double tol) {
    const std::size_t n = std::min(x.size(), y.size());
    std::vector<std::uint32_t> keep;
    auto pixel = [&](std::size_t i, double& px, double& py) {
        px = static_cast<double>((static_cast<float>(x[i]) - map.x0) * map.kx);
        py = static_cast<double>((static_cast<float>(y[i]) - map.y0) * map.ky);
        return std::isfinite(px) && std::isfinite(py);
    };
    // The run from the anchor: its direction (once a point lies beyond the tolerance), the point farthest
    // along it and the run's last point.
    bool anchored = false, directed = false;
    std::size_t anchor = 0, far = 0, last = 0;
    double ax = 0, ay = 0, dx = 0, dy = 0, far_proj = 0;
    auto emit = [&](std::size_t i) {
        if (keep.empty() || keep.back() != i) keep.push_back(static_cast<std::uint32_t>(i));
    };
    auto flush = [&] {
        if (!anchored) return;
        if (directed) emit(far);
        emit(last);
        anchor = last;
        pixel(anchor, ax, ay);
        directed = false;
    };
    for (std::size_t i = 0; i < n; ++i) {
        double px, py;
        if (!pixel(i, px, py)) {
            flush();
            emit(i);
            anchored = false;
            continue;
        }
        if (!anchored) {
            emit(i);
            anchored = true;
            directed = false;
            anchor = last = i;
            ax = px;
            ay = py;
            continue;
        }
        const double vx = px - ax, vy = py - ay;
        if (!directed) {
            const double len = std::hypot(vx, vy);
            last = i;
            if (len <= tol) continue;
            dx = vx / len;
            dy = vy / len;
            directed = true;
            far = i;
            far_proj = len;
            continue;
        }
        const double proj = vx * dx + vy * dy;
        const double perp = std::fabs(vx * dy - vy * dx);
        if (perp <= tol && proj >= -tol) {
            if (proj > far_proj) {
                far_proj = proj;
                far = i;
            }
            last = i;
            continue;
        }
        flush();
        --i;  // the point starts the next run from the new anchor
    }
    flush();
    return keep;
}

}  // namespace marvex_plot::core
