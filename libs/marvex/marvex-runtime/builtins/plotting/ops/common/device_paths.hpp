// Device paths of the chart builtins: records packed on the shared plotting GPU device from the
// acceleration provider's buffers (no GPU headers here). Each fails with a runtime error that the
// caller drops or logs before drawing on the host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "marvex/marvex-plot/plots/plot_element.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/scatter_core.hpp"

namespace marvex_runtime::builtins::plotting {

// bar: `count` series of `rows` values each of a device Y, packed as bar charts, grouped or stacked,
// in the face colour and width given.
struct BarDeviceRequest {
    GpuTensorHandle y;
    std::uint64_t rows = 0, count = 1;
    marvex_plot::core::Rgba face{};
    float width = 0.75f;
    bool stacked = false;
};
qv::Result<std::vector<marvex_plot::plots::BarChart>, RuntimeError> bar_device_charts(const BarDeviceRequest& request);

// area: the stacked series of a device Y of `count` columns of `rows` points over X (on the device, or
// host values uploaded in Y's precision), in the colours and with the labels given.
struct AreaDeviceRequest {
    PlotInput x;
    GpuTensorHandle y;
    std::uint64_t rows = 1, count = 1;
    double base = 0.0;
    std::vector<marvex_plot::core::Rgba> colors;
    std::vector<std::string> labels;
};
qv::Result<std::vector<marvex_plot::plots::AreaPlot>, RuntimeError> area_device_series(
    const AreaDeviceRequest& request);

// The diagonal of the box in floats, at least 1 (NaN gives 1).
float scatter3_bounds_extent(const marvex_plot::core::Bounds3& box);
// Every stride-th point is kept so that about 250000 points (62500 to 1000000 by the extent) remain.
std::uint32_t scatter3_lod_stride(std::uint32_t n, float extent);

// 2-D scatter: every stride-th point of more than 250000, so that at most 250000 are packed.
std::uint32_t scatter_lod_stride(std::uint64_t n);
qv::Result<marvex_plot::plots::ScatterPlot, RuntimeError> scatter_device_plot(const GpuTensorHandle& x,
                                                                              const GpuTensorHandle& y,
                                                                              const MarkerAppearance& appearance);

qv::Result<marvex_plot::plots::Scatter3Plot, RuntimeError> scatter3_device_plot(const GpuTensorHandle& x,
                                                                                const GpuTensorHandle& y,
                                                                                const GpuTensorHandle& z,
                                                                                const MarkerAppearance& appearance);

struct QuiverDeviceRequest {
    GpuTensorHandle x, y, u, v;
    marvex_plot::core::Rgba color{};
    std::string label;
    float line_width = 1.0f;
    float scale = 1.0f;
    float head_size = 0.1f;
};
qv::Result<marvex_plot::plots::QuiverPlot, RuntimeError> quiver_device_plot(const QuiverDeviceRequest& request);

}  // namespace marvex_runtime::builtins::plotting
