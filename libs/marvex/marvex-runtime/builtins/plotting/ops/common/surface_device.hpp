// Device pieces of the surface, image and surface-with-contours builtins: their axes as the packing
// shaders read them. Only device paths include this header; it exists where the GPU renderer is built
// (MARVEX_GPU_EXPORT).
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "marvex/marvex-plot/gpu/packers.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/device_context.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/surface_inputs.hpp"

namespace marvex_runtime::builtins::plotting {

// An axis for a shader of the given precision: host values converted to it, or the provider's buffer
// when it holds exactly `len` values of that precision. Failures: "<builtin>: " and `unexported`,
// "<label> axis length mismatch (expected <len>, got <count>)" or "<label> axis precision must match
// Z precision".
qv::Result<marvex_plot::gpu::AxisData, RuntimeError> surface_axis_gpu_data(const SurfaceAxis& axis,
                                                                           std::string_view label, std::uint64_t len,
                                                                           bool f64, std::string_view builtin,
                                                                           std::string_view unexported);
// The same for the image packer, "image: unable to export GPU axis data" when the buffer is not handed out.
qv::Result<marvex_plot::gpu::AxisData, RuntimeError> image_axis_gpu_data(const SurfaceAxis& axis,
                                                                         std::string_view label, std::uint64_t len,
                                                                         bool f64);
// The lowest and highest value as floats: host values without NaN (+inf, -inf when none), a device axis
// through gpu_data_range.
qv::Result<std::pair<float, float>, RuntimeError> surface_axis_range(const SurfaceAxis& axis,
                                                                     std::string_view builtin);

}  // namespace marvex_runtime::builtins::plotting
