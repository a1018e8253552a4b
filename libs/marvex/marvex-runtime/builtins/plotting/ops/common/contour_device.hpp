// The device builders of contour, contour3 and contourf: Z stays in the provider's buffer and the
// geometry is packed by compute shaders. Their errors send the caller to the host builders.
#pragma once

#include "marvex/marvex-plot/plots/contour.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/contour_args.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/surface_inputs.hpp"

namespace marvex_runtime::builtins::plotting {

// Contour lines labelled "Contours", four vertex slots per (cell, level); at the level heights with
// `level_z` (contour3), else at z = 0.
qv::Result<marvex_plot::plots::ContourPlot, RuntimeError> build_contour_plot_gpu(const ContourArgs& args,
                                                                                const GpuTensorHandle& z,
                                                                                bool level_z);
// Contour lines of a device Z over host or device axes (meshc and surfc): levels over Z's value range,
// coloured by level value along the colormap, every line at `base_z`. Z has one row per X value, or
// one per Y value (as surfaces store it) with `z_rows_along_y`.
struct ContourAxesRequest {
    std::string_view builtin;
    const SurfaceAxis* x = nullptr;
    const SurfaceAxis* y = nullptr;
    const GpuTensorHandle* z = nullptr;
    ColorMap colormap;
    float base_z = 0.0f;
    const ContourLevelSpec* levels = nullptr;
    const ContourColorSpec* color = nullptr;
    bool z_rows_along_y = false;
};
qv::Result<marvex_plot::plots::ContourPlot, RuntimeError> build_contour_plot_gpu_axes(const ContourAxesRequest& request);
// The filled bands of contourf labelled "Filled Contours", drawn through the indirect vertex count.
qv::Result<marvex_plot::plots::ContourFillPlot, RuntimeError> pack_contour_fill_vertices_gpu(
    const ContourArgs& args, const GpuTensorHandle& z);

}  // namespace marvex_runtime::builtins::plotting
