// Device paths of the line builtins: records that keep device X/Y data on the shared plotting GPU
// device, their geometry packed there from the provider's buffers. Each step fails with a runtime
// error that the caller logs before it draws the series on the host. Light on purpose: no GPU
// headers.
#pragma once

#include "common/result/result.hpp"
#include "marvex/marvex-plot/plots/errorbar.hpp"
#include "marvex/marvex-plot/plots/line.hpp"
#include "marvex/marvex-plot/plots/line3.hpp"
#include "marvex/marvex-plot/plots/stairs.hpp"
#include "marvex/marvex-plot/plots/stem.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/gpu_helpers.hpp"

namespace marvex_runtime::builtins::plotting {

// plot: the line keeps the two buffers and the data box; the renderer packs its stroke. With
// `with_marker` the marker vertices must fit the device too. Colour and marker come later, from the
// style step, which then calls `finish_device_line`.
qv::Result<marvex_plot::plots::LinePlot, RuntimeError> plot_device_line(const GpuTensorHandle& x,
                                                                        const GpuTensorHandle& y, bool with_marker);
// The line's box back in its cache (the style step clears it) and its marker packed in the final
// colour; should that packing fail, the points are gathered so that the host draws the markers.
void finish_device_line(marvex_plot::plots::LinePlot& line);

// stem and stairs: the record's style is set; these pack its lines and markers from the buffers.
qv::Status<RuntimeError> stem_on_device(marvex_plot::plots::StemPlot& record, const GpuTensorHandle& x,
                                        const GpuTensorHandle& y);
qv::Status<RuntimeError> stairs_on_device(marvex_plot::plots::StairsPlot& record, const GpuTensorHandle& x,
                                          const GpuTensorHandle& y);

// plot3: the device source (the three buffers) and the box of a series of at least two points.
struct Line3DeviceSource {
    marvex_plot::plots::GpuInputs inputs;
    marvex_plot::core::Bounds3 bounds;
};
qv::Result<Line3DeviceSource, RuntimeError> line3_device_source(const GpuTensorHandle& x, const GpuTensorHandle& y,
                                                                const GpuTensorHandle& z);

// errorbar: X, Y, YNeg, YPos and, with horizontal errors, XNeg and XPos, all device arrays.
struct ErrorBarDeviceInputs {
    GpuTensorHandle x, y, y_neg, y_pos;
    std::optional<GpuTensorHandle> x_neg, x_pos;
};
// Fills the styled record's device inputs, bounds and marker vertices.
qv::Status<RuntimeError> errorbar_on_device(marvex_plot::plots::ErrorBarPlot& record,
                                            const ErrorBarDeviceInputs& inputs);

}  // namespace marvex_runtime::builtins::plotting
