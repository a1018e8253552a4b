// The shared plotting device and buffer exports of the acceleration provider.
#ifdef MARVEX_GPU_EXPORT
#include "marvex/marvex-runtime/builtins/plotting/core/device_context.hpp"

#include <cmath>
#include <cstring>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-plot/export/native_surface.hpp"

namespace marvex_runtime::builtins::plotting {

// Fails with the same message whether no provider is registered or the provider has no device to
// hand out. On success the device and the queue are built from one shared owner, and the call
// publishes them for the plot renderer if nothing has been published yet.
qv::Result<PlotDevice, RuntimeError> plotting_device(std::string_view builtin) {
    auto* provider = marvex_builtins::current_accel_provider();
    std::shared_ptr<void> owner = provider ? provider->export_plot_device() : nullptr;
    if (!owner)
        return qv::fail(
            plot_message_error(builtin, "plotting context unavailable (GPU provider did not export a shared device)"));
    // The provider hands its device over as an untyped pointer and this cast is unchecked, so an
    // exported owner has to be a marvex_plot::gpu::DeviceOwner.
    auto state = std::static_pointer_cast<marvex_plot::gpu::DeviceOwner>(owner);
    PlotDevice ctx{marvex_plot::gpu::Device{state}, marvex_plot::gpu::Queue{state}};
    // A context that is already installed stays in place; the call still returns the provider's
    // own device.
    if (!marvex_plot::export_::shared_gpu_context()) {
        marvex_plot::export_::SharedGpuContext shared;
        shared.adapter_info = ctx.device.adapter_info();
        shared.device = ctx.device;
        shared.queue = ctx.queue;
        shared.limits = ctx.device.limits();
        marvex_plot::export_::install_shared_gpu_context(std::move(shared));
    }
    return ctx;
}

std::optional<ExportedPlotBuffer> export_gpu_buffer(const GpuTensorHandle& handle) {
    auto* provider = marvex_builtins::current_accel_provider();
    if (!provider) return std::nullopt;
    auto exported = provider->export_buffer(handle);
    // A failed export and a successful one without a buffer both end as none, so callers see a
    // single failure case.
    if (!exported || !exported->buffer) return std::nullopt;
    return ExportedPlotBuffer{marvex_plot::gpu::Buffer{std::static_pointer_cast<marvex_plot::gpu::BufferState>(exported->buffer)},
                              exported->len, exported->precision == marvex_builtins::ProviderPrecision::F64};
}

qv::Result<PlotGpuBuffer, RuntimeError> export_plot_gpu_buffer(const GpuTensorHandle& handle,
                                                               std::string_view builtin) {
    auto exported = export_gpu_buffer(handle);
    // The export comes first, so an array whose buffer is not available fails before its minimum
    // and maximum are computed.
    if (!exported) return qv::fail(plot_message_error(builtin, "unable to export GPU data"));
    PlotGpuBuffer out{std::move(*exported)};
    const auto [a, b] = QV_TRY(gpu_data_range(handle, builtin));
    out.min = a;
    out.max = b;
    return out;
}

qv::Result<std::vector<std::uint8_t>, std::string> read_device_bytes(PlotDevice& ctx,
                                                                     const marvex_plot::gpu::Buffer& buffer,
                                                                     std::uint64_t size) {
    using marvex_plot::gpu::BufferUsage;
    // The source is copied into a staging buffer made for mapping, so it needs no map usage of its
    // own.
    marvex_plot::gpu::Buffer staging =
        ctx.device.create_buffer({"plot-read-back", size, BufferUsage::MapRead | BufferUsage::CopyDst});
    marvex_plot::gpu::CommandEncoder encoder = ctx.device.create_command_encoder("plot-read-back");
    encoder.copy_buffer_to_buffer(buffer, 0, staging, 0, size);
    ctx.queue.submit({encoder.finish()});
    QV_CHECK(marvex_plot::export_::read_buffer_to_host(ctx.device, staging));
    const auto bytes = staging.mapped_range(0, size);
    // The bytes are copied out while the staging buffer is still mapped; the mapped range must not
    // be read after the unmap.
    std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
    staging.unmap();
    if (out.size() < size) return qv::fail(std::string("GPU readback buffer too small"));
    return out;
}

}  // namespace marvex_runtime::builtins::plotting
#endif
