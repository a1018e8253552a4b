// The display surfaces of imshow: grayscale through display limits, truecolour as given.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-plot/core/renderer.hpp"

namespace marvex_runtime::builtins::plotting {

// n columns of m opaque greys: (v - low) / (high - low) clamped to 0..1; black for non-finite
// values or limits that span no positive finite range.
std::vector<std::vector<marvex_plot::core::Rgba>> gray_color_grid(const std::vector<std::vector<double>>& z,
                                                                  std::pair<double, double> limits);

// The image surface of a grayscale m-by-n tensor with its display limits, placed with the axes
// colour limits set to them; its handle.
qv::Result<double, marvex_builtins::RuntimeError> show_grayscale_image(const marvex_builtins::Tensor& t,
                                                                       std::uint64_t m, std::uint64_t n,
                                                                       std::pair<double, double> limits);
// The image surface of an M-by-N-by-3 or -4 tensor; its handle.
qv::Result<double, marvex_builtins::RuntimeError> show_truecolor_image(const marvex_builtins::Tensor& t);

}  // namespace marvex_runtime::builtins::plotting
