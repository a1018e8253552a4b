// Device-path tests of the surface and image builtins: the surface one call draws, and the check that a
// device-built surface draws what the host-built one does.
#pragma once

#include <string_view>
#include <vector>

#include "marvex/marvex-plot/plots/surface.hpp"
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"

namespace marvex_runtime::testing::plot_ops {

// rows x cols values that are neither sorted nor symmetric.
std::vector<double> grid_values(std::size_t rows, std::size_t cols);
Value host_array(const std::vector<double>& values, Shape shape);
bool called(const ThreadFakeProvider& p, std::string_view text);
// Only the provider's reduction results were read back, never an argument's buffer.
void expect_no_gather(const ThreadFakeProvider& p);
// The single surface of figure 1 after clearing the axes and making the call.
marvex_plot::plots::SurfacePlot surface_after(std::string_view name, std::vector<Value> args);
// The same indices, pipeline, settings and bounds, and the packed vertices at the host positions with
// the host colours (within the tolerance) and, when asked, texture coordinates.
void expect_same_render_data(marvex_plot::plots::SurfacePlot device, marvex_plot::plots::SurfacePlot host,
                             float color_tolerance, bool compare_uv);
// Colours from the packers' 512-entry table follow the colormap to its interpolation.
inline constexpr float kTableTolerance = 2e-3f;

}  // namespace marvex_runtime::testing::plot_ops
