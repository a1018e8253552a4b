#include "marvex/marvex-runtime/builtins/plotting/core/engine.hpp"

#include <sys/resource.h>

#include <new>

#include "common/logging/log.hpp"
#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-plot/export/cpu_surface.hpp"
#include "marvex/marvex-plot/export/image.hpp"
#include "marvex/marvex-plot/styling/config.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/handle_properties.hpp"
#ifdef MARVEX_GPU_EXPORT
#include "marvex/marvex-plot/export/native_surface.hpp"
#endif

namespace marvex_runtime::builtins::plotting {

namespace {

constexpr std::string_view kEngineBuiltin = "renderFigureImage";
constexpr std::string_view kEngineId = "Marvex:plot:EngineError";
constexpr std::string_view kLogTarget = "marvex_runtime::builtins::plotting::engine";

RuntimeError engine_error(std::string message) {
    return marvex_builtins::error_with_identifier(marvex_builtins::build_runtime_error(std::move(message), kEngineBuiltin),
                                                  kEngineId);
}

// Whether an export's failure text says that memory ran out: the GPU layer's texts and Vulkan's
// result names, the PNG encoder's, and this file's own for an allocation that threw.
bool is_out_of_memory(std::string_view text) {
    return text.find("out of memory") != std::string_view::npos ||
           text.find("OUT_OF_HOST_MEMORY") != std::string_view::npos ||
           text.find("OUT_OF_DEVICE_MEMORY") != std::string_view::npos;
}

// Gives back what exports keep for the next one: large buffers released lately, kept for reuse by
// array results, and the device memory of earlier exports.
void release_export_memory() {
    marvex_builtins::release_kept_buffers();
#ifdef MARVEX_GPU_EXPORT
    marvex_plot::export_::release_kept_device_memory();
#endif
}

// The process's address-space limit in MiB, when it has one.
std::optional<std::uint64_t> address_space_limit_mib() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    return static_cast<std::uint64_t>(limit.rlim_cur) >> 20;
}

qv::Result<std::vector<std::uint8_t>, std::string> export_png(
    marvex_plot::plots::Figure figure, std::uint32_t width, std::uint32_t height,
    [[maybe_unused]] const std::optional<std::string>& text_mark) {
#ifdef MARVEX_GPU_EXPORT
    return marvex_plot::export_::render_figure_png_bytes_interactive_and_theme_and_textmark(
        std::move(figure), width, height, marvex_plot::styling::ThemeConfig{}, text_mark);
#else
    return marvex_plot::export_::render_figure_png_cpu(std::move(figure), width, height,
                                                       marvex_plot::styling::ThemeConfig{});
#endif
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
    const std::uint32_t w = width == 0 ? 800 : width, h = height == 0 ? 600 : height;
    // Memory running out anywhere in the export (the figure's copy included) fails it; it is tried once
    // more after what exports keep has been given back.
    qv::Result<std::vector<std::uint8_t>, std::string> png = qv::fail(std::string());
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt == 1) {
            qv::log::info(kLogTarget,
                          "marvex-runtime: render_figure_snapshot.retry handle={} width={} height={} error={}", handle,
                          w, h, png.error());
            release_export_memory();
        }
        try {
            auto figure = figure_snapshot(handle);
            if (!figure) return qv::fail(engine_error("figure handle " + std::to_string(handle) + " does not exist"));
            if (attempt == 0)
                qv::log::debug(kLogTarget,
                               "marvex-runtime: render_figure_snapshot.figure_cloned handle={} axes={} elements={}",
                               handle, figure->axes_metadata.size(), figure->plots.size());
            png = export_png(std::move(*figure), w, h, text_mark);
        } catch (const std::bad_alloc&) {
            png = qv::fail("out of memory while exporting the figure at " + std::to_string(w) + " x " +
                           std::to_string(h) + " pixels");
        }
        if (png || !is_out_of_memory(png.error())) break;
    }
    if (!png) {
        std::string failure = std::move(png).error();
        if (const auto limit = is_out_of_memory(failure) ? address_space_limit_mib() : std::nullopt)
            failure += " (the process's address space is limited to " + std::to_string(*limit) + " MiB)";
        qv::log::warn(kLogTarget, "marvex-runtime: render_figure_snapshot.failed handle={} width={} height={} error={}",
                      handle, w, h, failure);
        RuntimeError e = engine_error("Plot export failed: " + failure);
        return qv::fail(marvex_builtins::error_with_kind_source(std::move(e), failure));
    }
    qv::log::debug(kLogTarget, "marvex-runtime: render_figure_snapshot.ok handle={} bytes={}", handle, png->size());
    return std::move(*png);
}

}  // namespace marvex_runtime::builtins::plotting
