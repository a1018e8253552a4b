#include "marvex/marvex-runtime/builtins/plotting/core/engine.hpp"

#include "common/logging/log.hpp"
#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-plot/export/cpu_surface.hpp"
#include "marvex/marvex-plot/export/image.hpp"
#include "marvex/marvex-plot/styling/config.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/handle_properties.hpp"

namespace marvex_runtime::builtins::plotting {

namespace {

constexpr std::string_view kEngineBuiltin = "renderFigureImage";
constexpr std::string_view kEngineId = "Marvex:plot:EngineError";
constexpr std::string_view kLogTarget = "marvex_runtime::builtins::plotting::engine";

RuntimeError engine_error(std::string message) {
    return marvex_builtins::error_with_identifier(marvex_builtins::build_runtime_error(std::move(message), kEngineBuiltin),
                                                  kEngineId);
}

}  // namespace

qv::Result<std::vector<std::uint8_t>, RuntimeError> render_figure_snapshot(std::uint32_t handle, std::uint32_t width,
                                                                           std::uint32_t height,
                                                                           const std::optional<std::string>& text_mark) {
    qv::log::debug(kLogTarget, "marvex-runtime: render_figure_snapshot.start handle={} width={} height={} textmark={}",
                   handle, width, height, text_mark.value_or(""));
    // Large buffers released lately are kept for reuse by array results; the export takes its memory
    // from the system's allocator and the device instead.
    marvex_builtins::release_kept_buffers();
    auto figure = figure_snapshot(handle);
    if (!figure) return qv::fail(engine_error("figure handle " + std::to_string(handle) + " does not exist"));
    qv::log::debug(kLogTarget, "marvex-runtime: render_figure_snapshot.figure_cloned handle={} axes={} elements={}",
                   handle, figure->axes_metadata.size(), figure->plots.size());
    if (width == 0) width = 800;
    if (height == 0) height = 600;
#ifdef MARVEX_GPU_EXPORT
    auto png = marvex_plot::export_::render_figure_png_bytes_interactive_and_theme_and_textmark(
        std::move(*figure), width, height, marvex_plot::styling::ThemeConfig{}, text_mark);
#else
    auto png = marvex_plot::export_::render_figure_png_cpu(std::move(*figure), width, height, marvex_plot::styling::ThemeConfig{});
#endif
    if (!png) {
        qv::log::warn(kLogTarget, "marvex-runtime: render_figure_snapshot.failed handle={} width={} height={} error={}",
                      handle, width, height, png.error());
        RuntimeError e = engine_error("Plot export failed: " + png.error());
        return qv::fail(marvex_builtins::error_with_kind_source(std::move(e), png.error()));
    }
    qv::log::debug(kLogTarget, "marvex-runtime: render_figure_snapshot.ok handle={} bytes={}", handle, png->size());
    return std::move(*png);
}

}  // namespace marvex_runtime::builtins::plotting
