// Device packing of 2-D lines, 3-D lines and error bars whose inputs live in GPU buffers: the packed
// vertices are stored in the record, which then draws from them.
#pragma once

#include <optional>

#include "marvex/marvex-plot/gpu/gpu.hpp"
#include "marvex/marvex-plot/plots/figure.hpp"

namespace marvex_plot::gpu {

// Each logs a failure at warning level and leaves the record without new GPU vertices.
void pack_line_gpu(plots::LinePlot& line, plots::ViewportPx viewport, const std::optional<core::ViewBounds>& view,
                   Device& device, Queue& queue);
void pack_line3_gpu(plots::Line3Plot& line, plots::ViewportPx viewport, Device& device, Queue& queue);
void pack_errorbar_gpu(plots::ErrorBarPlot& bars, plots::ViewportPx viewport,
                       const std::optional<core::ViewBounds>& view, Device& device, Queue& queue);

// The packing that `Figure::collect_render_data` runs, on one device and queue.
class DevicePacking final : public plots::GpuPacking {
public:
    DevicePacking(Device device, Queue queue) : device_(std::move(device)), queue_(std::move(queue)) {}
    void pack_line(plots::LinePlot& line, plots::ViewportPx viewport,
                   const std::optional<core::ViewBounds>& view) override {
        pack_line_gpu(line, viewport, view, device_, queue_);
    }
    void pack_errorbar(plots::ErrorBarPlot& bars, plots::ViewportPx viewport,
                       const std::optional<core::ViewBounds>& view) override {
        pack_errorbar_gpu(bars, viewport, view, device_, queue_);
    }
    void pack_line3(plots::Line3Plot& line, plots::ViewportPx viewport) override {
        pack_line3_gpu(line, viewport, device_, queue_);
    }

private:
    Device device_;
    Queue queue_;
};

}  // namespace marvex_plot::gpu
