// Surface builtins' inputs: the X/Y/Z split, the grid size, X and Y as vectors or meshgrid
// matrices, the surface style options and their application, the device construction gate and the
// host constructors of mesh and surf. Every message starts with the calling builtin's name and ": ".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-plot/core/renderer.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/gpu_helpers.hpp"

namespace marvex_plot::plots {
struct SurfacePlot;
}

namespace marvex_runtime::builtins::plotting {

using marvex_plot::core::ColorMap;
using marvex_plot::core::Rgba;

// Other names the surface builtins' descriptions use for these:
//   split_surface_arguments    split_surface_args
//   surface_value_dims         z_value_grid_size
//   default_axis_tensor        default_axis_vector
//   surface_z_data             surface_z_input
//   surface_z_dims             surface_z_size
//   surface_axis_inputs        convert_surface_axes
//   check_surface_axes         resolve_surface_axes
//   gather_surface_axes        surface_axes_to_host
//   AxisData                   SurfaceAxis
//   SurfaceOptions             SurfaceStyle
//   parse_surface_options      parse_surface_style
//   apply_surface_options      apply_surface_style
//   build_surface_host         build_surface_plot
//   build_mesh_host            build_mesh_surface
//   build_surface_gpu          build_gpu_surface
//   register_surface_handle    PlotRegistry::register_plot_handle (under place_plot's hold)

struct SurfaceArgs {
    Value x, y, z;
    std::vector<Value> tail;
};

// A resolved coordinate axis: host values, or a device array left on the device.
using SurfaceAxis = std::variant<std::vector<double>, GpuTensorHandle>;

// 0 or 2 arguments fail; one is Z with X = 1..cols and Y = 1..rows; three or more are X, Y, Z
// and the option tail.
qv::Result<SurfaceArgs, RuntimeError> split_surface_args(std::vector<Value> args, std::string_view builtin);
qv::Result<std::pair<std::uint64_t, std::uint64_t>, RuntimeError> z_value_grid_size(const Value& z,
                                                                                     std::string_view builtin);
// 1, 2, ..., n with shape [n] (n rows, 1 column).
Tensor default_axis_vector(std::uint64_t n);
qv::Result<PlotInput, RuntimeError> surface_z_input(Value z, std::string_view builtin);
qv::Result<std::pair<std::uint64_t, std::uint64_t>, RuntimeError> surface_z_size(const PlotInput& z,
                                                                                 std::string_view builtin);
// Two device vectors stay on the device; otherwise host vectors (meshgrid matrices read).
qv::Result<std::pair<SurfaceAxis, SurfaceAxis>, RuntimeError> convert_surface_axes(const Value& x, const Value& y,
                                                                                   std::string_view builtin,
                                                                                   std::uint64_t rows,
                                                                                   std::uint64_t cols);
// x = the first row of X (cols values), y = the first column of Y (rows values).
qv::Result<std::pair<std::vector<double>, std::vector<double>>, RuntimeError> meshgrid_axis_vectors(
    const Tensor& x, const Tensor& y, std::uint64_t rows, std::uint64_t cols, std::string_view builtin);
// The conversion, then X must have cols entries and Y rows entries.
qv::Result<std::pair<SurfaceAxis, SurfaceAxis>, RuntimeError> resolve_surface_axes(const Value& x, const Value& y,
                                                                                   std::string_view builtin,
                                                                                   std::uint64_t rows,
                                                                                   std::uint64_t cols);
qv::Result<std::pair<std::vector<double>, std::vector<double>>, RuntimeError> surface_axes_to_host(
    const SurfaceAxis& x, const SurfaceAxis& y, std::string_view builtin);
std::uint64_t surface_axis_length(const SurfaceAxis& axis);

// Shading codes of SurfacePlot::shading.
enum class ShadingMode : std::uint8_t { Flat = 0, Interp = 1, Faceted = 2, None = 3 };

struct SurfaceStyle {
    ColorMap colormap{marvex_plot::core::ColorMapKind::Parula};
    std::optional<std::string> display_name;
    float alpha = 1.0f;
    bool edges = false;
    bool flatten_z = false;
    bool lighting = true;
    std::optional<bool> visible;
    ShadingMode shading = ShadingMode::Interp;
};

SurfaceStyle mesh_style_defaults();
SurfaceStyle surf_style_defaults();

qv::Result<SurfaceStyle, RuntimeError> parse_surface_style(std::span<const Value> tail, std::string_view builtin,
                                                           SurfaceStyle defaults);
qv::Result<bool, RuntimeError> surface_flag_option(std::string_view builtin, std::string_view option,
                                                   const Value& value);
void apply_surface_style(const SurfaceStyle& style, marvex_plot::plots::SurfacePlot& surface);

// The sample strides of a device-packed surface: at most a budget of 100,000 to 1,600,000 vertices
// that shrinks as the x/y extent's diagonal grows.
struct SurfaceLod {
    std::uint64_t budget = 0;
    std::uint32_t x_stride = 1, y_stride = 1;
    std::uint64_t lod_x_len = 1, lod_y_len = 1;
};
SurfaceLod surface_lod(std::uint64_t x_len, std::uint64_t y_len, float x_min, float x_max, float y_min, float y_max);

// Host constructors: colormap Parula with interpolated shading (messages "surf: ..."), and Turbo
// with edges and faceted shading (messages "mesh: ...").
qv::Result<marvex_plot::plots::SurfacePlot, RuntimeError> build_surface_plot(std::vector<double> x,
                                                                             std::vector<double> y,
                                                                             std::vector<std::vector<double>> grid);
qv::Result<marvex_plot::plots::SurfacePlot, RuntimeError> build_mesh_surface(std::vector<double> x,
                                                                             std::vector<double> y,
                                                                             std::vector<std::vector<double>> grid);
// The device construction of a surface whose Z is a device array: Z's value range (from
// gpu_data_range) colours the heights unless colour limits are given. Z has one row per Y value
// (surf, mesh) or, with `z_rows_along_x`, per X value (images).
struct SurfaceGpuRequest {
    std::string_view builtin;
    const SurfaceAxis* x = nullptr;
    const SurfaceAxis* y = nullptr;
    const GpuTensorHandle* z = nullptr;
    std::pair<float, float> z_bounds{0.0f, 0.0f};
    ColorMap colormap{marvex_plot::core::ColorMapKind::Parula};
    float alpha = 1.0f;
    bool flatten_z = false;
    bool z_rows_along_x = false;
    std::optional<std::pair<double, double>> color_limits;
};
// A surface drawn from vertices packed on the shared plotting device; callers log its failure and
// build on the host.
qv::Result<marvex_plot::plots::SurfacePlot, RuntimeError> build_gpu_surface(const SurfaceGpuRequest& request);

}  // namespace marvex_runtime::builtins::plotting
