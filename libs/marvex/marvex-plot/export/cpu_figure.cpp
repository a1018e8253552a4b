// The software painter of a whole figure: the layout's decorations around the figure's records, each
// record clipped to its axes' plot box.
#include <algorithm>
#include <cmath>

#include "marvex/marvex-plot/export/cpu_surface.hpp"
#include "marvex/marvex-plot/export/export_records.hpp"
#include "marvex/marvex-plot/export/figure_layout.hpp"
#include "marvex/marvex-plot/plots/figure.hpp"
#include "marvex/marvex-plot/styling/config.hpp"

namespace marvex_plot::export_ {

namespace {

CpuAxesView axes_view(const AxesLayout& a) {
    CpuAxesView view;
    // The projection uses the same box that draw_records later sets as the clip, so data outside
    // the axes ranges maps to pixels that the clip drops.
    view.plot_rect = a.box;
    view.x_range = a.x_range;
    view.y_range = a.y_range;
    view.z_range = a.z_range;
    view.camera = a.camera;
    view.model = a.model;
    view.is_3d = a.is_3d;
    return view;
}

void draw_records(CpuSurface& surface, const FigureLayout& layout,
                  const std::vector<std::pair<std::uint64_t, core::RenderData>>& records) {
    // The views stand in the order of layout.axes, so a record's axes number indexes both lists.
    std::vector<CpuAxesView> views;
    for (const AxesLayout& a : layout.axes) views.push_back(axes_view(a));
    for (const auto& [axes, rd] : records) {
        if (axes >= views.size() || rd.vertices.empty()) continue;
        const float code = rd.material.style_code;
        // NaN is tested first because clamp passes it through and casting it to int is undefined.
        // The cast truncates, so 2.7 gives style 2. For point records fill_marker reads the same
        // style_code again as a marker shape.
        const int style = std::isnan(code) ? 0 : static_cast<int>(std::clamp(code, 0.0f, 3.0f));
        surface.set_clip(layout.axes[axes].box);
        draw_render_data(surface, rd, views[axes], std::max(rd.material.width, 1.0f), static_cast<LineStyle>(style));
    }
    // Without this the decorations drawn afterwards would be cut to the last record's plot box.
    surface.reset_clip();
}

}  // namespace

qv::Result<std::vector<std::uint8_t>, std::string> render_figure_png_cpu(plots::Figure figure, std::uint32_t width,
                                                                         std::uint32_t height,
                                                                         const std::optional<styling::ThemeConfig>& theme) {
    // The figure is a copy of its own: render data fills the records' caches.
    const FigureLayout layout = layout_figure(figure, width, height, theme);
    // Sizes come from the layout, not from the arguments, here and in the encoding below, so
    // surface, decorations and PNG agree.
    CpuSurface surface = CpuSurface::make(layout.width, layout.height, layout.background);
    const auto records = collect_export_records(figure, layout);
    // Later drawing blends over earlier drawing, so these three calls must keep their order.
    draw_decorations_under(surface, layout);
    draw_records(surface, layout, records);
    draw_decorations_over(surface, layout);
    if (surface.pixels.size() < static_cast<std::size_t>(layout.width) * layout.height * 4)
        return qv::fail(std::string("Failed to create image buffer for CPU PNG encoding"));
    auto png = encode_rgba_png(layout.width, layout.height, surface.pixels);
    if (!png) return qv::fail("Failed to encode CPU PNG bytes: " + png.error().to_string());
    return std::move(*png);
}

}  // namespace marvex_plot::export_
