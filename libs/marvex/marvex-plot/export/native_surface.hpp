// Off-screen GPU export: the process-wide GPU context, the headless context of the export path, the
// off-screen renderer, and read-back of buffers to the host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/result/result.hpp"
#include "marvex/marvex-plot/core/plot_renderer.hpp"
#include "marvex/marvex-plot/gpu/gpu.hpp"
#include "marvex/marvex-plot/plots/figure.hpp"

namespace marvex_plot::core {

struct FigurePresentation {
    std::optional<std::string> title, sg_title, x_label, y_label, z_label;
    plots::TextStyle sg_title_style;
    bool legend_enabled = true, grid_enabled = true, box_enabled = true, x_log = false, y_log = false,
         axis_equal = false, colorbar_enabled = false;
    ColorMap colormap;
    std::vector<plots::FigureLegendEntry> legend_entries;
};

}  // namespace marvex_plot::core

namespace marvex_plot::export_ {

// The device plotting shares with the GPU array layer, installed at most once per process.
struct SharedGpuContext {
    gpu::AdapterInfo adapter_info;
    gpu::Instance instance;
    gpu::Device device;
    gpu::Queue queue;
    gpu::Adapter adapter;
    gpu::Limits limits;
    std::uint64_t extra = 0;  // travels with the limits, unread here
};

// A copy of the installed context (new references to its handles); none before installation.
std::optional<SharedGpuContext> shared_gpu_context();
// Installs the context; false (and nothing changes) when one is installed already.
bool install_shared_gpu_context(SharedGpuContext context);

// A headless context: an instance, the preferred adapter and a device with no optional features.
struct HeadlessGpuContext {
    gpu::Instance instance;
    gpu::Adapter adapter;
    gpu::Device device;
    gpu::Queue queue;
};
// Makes one; "Failed to find suitable GPU adapter" when no Vulkan device is usable.
qv::Result<HeadlessGpuContext, std::string> create_headless_gpu_context();
// The export path's headless context, made on first success and kept for the process: instance creation
// and lavapipe's compilation of each pipeline at its first draw cost too much to repeat per export.
qv::Result<HeadlessGpuContext, std::string> headless_gpu_context();

// An off-screen renderer of that size (each at least 1), on the shared context when one is installed,
// else on the headless one.
qv::Result<core::PlotRenderer, std::string> render_figure_native_surface(std::uint32_t width, std::uint32_t height);

// Frees the device memory that the devices of both contexts keep for the next export.
void release_kept_device_memory();

// Maps the range for reading and waits until the GPU is done with it: "map error" when the mapping
// fails, "map failed" when its outcome never arrives, or the wait's own error.
qv::Status<std::string> read_buffer_to_host(gpu::Device& device, gpu::Buffer& buffer, std::uint64_t offset = 0,
                                            std::optional<std::uint64_t> size = std::nullopt);

}  // namespace marvex_plot::export_
