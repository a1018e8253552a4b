// The stored figure's render data as scene nodes. Long solid 2-D lines are thinned at the pixel
// resolution they are drawn at before their geometry is built.
#include <cmath>

#include "marvex/marvex-plot/gpu/line_packers.hpp"
#include "marvex/marvex-plot/core/line_simplify.hpp"
#include "marvex/marvex-plot/core/plot_renderer.hpp"
#include "marvex/marvex-plot/plots/figure.hpp"

namespace marvex_plot::core {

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

    RenderTarget target{viewport, cell_sizes, view_bounds};
    gpu::DevicePacking packing(device, queue);
    bool stand_ins = false;
    add_scene_nodes(collect_thinned_render_data(f, target, &packing, provisional, &stand_ins), n);
    return stand_ins;
}

void PlotRenderer::add_scene_nodes(std::vector<std::pair<std::uint64_t, RenderData>> items, std::uint64_t n) {
    for (std::size_t k = 0; k < items.size(); ++k) {
        SceneNode node;
        node.id = next_node_id++;
        node.axes_index = std::min<std::uint64_t>(items[k].first, std::max<std::uint64_t>(n, 1) - 1);
        node.name = "Plot " + std::to_string(k) + " @axes " + std::to_string(node.axes_index);
        node.render_data = std::move(items[k].second);
        scene.add_node(std::move(node));
    }
}

}  // namespace marvex_plot::core
