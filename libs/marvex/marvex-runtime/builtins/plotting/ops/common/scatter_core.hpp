// The marker appearance that scatter and scatter3 resolve from their point-style arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "marvex/marvex-runtime/builtins/plotting/core/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/point.hpp"

namespace marvex_runtime::builtins::plotting {

struct MarkerAppearance {
    std::string label = "Data";
    Rgba face{}, edge{};
    float line_width = 2.0f;
    float marker_size = 8.0f;  // pixels
    bool filled = false;
    bool face_flat = false;
    bool edge_flat = false;
    bool host_only = false;
    std::uint8_t shape = 0;  // 0 circle, 1 square, 2 triangle, 3 diamond, 4 plus, 5 cross, 6 star
    std::optional<std::vector<float>> sizes;
    std::optional<std::vector<Rgba>> colors;
    std::optional<std::vector<double>> color_values;
    std::optional<std::pair<double, double>> color_limits;
    std::optional<GpuTensorHandle> device_sizes;
    std::optional<GpuTensorHandle> device_colors;
    bool device_colors_alpha = false;
};

// Marker pixels of an area in points squared: max(sqrt(max(s, 0.1)) * 4/3, 1).
float marker_pixels(double area);

// The appearance of n points. `area_marker_size`: the MarkerSize option is an area (scatter3),
// else pixels (scatter). Device sizes and colours stay as handles; the caller downloads them on
// its host road with `download_device_style`.
qv::Result<MarkerAppearance, RuntimeError> resolve_marker_appearance(const PointStyleArgs& style, std::uint64_t n,
                                                                     std::string_view builtin,
                                                                     bool area_marker_size);
qv::Status<RuntimeError> download_device_style(MarkerAppearance& a, std::uint64_t n, std::string_view builtin);

}  // namespace marvex_runtime::builtins::plotting
