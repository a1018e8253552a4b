// Compute packing of plot vertices: one compute pass per call turns device (or uploaded) data into
// 48-byte vertices that the renderer draws directly. Every shader has a 32-bit-float and a
// 64-bit-float variant of its input arrays; work is submitted and never awaited.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-plot/core/renderer.hpp"
#include "marvex/marvex-plot/gpu/gpu.hpp"

namespace marvex_plot::gpu {

inline constexpr std::uint32_t kPackWorkgroupSize = 256;

// The source of one coordinate or value vector.
using AxisData = std::variant<std::vector<float>, std::vector<double>, Buffer>;

// A device buffer of the values: a given buffer itself, host values uploaded under `label` when their
// precision is the shader's.
qv::Result<Buffer, std::string> axis_data_buffer(Device& device, std::string_view label, const AxisData& data,
                                                 bool f64);

// The contour builtins' vertex-count checks: the product when it fits in 32 bits.
qv::Result<std::uint32_t, std::string> checked_contour_vertex_count(bool fits, std::uint64_t product);
qv::Result<std::uint32_t, std::string> checked_contourf_vertex_count(bool fits, std::uint64_t product);

struct BarPackStyle {
    core::Rgba color{};
    float bar_width = 0.8f;
    std::uint32_t series_index = 0;
    std::uint32_t series_count = 1;
    std::uint32_t group_index = 0;
    std::uint32_t group_count = 1;
    std::uint32_t orientation = 0;  // 0 vertical, 1 horizontal
    std::uint32_t layout = 0;       // 0 grouped, 1 stacked
};

struct StemPackStyle {
    core::Rgba color{};
    core::Rgba baseline_color{};
    float baseline = 0.0f;
    float min_x = 0.0f;
    float max_x = 0.0f;
    std::uint32_t line_style = 0;
    bool baseline_visible = true;
};

// Per-point colours on the device: `stride` floats a point (3: RGB with alpha 1, 4: RGBA).
struct DeviceColors {
    Buffer buffer;
    std::uint32_t stride = 4;
};

struct ScatterPackStyle {
    core::Rgba color{};
    std::variant<std::monostate, std::vector<float>, Buffer> sizes;
    std::variant<std::monostate, std::vector<core::Rgba>, DeviceColors> colors;
    float point_size = 1.0f;
    std::uint32_t lod_stride = 1;
};

using PackResult = qv::Result<core::GpuVertexBuffer, std::string>;

PackResult pack_bar_vertices_gpu(Device& device, Queue& queue, const Buffer& values, std::uint32_t row_count, bool f64,
                                 const BarPackStyle& style);
PackResult pack_line_markers_gpu(Device& device, Queue& queue, const Buffer& x, const Buffer& y,
                                 std::uint32_t point_count, bool f64, const core::Rgba& color, float size);
PackResult pack_stem_vertices_gpu(Device& device, Queue& queue, const Buffer& x, const Buffer& y,
                                  std::uint32_t point_count, bool f64, const StemPackStyle& style);
PackResult pack_stairs_vertices_gpu(Device& device, Queue& queue, const Buffer& x, const Buffer& y,
                                    std::uint32_t point_count, bool f64, const core::Rgba& color);
// One area series: column `column` of the rows x cols values of y (stored column by column) over x,
// two triangles per segment, (rows - 1) * 6 vertices. Series 0 fills down to the baseline, a later
// series from the sum of the earlier columns. `box` is the 16-byte record of the drawn points' box
// that `read_area_boxes` turns into bounds.
struct AreaPackStyle {
    core::Rgba color{};
    std::uint32_t rows = 0;
    std::uint32_t cols = 1;
    std::uint32_t column = 0;
    float baseline = 0.0f;
};
struct AreaPacked {
    core::GpuVertexBuffer vertices;
    Buffer box;
};
qv::Result<AreaPacked, std::string> pack_area_vertices_gpu(Device& device, Queue& queue, const Buffer& x,
                                                           const Buffer& y, bool f64, const AreaPackStyle& style);
// The boxes of packed areas, after one wait for the GPU: x and y over the finite points (the zero box
// for a series without any), z 0.
qv::Result<std::vector<core::Bounds3>, std::string> read_area_boxes(Device& device, Queue& queue,
                                                                    const std::vector<Buffer>& boxes);

PackResult pack_scatter2_vertices_gpu(Device& device, Queue& queue, const Buffer& x, const Buffer& y,
                                      std::uint32_t point_count, bool f64, const ScatterPackStyle& style);
PackResult pack_scatter3_vertices_gpu(Device& device, Queue& queue, const Buffer& x, const Buffer& y,
                                      const Buffer& z, std::uint32_t point_count, bool f64,
                                      const ScatterPackStyle& style);

// Arrows: (x, y) full coordinates (xy_mode 0) or meshgrid vectors (1) over a rows x cols grid of u, v.
struct QuiverPackParams {
    core::Rgba color{};
    std::uint32_t count = 0;
    std::uint32_t rows = 1;
    std::uint32_t cols = 1;
    std::uint32_t xy_mode = 0;
    float scale = 1.0f;
    float head_size = 0.0f;
};
PackResult pack_quiver_vertices_gpu(Device& device, Queue& queue, const Buffer& x, const Buffer& y, const Buffer& u,
                                    const Buffer& v, bool f64, const QuiverPackParams& params);

struct HistogramBinLayout {
    float min_value = 0.0f;
    float inv_bin_width = 1.0f;
    std::uint32_t bin_count = 0;
};
enum class HistogramWeightMode : std::uint8_t { None, F32, F64 };
struct HistogramWeights {
    HistogramWeightMode mode = HistogramWeightMode::None;
    std::optional<Buffer> buffer;
    bool accumulate_total = false;
};
// Adds every sample's weight to its bin of `counts` (one float word a bin) and, when asked, to `total`.
qv::Status<std::string> histogram_counts_gpu(Device& device, Queue& queue, const Buffer& samples, bool samples_f64,
                                             std::uint32_t sample_count, const HistogramBinLayout& layout,
                                             const Buffer& counts, const Buffer& total,
                                             const HistogramWeights& weights);
// values[i] = counts[i] (as a float) x scale.
qv::Status<std::string> histogram_convert_gpu(Device& device, Queue& queue, std::uint32_t bin_count, float scale,
                                              const Buffer& counts, const Buffer& values);

// The contour builtins' shader modules ("contour-pack-shader", "contourf-pack-shader"). The workgroup
// size is a specialization constant of the module, set when its pipeline is made.
ShaderModule contour_pack_shader(Device& device, std::uint32_t workgroup_size, bool f64);
ShaderModule contourf_pack_shader(Device& device, std::uint32_t workgroup_size, bool f64);

// Contour lines of a grid: four vertex slots per (cell, level), x fastest; z of the grid stored x-fastest,
// or y-fastest (one row per Y value, as surfaces store Z) with `z_rows_along_y`.
struct ContourPackInput {
    Buffer x, y, z;
    std::uint32_t x_len = 0, y_len = 0;
    std::vector<core::Rgba> color_table;
    std::vector<float> levels;
    float min_z = 0.0f, max_z = 1.0f, base_z = 0.0f;
    bool level_z = false;
    bool z_rows_along_y = false;
};
PackResult pack_contour_lines_gpu(Device& device, Queue& queue, const ContourPackInput& input, bool f64);

// Filled bands between consecutive levels: triangles appended through the indirect vertex count,
// 36 vertex slots per (cell, band).
struct ContourFillPackInput {
    Buffer x, y, z;
    std::uint32_t x_len = 0, y_len = 0;
    std::vector<core::Rgba> color_table;
    std::vector<float> levels;
    float base_z = 0.0f;
    float alpha = 1.0f;
};
PackResult pack_contour_fill_gpu(Device& device, Queue& queue, const ContourFillPackInput& input, bool f64);

}  // namespace marvex_plot::gpu
