#include "marvex/marvex-plot/export/image.hpp"

#include <algorithm>
#include <atomic>

#include "marvex/marvex-plot/core/plot_renderer.hpp"
#include "marvex/marvex-plot/export/cpu_surface.hpp"
#include "marvex/marvex-plot/export/export_records.hpp"
#include "marvex/marvex-plot/export/figure_layout.hpp"
#include "marvex/marvex-plot/export/native_surface.hpp"
#include "marvex/marvex-plot/gpu/line_packers.hpp"

namespace marvex_plot::export_ {

namespace {

std::atomic<bool>& gpu_forced_unavailable() {
    static std::atomic<bool> on{false};
    return on;
}

// Lays a premultiplied layer over the surface inside one box.
void compose_layer(CpuSurface& surface, const std::vector<std::uint8_t>& layer, const core::PixelRect& box) {
    const std::uint32_t x_end = std::min(box.x + box.width, surface.width);
    const std::uint32_t y_end = std::min(box.y + box.height, surface.height);
    for (std::uint32_t y = box.y; y < y_end; ++y)
        for (std::uint32_t x = box.x; x < x_end; ++x) {
            const std::size_t i = (std::size_t{y} * surface.width + x) * 4;
            const std::uint32_t a = layer[i + 3];
            if (a == 0) continue;
            std::uint8_t* d = &surface.pixels[i];
            for (int k = 0; k < 3; ++k)
                d[k] = static_cast<std::uint8_t>(std::min(255u, layer[i + k] + (d[k] * (255 - a) + 127) / 255));
            d[3] = static_cast<std::uint8_t>(a + (d[3] * (255 - a) + 127) / 255);
        }
}

// An off-screen renderer of the export's size in the theme; the failure says when no GPU is usable.
qv::Result<core::PlotRenderer, std::string> gpu_renderer(std::uint32_t width, std::uint32_t height,
                                                         const std::optional<styling::ThemeConfig>& theme) {
    if (gpu_forced_unavailable().load()) return qv::fail(std::string("Failed to find suitable GPU adapter"));
    auto renderer = render_figure_native_surface(width, height);
    if (!renderer) return qv::fail(std::move(renderer).error());
    if (theme) {
        renderer->theme = *theme;
        (void)renderer->background_color();
    }
    return std::move(*renderer);
}

// The GPU draws each axes' records into its plot box; the layout's decorations are composed around them
// as the software painter draws them. The figure and the renderer are let go as soon as their part is
// done: the figure once its records are built, the renderer once its layer is read back.
qv::Result<std::vector<std::uint8_t>, std::string> render_on_gpu(core::PlotRenderer renderer, plots::Figure figure,
                                                                 std::uint32_t width, std::uint32_t height,
                                                                 const std::optional<styling::ThemeConfig>& theme) {
    std::optional<core::PlotRenderer> owned(std::move(renderer));
    const FigureLayout layout = layout_figure(figure, width, height, theme);
    std::vector<std::pair<std::uint64_t, core::RenderData>> records;
    {
        gpu::DevicePacking packing(owned->device, owned->queue);
        records = collect_export_records(figure, layout, &packing);
    }
    figure = plots::Figure();
    std::vector<core::PlotRenderer::AxesFrame> frames;
    for (const AxesLayout& a : layout.axes)
        frames.push_back({{a.box.x, a.box.y, a.box.width, a.box.height},
                          a.camera ? *a.camera
                                   : core::Camera::fitted_2d(a.x_range.first, a.x_range.second, a.y_range.first,
                                                             a.y_range.second),
                          a.model});
    auto layer = owned->render_records_to_rgba(std::move(records), std::move(frames));
    owned.reset();
    if (!layer) return qv::fail(std::move(layer).error());

    CpuSurface surface = CpuSurface::make(layout.width, layout.height, layout.background, false);
    draw_decorations_under(surface, layout);
    if (layer->size() >= surface.pixels.size())
        for (const AxesLayout& a : layout.axes) compose_layer(surface, *layer, a.box);
    layer->clear();
    layer->shrink_to_fit();
    draw_decorations_over(surface, layout);
    auto png = encode_rgba_png(layout.width, layout.height, surface.pixels);
    if (!png) return qv::fail(png.error().to_string());
    return std::move(*png);
}

}  // namespace

bool is_gpu_unavailable_message(std::string_view text) {
    return text.find("Failed to find suitable GPU adapter") != std::string_view::npos ||
           text.find("Failed to create device:") != std::string_view::npos ||
           text.find("Headless GPU context creation panicked:") != std::string_view::npos;
}

qv::Result<std::vector<std::uint8_t>, std::string> render_figure_png_bytes_interactive_and_theme_and_textmark(
    plots::Figure figure, std::uint32_t width, std::uint32_t height, const std::optional<styling::ThemeConfig>& theme,
    const std::optional<std::string>& text_mark) {
    (void)text_mark;
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    // The figure is laid out (its log axes mapped in place) only once a renderer exists: the software path
    // that an unavailable GPU falls back to gets it untouched.
    auto renderer = gpu_renderer(width, height, theme);
    if (renderer) return render_on_gpu(std::move(*renderer), std::move(figure), width, height, theme);
    if (!is_gpu_unavailable_message(renderer.error())) return qv::fail(std::move(renderer).error());
    return render_figure_png_cpu(std::move(figure), width, height, theme);
}

void set_gpu_export_unavailable_for_testing(bool on) { gpu_forced_unavailable().store(on); }

}  // namespace marvex_plot::export_
