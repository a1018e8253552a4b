// The device side of the plotting builtins: the GPU device and queue the acceleration provider shares
// with the plot renderer, and device arrays exported as the renderer's buffers. Only device paths
// include this header; it exists where the GPU renderer is built (MARVEX_GPU_EXPORT).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "marvex/marvex-plot/gpu/gpu.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/gpu_helpers.hpp"

namespace marvex_runtime::builtins::plotting {

struct PlotDevice {
    marvex_plot::gpu::Device device;
    marvex_plot::gpu::Queue queue;
};

// The provider's shared device, installed as the process's shared plotting GPU context on first use;
// "<builtin>: plotting context unavailable (GPU provider did not export a shared device)" without one.
qv::Result<PlotDevice, RuntimeError> plotting_device(std::string_view builtin);

struct ExportedPlotBuffer {
    marvex_plot::gpu::Buffer buffer;
    std::uint64_t len = 0;
    bool f64 = false;
};
// The provider's buffer behind the array; none without a provider or when it will not hand it out.
std::optional<ExportedPlotBuffer> export_gpu_buffer(const GpuTensorHandle& handle);

// The exported buffer with its smallest and largest element as floats (both 0 when either is not
// finite): the provider's reductions when it has them, else the gathered values without NaN and Inf.
struct PlotGpuBuffer {
    ExportedPlotBuffer exported;
    float min = 0.0f;
    float max = 0.0f;
};
qv::Result<PlotGpuBuffer, RuntimeError> export_plot_gpu_buffer(const GpuTensorHandle& handle,
                                                               std::string_view builtin);

// The bytes of a device buffer once the GPU is done with it.
qv::Result<std::vector<std::uint8_t>, std::string> read_device_bytes(PlotDevice& ctx,
                                                                     const marvex_plot::gpu::Buffer& buffer,
                                                                     std::uint64_t size);

}  // namespace marvex_runtime::builtins::plotting
