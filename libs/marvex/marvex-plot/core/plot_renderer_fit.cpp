// Per-axes data bounds from the scene, with the axes' limits and axis-equal setting, and the camera fit.
#include <cmath>

#include "marvex/marvex-plot/core/plot_renderer.hpp"
#include "marvex/marvex-plot/plots/figure.hpp"

namespace marvex_plot::core {

// The counts are returned as stored, so a zero row or column count reaches the caller; the scene
// collection clamps its own copy to at least 1.
std::pair<std::uint64_t, std::uint64_t> PlotRenderer::subplot_grid() const {
    if (!figure) return {1, 1};
    return {figure->subplot_rows, figure->subplot_cols};
}

bool PlotRenderer::axes_grid_enabled(std::uint64_t axes) const {
    // An axes with its own metadata decides alone, even when it says false; the figure's flag
    // counts only for indices beyond the list.
    if (figure && axes < figure->axes_metadata.size()) return figure->axes_metadata[axes].grid_enabled;
    return figure_grid_enabled;
}

bool PlotRenderer::axes_is_3d(std::uint64_t axes) const {
    if (!figure) return false;
    // The two lists are paired by position, so entries beyond the shorter one are ignored. One 3-D
    // plot is enough to make the whole axes 3-D.
    const std::size_t n = std::min(figure->plots.size(), figure->plot_axes_indices.size());
    for (std::size_t k = 0; k < n; ++k)
        if (figure->plot_axes_indices[k] == axes && figure->plots[k].is_3d()) return true;
    return false;
}

std::optional<Bounds3> PlotRenderer::axes_scene_bounds(std::uint64_t axes) const {
    Bounds3 box = Bounds3::empty();
    bool any = false;
    // Hidden nodes do not count, and with a frustum set neither do culled ones, so the box can be
    // smaller than the full data.
    for (const SceneNode* node : scene.visible_nodes()) {
        if (node->axes_index != axes) continue;
        const RenderData& d = *node->render_data;
        // Bounds stored with the data win and spare the walk over the vertices.
        if (d.bounds) {
            extend_bounds(box, d.bounds->min);
            extend_bounds(box, d.bounds->max);
            any = true;
        } else if (!d.vertices.empty()) {
            for (const Vertex& v : d.vertices) extend_bounds(box, v.position);
            any = true;
        }
    }
    // Without this flag, an axes with nothing to measure would hand the untouched empty box to the
    // camera fit.
    if (!any) return std::nullopt;
    return box;
}

std::optional<DataBounds> PlotRenderer::axes_bounds_2d(std::uint64_t axes) const {
    const auto b = axes_scene_bounds(axes);
    if (!b) return std::nullopt;
    DataBounds r{b->min[0], b->max[0], b->min[1], b->max[1]};
    if (figure && axes < figure->axes_metadata.size()) {
        const plots::AxesMetadata& m = figure->axes_metadata[axes];
        if (m.x_limits) std::tie(r.x_min, r.x_max) = *m.x_limits;
        if (m.y_limits) std::tie(r.y_min, r.y_max) = *m.y_limits;
        // Runs after the limits, so it can widen them: x 0..10 and y 0..2 give half 5 and centres
        // 5 and 1, hence x 0..10 and y -4..6. Reversed limits come out ascending.
        if (m.axis_equal) {
            const double dx = std::fabs(r.x_max - r.x_min), dy = std::fabs(r.y_max - r.y_min);
            // A NaN span yields to the other one. The floor of 0.1 gives a single point a square
            // of side 0.1 instead of a zero extent.
            double half = std::isnan(dx) ? dy : std::isnan(dy) ? dx : std::max(dx, dy);
            half = (std::isnan(half) ? 0.1 : std::max(half, 0.1)) * 0.5;
            const double cx = (r.x_min + r.x_max) / 2, cy = (r.y_min + r.y_max) / 2;
            r = {cx - half, cx + half, cy - half, cy + half};
        }
    }
    return r;
}

std::optional<Bounds3> PlotRenderer::axes_bounds_3d(std::uint64_t axes) const {
    auto b = axes_scene_bounds(axes);
    if (!b) return std::nullopt;
    if (figure && axes < figure->axes_metadata.size()) {
        const plots::AxesMetadata& m = figure->axes_metadata[axes];
        const std::optional<plots::Limits>* limits[3] = {&m.x_limits, &m.y_limits, &m.z_limits};
        for (int k = 0; k < 3; ++k)
            if (*limits[k]) {
                b->min[k] = static_cast<float>((*limits[k])->first);
                b->max[k] = static_cast<float>((*limits[k])->second);
            }
    }
    // Checked after the limits are applied, so finite limits can replace a non-finite data range.
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(b->min[k]) || !std::isfinite(b->max[k])) return std::nullopt;
    return b;
}

// An axes without bounds keeps its present camera; the result is true when at least one camera was
// replaced.
bool PlotRenderer::fit_axes_cameras() {
    bool fitted = false;
    for (std::size_t i = 0; i < axes_cameras.size(); ++i) {
        if (axes_is_3d(i)) {
            // A 3-D axes without usable bounds does not fall back to the 2-D fit.
            if (auto b = axes_bounds_3d(i)) {
                axes_cameras[i] = Camera::fitted_3d(b->min, b->max);
                fitted = true;
            }
        } else if (auto r = axes_bounds_2d(i)) {
            axes_cameras[i] = Camera::fitted_2d(static_cast<float>(r->x_min), static_cast<float>(r->x_max),
                                                static_cast<float>(r->y_min), static_cast<float>(r->y_max));
            fitted = true;
        }
    }
    return fitted;
}

}  // namespace marvex_plot::core
