// Inputs of the image builtins (image, imagesc, heatmap): the C / X, Y, C split, one coordinate
// per row and per column of C (or a two-element extent), the image-mode surface, and the grid of
// rows that the contour builtins share. Images put X along the rows of C.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/surface_inputs.hpp"

namespace marvex_runtime::builtins::plotting {

struct ImageArguments {
    Value x, y, c;
    std::vector<Value> rest;
};

// 0 or 2 arguments fail; one is C with X = 1..rows and Y = 1..cols; three or more are X, Y, C and
// the rest.
qv::Result<ImageArguments, RuntimeError> split_image_arguments(std::vector<Value> args, std::string_view builtin);
// n values: the vector itself, or a two-element extent [a, b] spread evenly from a to b.
qv::Result<std::vector<double>, RuntimeError> image_axis_from_vector(std::vector<double> values, std::uint64_t n,
                                                                     std::string_view builtin,
                                                                     std::string_view label);
qv::Result<SurfaceAxis, RuntimeError> resolve_image_axis(SurfaceAxis axis, std::string_view builtin,
                                                         std::string_view label, std::uint64_t n);
// X with rows entries and Y with cols entries.
qv::Result<std::pair<SurfaceAxis, SurfaceAxis>, RuntimeError> resolve_image_axes(const Value& x, const Value& y,
                                                                                 std::string_view builtin,
                                                                                 std::uint64_t rows,
                                                                                 std::uint64_t cols);

struct ImageSurfaceRequest {
    ColorMap colormap;
    std::optional<std::pair<double, double>> color_limits;
    const PlotInput* c = nullptr;
    const SurfaceAxis* x = nullptr;
    const SurfaceAxis* y = nullptr;
};
// The flat image-mode surface of C: on the device when C is a device array and the device build
// works, else on the host with shading none.
qv::Result<marvex_plot::plots::SurfacePlot, RuntimeError> build_image_surface(const ImageSurfaceRequest& request);

// The image surface of a rows x cols x channels device array packed on the shared plotting device, with
// X and Y read back to the host; the caller logs a failure and draws the gathered image.
qv::Result<marvex_plot::plots::SurfacePlot, RuntimeError> build_truecolor_image_gpu(const GpuTensorHandle& c,
                                                                                    std::uint64_t rows,
                                                                                    std::uint64_t cols,
                                                                                    std::uint64_t channels,
                                                                                    const SurfaceAxis& x,
                                                                                    const SurfaceAxis& y);

// "<builtin>: surface data must contain exactly <rows*cols> values (<rows>×<cols>)" unless the
// count matches.
qv::Status<RuntimeError> check_grid_value_count(std::uint64_t count, std::uint64_t rows, std::uint64_t cols,
                                                std::string_view builtin);
// rows lists of cols values: entry j of list i is element i + j * rows.
qv::Result<std::vector<std::vector<double>>, RuntimeError> surface_grid_rows(const Tensor& data, std::uint64_t rows,
                                                                             std::uint64_t cols,
                                                                             std::string_view builtin);

// lo, lo + 1, ..., hi (empty when hi < lo); descending gives hi down to lo.
std::vector<double> axis_positions_ascending(std::uint64_t lo, std::uint64_t hi);
std::vector<double> axis_positions_descending(std::uint64_t lo, std::uint64_t hi);
// The colour scale of a truecolour class: 1 for double and single, 1/255 for uint8, 1/65535 for uint16.
float truecolor_scale(marvex_builtins::NumericDType dtype);

}  // namespace marvex_runtime::builtins::plotting
