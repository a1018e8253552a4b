// The software painter of a whole figure (the part of the software export that lays out the axes).
#include <algorithm>
#include <cmath>
#include <limits>

#include "marvex/marvex-plot/export/cpu_surface.hpp"
#include "marvex/marvex-plot/plots/figure.hpp"
#include "marvex/marvex-plot/styling/config.hpp"
#include "marvex/marvex-plot/styling/theme.hpp"

namespace marvex_plot::export_ {

namespace {

struct CellRect {
    std::uint32_t x, y, width, height;
};

std::uint32_t saturating_sub(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : 0; }

bool near_white(const Rgba& c) {
    return std::all_of(c.begin(), c.end(), [](float v) { return std::fabs(v - 1.0f) <= 0.001f; });
}

bool finite_bounds(const std::optional<core::Bounds3>& b) {
    if (!b) return false;
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(b->min[k]) || !std::isfinite(b->max[k]) || b->min[k] > b->max[k]) return false;
    return true;
}

// Data area of a cell: room for tick labels and axis label on the left and below, the title above.
core::PixelRect plot_box(const CellRect& cell, bool is_3d) {
    const std::uint32_t left = is_3d ? 48 : std::min(saturating_sub(cell.width, 2), 62u);
    const std::uint32_t top = is_3d ? 34 : std::min(saturating_sub(cell.height, 2), 40u);
    const std::uint32_t right = 20, bottom = 44;
    return {cell.x + left, cell.y + top, std::max(saturating_sub(cell.width, left + right), 1u),
            std::max(saturating_sub(cell.height, top + bottom), 1u)};
}

}  // namespace

qv::Result<std::vector<std::uint8_t>, std::string> render_figure_png_cpu(const plots::Figure& source,
                                                                         std::uint32_t width, std::uint32_t height,
                                                                         const std::optional<styling::ThemeConfig>& theme) {
    const std::uint32_t w = std::max(width, 1u), h = std::max(height, 1u);
    Rgba background = source.background_color;
    if (near_white(background)) background = theme ? theme->build_theme().background_color() : Rgba{1, 1, 1, 1};
    CpuSurface surface = CpuSurface::make(w, h, to_packed_rgba8(background));

    plots::Figure figure = source;  // render data fills the records' caches
    const std::uint64_t rows = std::max<std::uint64_t>(figure.subplot_rows, 1);
    const std::uint64_t cols = std::max<std::uint64_t>(figure.subplot_cols, 1);
    const std::uint32_t cw = std::max<std::uint32_t>(static_cast<std::uint32_t>(w / cols), 1);
    const std::uint32_t ch = std::max<std::uint32_t>(static_cast<std::uint32_t>(h / rows), 1);
    const std::uint64_t cells = rows * cols;
    std::vector<bool> is_3d(cells, false);
    for (std::size_t i = 0; i < figure.plots.size() && i < figure.plot_axes_indices.size(); ++i)
        if (figure.plot_axes_indices[i] < cells && figure.plots[i].is_3d()) is_3d[figure.plot_axes_indices[i]] = true;

    std::vector<core::PixelRect> boxes(cells);
    plots::AxesViewportList viewports(cells);
    for (std::uint64_t i = 0; i < cells; ++i) {
        const std::uint32_t r = static_cast<std::uint32_t>(i / cols), c = static_cast<std::uint32_t>(i % cols);
        CellRect cell{c * cw, r * ch, cw, ch};
        if (c + 1 == cols) cell.width = std::max(saturating_sub(w, cell.x), 1u);
        if (r + 1 == rows) cell.height = std::max(saturating_sub(h, cell.y), 1u);
        boxes[i] = plot_box(cell, is_3d[i]);
        viewports[i] = {boxes[i].width, boxes[i].height};
    }
    auto records = figure.collect_render_data(plots::ViewportPx{w, h}, viewports, std::nullopt);

    std::vector<CpuAxesView> views(cells);
    for (std::uint64_t i = 0; i < cells; ++i) {
        core::Bounds3 box;
        for (const auto& [axes, rd] : records)
            if (axes == i && finite_bounds(rd.bounds))
                for (int k = 0; k < 3; ++k) {
                    box.min[k] = std::min(box.min[k], rd.bounds->min[k]);
                    box.max[k] = std::max(box.max[k], rd.bounds->max[k]);
                }
        std::pair<float, float> x{box.min[0], box.max[0]}, y{box.min[1], box.max[1]};
        if (!std::isfinite(x.first) || !std::isfinite(x.second) || !std::isfinite(y.first) || !std::isfinite(y.second)) {
            x = {-1, 1};
            y = {-1, 1};
        }
        const plots::AxesMetadata* meta = i < figure.axes_metadata.size() ? &figure.axes_metadata[i] : nullptr;
        if (meta && meta->x_limits) x = {static_cast<float>(meta->x_limits->first), static_cast<float>(meta->x_limits->second)};
        if (meta && meta->y_limits) y = {static_cast<float>(meta->y_limits->first), static_cast<float>(meta->y_limits->second)};
        if (meta && meta->axis_equal) {
            const float cx = (x.first + x.second) / 2, cy = (y.first + y.second) / 2;
            const float half = std::max({std::fabs(x.second - x.first), std::fabs(y.second - y.first), 0.1f}) / 2;
            x = {cx - half, cx + half};
            y = {cy - half, cy + half};
        }
        CpuAxesView& view = views[i];
        view.plot_rect = boxes[i];
        view.x_range = x;
        view.y_range = y;
        view.is_3d = is_3d[i];
        if (view.is_3d) {
            core::Vec3 lo{x.first, y.first, -1}, hi{x.second, y.second, 1};
            if (std::isfinite(box.min[0]) && std::isfinite(box.max[0])) {
                lo = box.min;
                hi = box.max;
                if (hi[2] - lo[2] < 1e-6f) {
                    lo[2] -= 0.5f;
                    hi[2] += 0.5f;
                }
            }
            view.camera = core::camera_for_axes(figure.axes_metadata, i, std::nullopt, lo, hi);
        }
    }
    for (const auto& [axes, rd] : records) {
        if (axes >= cells || rd.vertices.empty()) continue;
        const float code = rd.material.style_code;
        const int style = std::isnan(code) ? 0 : static_cast<int>(std::clamp(code, 0.0f, 3.0f));
        draw_render_data(surface, rd, views[axes], std::max(rd.material.width, 1.0f), static_cast<LineStyle>(style));
    }
    if (surface.pixels.size() < static_cast<std::size_t>(w) * h * 4)
        return qv::fail(std::string("Failed to create image buffer for CPU PNG encoding"));
    auto png = encode_rgba_png(w, h, surface.pixels);
    if (!png) return qv::fail("Failed to encode CPU PNG bytes: " + png.error().to_string());
    return std::move(*png);
}

}  // namespace marvex_plot::export_
