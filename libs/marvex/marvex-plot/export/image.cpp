#include "marvex/marvex-plot/export/image.hpp"

#include <algorithm>
#include <atomic>

#include "marvex/marvex-plot/core/plot_renderer.hpp"
#include "marvex/marvex-plot/export/cpu_surface.hpp"
#include "marvex/marvex-plot/export/native_surface.hpp"

namespace marvex_plot::export_ {

namespace {

std::atomic<bool>& gpu_forced_unavailable() {
    static std::atomic<bool> on{false};
    return on;
}

qv::Result<std::vector<std::uint8_t>, std::string> render_on_gpu(const plots::Figure& figure, std::uint32_t width,
                                                                 std::uint32_t height,
                                                                 const std::optional<styling::ThemeConfig>& theme) {
    if (gpu_forced_unavailable().load()) return qv::fail(std::string("Failed to find suitable GPU adapter"));
    auto renderer = render_figure_native_surface(width, height);
    if (!renderer) return qv::fail(std::move(renderer).error());
    if (theme) {
        renderer->theme = *theme;
        (void)renderer->background_color();
    }
    auto rgba = renderer->render_to_rgba(figure, std::nullopt, std::nullopt);
    if (!rgba) return qv::fail(std::move(rgba).error());
    auto png = encode_rgba_png(width, height, *rgba);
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
    const plots::Figure& figure, std::uint32_t width, std::uint32_t height,
    const std::optional<styling::ThemeConfig>& theme, const std::optional<std::string>& text_mark) {
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    auto png = render_on_gpu(figure, width, height, theme);
    if (png || !is_gpu_unavailable_message(png.error())) return png;
    return render_figure_png_cpu(figure, width, height, theme);
}

void set_gpu_export_unavailable_for_testing(bool on) { gpu_forced_unavailable().store(on); }

}  // namespace marvex_plot::export_
