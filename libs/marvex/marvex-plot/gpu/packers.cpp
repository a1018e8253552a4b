// Packers of bars, line markers, stems, stairs, scatter points, quiver arrows and histograms.
#include "marvex/marvex-plot/gpu/packers.hpp"

#include <array>
#include <cstddef>
#include <cstring>

#include <fmt/format.h>

#include "marvex/marvex-plot/core/plot_renderer.hpp"
#include "marvex/marvex-plot/export/native_surface.hpp"
#include "marvex/marvex-plot/gpu/pack_bands.hpp"
#include "marvex/marvex-plot/gpu/pack_internal.hpp"

namespace marvex_plot::gpu {

namespace {

// Uniform blocks in their std140 layouts.
struct BarParams {
    core::Rgba color;
    float bar_width;
    std::uint32_t row_count, series_index, series_count, group_index, group_count, orientation, layout;
    std::uint32_t tail[2];  // written as 56 bytes
};
static_assert(sizeof(BarParams) == 56);

struct MarkerParams {
    core::Rgba color;
    std::uint32_t count;
    float size;
    std::uint32_t pad[2];
};
static_assert(sizeof(MarkerParams) == 32);

struct StemParams {
    core::Rgba color, baseline_color;
    float baseline, min_x, max_x;
    std::uint32_t point_count, line_style, baseline_visible;
    std::uint32_t pad[2];
};
static_assert(sizeof(StemParams) == 64);

struct StairsParams {
    core::Rgba color;
    std::uint32_t point_count;
    std::uint32_t pad[7];
};
static_assert(sizeof(StairsParams) == 48);

struct AreaParams {
    core::Rgba color;
    std::uint32_t rows, cols, column;
    float baseline;
};
static_assert(sizeof(AreaParams) == 32);

struct ScatterParams {
    core::Rgba color;
    float point_size;
    std::uint32_t count, lod_stride, has_sizes, has_colors, color_stride;
    std::uint32_t pad[2];
};
static_assert(sizeof(ScatterParams) == 48);

struct QuiverParams {
    core::Rgba color;
    std::uint32_t count, rows, cols, xy_mode;
    float scale, head_size, pad;
};
static_assert(sizeof(QuiverParams) == 44);

struct HistogramParams {
    float min_value, inv_bin_width;
    std::uint32_t sample_count, bin_count, accumulate_total;
    std::uint32_t pad[7];
};
static_assert(sizeof(HistogramParams) == 48);

struct ConvertParams {
    std::uint32_t bin_count;
    std::uint32_t pad0[6];
    float scale;
    std::uint32_t pad1[4];
};
static_assert(sizeof(ConvertParams) == 48);

core::GpuVertexBuffer vertices_of(const Buffer& buffer, std::uint64_t count) {
    return core::GpuVertexBuffer{core::wrap_gpu_buffer(buffer), count, std::nullopt};
}

// The common tail of the vertex packers: uniforms, output, one dispatch.

qv::Failure<std::string> no_f64() { return qv::fail(std::string(pack::kNoF64)); }

}  // namespace

PackResult pack_bar_vertices_gpu(Device& device, Queue& queue, const Buffer& values, std::uint32_t row_count, bool f64,
                                 const BarPackStyle& style) {
    if (row_count == 0) return qv::fail(std::string("bar: input cannot be empty"));
    if (pack::f64_unsupported(device, f64)) return no_f64();
    const BarParams params{style.color,
                           style.bar_width,
                           row_count,
                           style.series_index,
                           std::max<std::uint32_t>(style.series_count, 1),
                           style.group_index,
                           std::max<std::uint32_t>(style.group_count, 1),
                           style.orientation,
                           style.layout,
                           {0, 0}};
    return pack::run_vertex_pack(device, queue, pack::Shader::Bar, f64, "bar", "rwu", {values}, bytes_of(params),
                           std::uint64_t{row_count} * 6, row_count);
}

PackResult pack_line_markers_gpu(Device& device, Queue& queue, const Buffer& x, const Buffer& y,
                                 std::uint32_t point_count, bool f64, const core::Rgba& color, float size) {
    if (point_count == 0) return qv::fail(std::string("plot: marker inputs must contain at least one point"));
    if (pack::f64_unsupported(device, f64)) return no_f64();
    const MarkerParams params{color, point_count, size, {0, 0}};
    const pack::ElementBands bands{point_count, 1, 6, 0, 1, [](std::span<std::uint8_t> block, std::uint64_t, std::uint64_t len) {
        pack::patch_word(block, offsetof(MarkerParams, count), static_cast<std::uint32_t>(len));
    }};
    return pack::run_element_pack(device, queue, pack::Shader::LineMarker, f64, "line-marker", "rrwu", {x, y}, bytes_of(params),
                                  bands);
}

PackResult pack_stem_vertices_gpu(Device& device, Queue& queue, const Buffer& x, const Buffer& y,
                                  std::uint32_t point_count, bool f64, const StemPackStyle& style) {
    if (pack::f64_unsupported(device, f64)) return no_f64();
    const StemParams params{style.color,     style.baseline_color, style.baseline,
                            style.min_x,     style.max_x,          point_count,
                            style.line_style, style.baseline_visible ? 1u : 0u, {0, 0}};
    // The baseline's two slots lead; only the first band draws it.
    const pack::ElementBands bands{point_count, 1, 2, 2, 12, [](std::span<std::uint8_t> block, std::uint64_t first, std::uint64_t len) {
        pack::patch_word(block, offsetof(StemParams, point_count), static_cast<std::uint32_t>(len));
        if (first > 0) pack::patch_word(block, offsetof(StemParams, baseline_visible), 0);
    }};
    return pack::run_element_pack(device, queue, pack::Shader::Stem, f64, "stem", "rrwu", {x, y}, bytes_of(params), bands);
}

PackResult pack_stairs_vertices_gpu(Device& device, Queue& queue, const Buffer& x, const Buffer& y,
                                    std::uint32_t point_count, bool f64, const core::Rgba& color) {
    if (point_count < 2) return qv::fail(std::string("stairs: inputs must contain at least two points"));
    if (pack::f64_unsupported(device, f64)) return no_f64();
    const StairsParams params{color, point_count, {}};
    const pack::ElementBands bands{point_count - 1, 2, 4, 0, 1, [](std::span<std::uint8_t> block, std::uint64_t, std::uint64_t len) {
        pack::patch_word(block, offsetof(StairsParams, point_count), static_cast<std::uint32_t>(len + 1));
    }};
    return pack::run_element_pack(device, queue, pack::Shader::Stairs, f64, "stairs", "rrwu", {x, y}, bytes_of(params), bands);
}

qv::Result<AreaPacked, std::string> pack_area_vertices_gpu(Device& device, Queue& queue, const Buffer& x,
                                                           const Buffer& y, bool f64, const AreaPackStyle& style) {
    if (style.rows < 2) return qv::fail(std::string("area: GPU path requires at least two points"));
    if (pack::f64_unsupported(device, f64)) return no_f64();
    const pack::Labels labels = pack::labels("area");
    const pack::Pipeline pipeline = pack::pipeline(device, pack::Shader::Area, f64, labels, "rrwuw");
    const std::uint64_t slots = std::uint64_t{style.rows - 1} * 6;
    Buffer out = QV_TRY(pack::vertex_buffer(device, "area-gpu-vertices", slots));
    const std::uint32_t start[4] = {0xffffffffu, 0xffffffffu, 0u, 0u};
    Buffer box = device.create_buffer_init("area-gpu-box", as_bytes(std::span<const std::uint32_t>(start)),
                                           BufferUsage::Storage | BufferUsage::CopySrc | BufferUsage::CopyDst);
    const AreaParams params{style.color, style.rows, style.cols, style.column, style.baseline};
    pack::dispatch(device, queue, pipeline, labels,
                   {x, y, out, pack::uniforms(device, labels.uniforms, bytes_of(params)), box}, style.rows - 1);
    return AreaPacked{vertices_of(out, slots), box};
}

namespace {

// The float of an order-preserving word (the inverse of the area shader's order_key).
float from_order_key(std::uint32_t key) {
    const std::uint32_t bits = (key & 0x80000000u) != 0 ? key & 0x7fffffffu : ~key;
    float f = 0;
    std::memcpy(&f, &bits, 4);
    return f;
}

}  // namespace

qv::Result<std::vector<core::Bounds3>, std::string> read_area_boxes(Device& device, Queue& queue,
                                                                    const std::vector<Buffer>& boxes) {
    std::vector<core::Bounds3> out;
    if (boxes.empty()) return out;
    const std::uint64_t size = boxes.size() * 16;
    Buffer staging = device.create_buffer({"area-box-read-back", size, BufferUsage::MapRead | BufferUsage::CopyDst});
    CommandEncoder encoder = device.create_command_encoder("area-box-read-back");
    for (std::size_t k = 0; k < boxes.size(); ++k) encoder.copy_buffer_to_buffer(boxes[k], 0, staging, k * 16, 16);
    queue.submit({encoder.finish()});
    QV_CHECK(export_::read_buffer_to_host(device, staging));
    const auto bytes = staging.mapped_range(0, size);
    if (bytes.size() < size) {
        staging.unmap();
        return qv::fail(std::string("area: box read-back too small"));
    }
    for (std::size_t k = 0; k < boxes.size(); ++k) {
        std::uint32_t w[4];
        std::memcpy(w, bytes.data() + k * 16, 16);
        if (w[0] > w[2]) {  // no finite point
            out.push_back(core::Bounds3::zero());
            continue;
        }
        out.push_back(core::Bounds3{{from_order_key(w[0]), from_order_key(w[1]), 0.0f},
                                    {from_order_key(w[2]), from_order_key(w[3]), 0.0f}});
    }
    staging.unmap();
    return out;
}

namespace {

PackResult pack_scatter(Device& device, Queue& queue, std::vector<Buffer> axes, std::uint32_t point_count, bool f64,
                        const ScatterPackStyle& style, bool three_d) {
    const std::string kind = three_d ? "scatter3" : "scatter2";
    if (point_count == 0) return qv::fail(std::string(three_d ? "scatter3" : "scatter") + ": empty input tensors");
    if (pack::f64_unsupported(device, f64)) return no_f64();
    const pack::Labels labels = pack::labels(kind);
    const pack::Pipeline pipeline =
        pack::pipeline(device, three_d ? pack::Shader::Scatter3 : pack::Shader::Scatter2, f64, labels,
                       three_d ? "rrrwurrw" : "rrwurrw");
    const std::uint32_t stride = std::max<std::uint32_t>(style.lod_stride, 1);
    const std::uint64_t slots = std::uint64_t{point_count / stride + (point_count % stride != 0 ? 1u : 0u)} * 6;
    Buffer out = QV_TRY(pack::vertex_buffer(device, kind + "-gpu-vertices", slots));
    Buffer indirect = device.create_buffer(
        {kind + "-gpu-indirect-args", 16, BufferUsage::Indirect | BufferUsage::Storage | BufferUsage::CopyDst | BufferUsage::CopySrc});
    // Every kept point has its slot: the draw covers them all, with no counter for the invocations to
    // contend on.
    const std::uint32_t args[4] = {static_cast<std::uint32_t>(slots), 1, 0, 0};
    queue.write_buffer(indirect, 0, as_bytes(std::span<const std::uint32_t>(args)));

    constexpr std::uint32_t upload = BufferUsage::Storage | BufferUsage::CopyDst;
    ScatterParams params{style.color, style.point_size, point_count, stride, 0, 0, 4, {0, 0}};
    Buffer sizes;
    if (const auto* b = std::get_if<Buffer>(&style.sizes)) {
        sizes = *b;
        params.has_sizes = 1;
    } else if (const auto* host = std::get_if<std::vector<float>>(&style.sizes); host && !host->empty()) {
        sizes = device.create_buffer_init(kind + "-size-host", as_bytes(std::span<const float>(*host)), upload);
        params.has_sizes = 1;
    } else {
        const float zero = 0.0f;
        sizes = device.create_buffer_init(kind + "-size-fallback", bytes_of(zero), upload);
    }
    Buffer colors;
    if (const auto* d = std::get_if<DeviceColors>(&style.colors)) {
        colors = d->buffer;
        params.has_colors = 1;
        params.color_stride = d->stride;
    } else if (const auto* host = std::get_if<std::vector<core::Rgba>>(&style.colors); host && !host->empty()) {
        colors = device.create_buffer_init(kind + "-color-host", as_bytes(std::span<const core::Rgba>(*host)), upload);
        params.has_colors = 1;
    } else {
        colors = device.create_buffer_init(kind + "-color-fallback", bytes_of(style.color), upload);
    }
    std::vector<Buffer> buffers = std::move(axes);
    buffers.push_back(out);
    buffers.push_back(pack::uniforms(device, labels.uniforms, bytes_of(params)));
    buffers.push_back(sizes);
    buffers.push_back(colors);
    buffers.push_back(indirect);
    pack::dispatch(device, queue, pipeline, labels, buffers, static_cast<std::uint32_t>(slots / 6));
    core::GpuVertexBuffer result = vertices_of(out, slots);
    result.indirect = core::GpuIndirectArgs{core::wrap_gpu_buffer(indirect), 0};
    return result;
}

}  // namespace

PackResult pack_scatter2_vertices_gpu(Device& device, Queue& queue, const Buffer& x, const Buffer& y,
                                      std::uint32_t point_count, bool f64, const ScatterPackStyle& style) {
    return pack_scatter(device, queue, {x, y}, point_count, f64, style, false);
}

PackResult pack_scatter3_vertices_gpu(Device& device, Queue& queue, const Buffer& x, const Buffer& y,
                                      const Buffer& z, std::uint32_t point_count, bool f64,
                                      const ScatterPackStyle& style) {
    return pack_scatter(device, queue, {x, y, z}, point_count, f64, style, true);
}

PackResult pack_quiver_vertices_gpu(Device& device, Queue& queue, const Buffer& x, const Buffer& y, const Buffer& u,
                                    const Buffer& v, bool f64, const QuiverPackParams& p) {
    if (pack::f64_unsupported(device, f64)) return no_f64();
    const QuiverParams params{p.color, p.count, p.rows, p.cols, p.xy_mode, p.scale, p.head_size, 0.0f};
    return pack::run_vertex_pack(device, queue, pack::Shader::Quiver, f64, "quiver", "rrrrwu", {x, y, u, v}, bytes_of(params),
                           std::uint64_t{p.count} * 6, p.count);
}

qv::Status<std::string> histogram_counts_gpu(Device& device, Queue& queue, const Buffer& samples, bool samples_f64,
                                             std::uint32_t sample_count, const HistogramBinLayout& layout,
                                             const Buffer& counts, const Buffer& total,
                                             const HistogramWeights& weights) {
    const bool weighted = weights.mode != HistogramWeightMode::None;
    if (weighted && !weights.buffer) return qv::fail(std::string("weights buffer missing"));
    if (pack::f64_unsupported(device, samples_f64 || weights.mode == HistogramWeightMode::F64)) return no_f64();
    pack::Labels labels;
    labels.shader = "histogram-counts-shader";
    labels.bind_layout = weighted ? "hist-counts-layout-weighted" : "hist-counts-layout-uniform";
    labels.pipeline_layout = "histogram-counts-pipeline-layout";
    labels.pipeline = "histogram-counts-pipeline";
    labels.uniforms = weighted ? "hist-counts-weighted-uniforms" : "hist-counts-uniforms";
    labels.bind_group = weighted ? "hist-counts-bind-group-weighted" : "hist-counts-bind-group-uniform";
    labels.encoder = "histogram-counts-encoder";
    labels.pass = "histogram-counts-pass";
    const pack::Shader shader = weights.mode == HistogramWeightMode::F32   ? pack::Shader::HistCountsW32
                                : weights.mode == HistogramWeightMode::F64 ? pack::Shader::HistCountsW64
                                                                           : pack::Shader::HistCounts;
    const pack::Pipeline pipeline = pack::pipeline(device, shader, samples_f64, labels, weighted ? "rrwwu" : "rwwu");
    const HistogramParams params{layout.min_value,  layout.inv_bin_width, sample_count, layout.bin_count,
                                 weights.accumulate_total ? 1u : 0u, {}};
    std::vector<Buffer> buffers{samples};
    if (weighted) buffers.push_back(*weights.buffer);
    buffers.push_back(counts);
    buffers.push_back(total);
    buffers.push_back(pack::uniforms(device, labels.uniforms, bytes_of(params), BufferUsage::Uniform));
    pack::dispatch(device, queue, pipeline, labels, buffers, sample_count);
    return {};
}

qv::Status<std::string> histogram_convert_gpu(Device& device, Queue& queue, std::uint32_t bin_count, float scale,
                                              const Buffer& counts, const Buffer& values) {
    pack::Labels labels;
    labels.shader = "histogram-convert-shader";
    labels.bind_layout = "histogram-convert-bind-layout";
    labels.pipeline_layout = "histogram-convert-pipeline-layout";
    labels.pipeline = "histogram-convert-pipeline";
    labels.uniforms = "histogram-convert-uniforms";
    labels.bind_group = "histogram-convert-bind-group";
    labels.encoder = "histogram-convert-encoder";
    labels.pass = "histogram-convert-pass";
    const pack::Pipeline pipeline = pack::pipeline(device, pack::Shader::HistConvert, false, labels, "rwu");
    ConvertParams params{};
    params.bin_count = bin_count;
    params.scale = scale;
    pack::dispatch(device, queue, pipeline, labels,
                   {counts, values, pack::uniforms(device, labels.uniforms, bytes_of(params))}, bin_count);
    return {};
}

}  // namespace marvex_plot::gpu

namespace marvex_plot::gpu {

namespace {

struct ContourParams {
    float min_z, max_z, base_z;
    std::uint32_t level_count, x_len, y_len, color_table_len, cell_count, level_z, z_rows_along_y;
};
static_assert(sizeof(ContourParams) == 40);

struct ContourFillParams {
    float base_z, alpha;
    std::uint32_t x_len, y_len, color_table_len, band_count, cell_count, pad;
};
static_assert(sizeof(ContourFillParams) == 32);

constexpr std::uint32_t kUpload = BufferUsage::Storage | BufferUsage::CopyDst;

Buffer table_buffer(Device& device, const std::string& label, const std::vector<core::Rgba>& table) {
    return device.create_buffer_init(label, as_bytes(std::span<const core::Rgba>(table)), kUpload);
}

Buffer levels_buffer(Device& device, const std::string& label, const std::vector<float>& levels) {
    return device.create_buffer_init(label, as_bytes(std::span<const float>(levels)), kUpload);
}

bool mul32(std::uint32_t a, std::uint32_t b, std::uint32_t& out) { return !__builtin_mul_overflow(a, b, &out); }

pack::Labels contourf_labels() {
    return {"contourf-pack-shader", "contourf-bind-layout",  "contourf-pipeline-layout", "contourf-pack-pipeline",
            "contourf-uniforms",    "contourf-bind-group",   "contourf-encoder",         "contourf-pass"};
}

}  // namespace

ShaderModule contour_pack_shader(Device& device, std::uint32_t, bool f64) {
    return device.create_shader_module({"contour-pack-shader", pack::spirv(pack::Shader::Contour, f64)});
}

ShaderModule contourf_pack_shader(Device& device, std::uint32_t, bool f64) {
    return device.create_shader_module({"contourf-pack-shader", pack::spirv(pack::Shader::ContourFill, f64)});
}

PackResult pack_contour_lines_gpu(Device& device, Queue& queue, const ContourPackInput& in, bool f64) {
    auto fail = [](const char* text) { return qv::fail(std::string(text)); };
    if (in.x_len < 2 || in.y_len < 2) return fail("contour: axis vectors must contain at least two elements");
    if (in.levels.empty()) return fail("contour: level count must be positive");
    if (in.levels.size() > 0xffffffffull) return fail("contour: level buffer length mismatch");
    std::uint32_t cells = 0, invocations = 0;
    if (!mul32(in.x_len - 1, in.y_len - 1, cells)) return fail("contour: grid dimensions overflowed cell count");
    if (cells == 0) return fail("contour: no cells available for contour generation");
    const auto levels = static_cast<std::uint32_t>(in.levels.size());
    if (!mul32(cells, levels, invocations)) return fail("contour: invocation count overflowed");
    const std::uint32_t capacity = QV_TRY(checked_contour_vertex_count(invocations < 1073741824u,
                                                                       std::uint64_t{invocations} * 4));
    if (pack::f64_unsupported(device, f64)) return no_f64();
    const pack::Labels labels = pack::labels("contour");
    const pack::Pipeline pipeline = pack::pipeline(device, pack::Shader::Contour, f64, labels, "rrrrwur");
    std::vector<core::Rgba> table = in.color_table;
    if (table.empty()) table.push_back({0, 0, 0, 0});
    const ContourParams params{in.min_z,
                               in.max_z <= in.min_z ? in.min_z + 1e-6f : in.max_z,
                               in.base_z,
                               levels,
                               in.x_len,
                               in.y_len,
                               static_cast<std::uint32_t>(table.size()),
                               cells,
                               in.level_z ? 1u : 0u,
                               in.z_rows_along_y ? 1u : 0u};
    Buffer out = QV_TRY(pack::vertex_buffer(device, "contour-gpu-vertices", capacity));
    pack::dispatch(device, queue, pipeline, labels,
                   {in.x, in.y, in.z, table_buffer(device, "contour-color-table", table), out,
                    pack::uniforms(device, labels.uniforms, bytes_of(params)),
                    levels_buffer(device, "contour-level-values", in.levels)},
                   invocations);
    return vertices_of(out, capacity);
}

PackResult pack_contour_fill_gpu(Device& device, Queue& queue, const ContourFillPackInput& in, bool f64) {
    auto fail = [](const char* text) { return qv::fail(std::string(text)); };
    if (in.x_len < 2 || in.y_len < 2) return fail("contourf: axis vectors must contain at least two elements");
    if (in.levels.size() < 2) return fail("contourf: level vector must contain at least two entries");
    if (in.color_table.empty()) return fail("contourf: color table must contain at least one entry");
    std::uint32_t cells = 0, invocations = 0;
    if (!mul32(in.x_len - 1, in.y_len - 1, cells)) return fail("contourf: grid dimensions overflowed cell count");
    if (cells == 0) return fail("contourf: no cells available for fill generation");
    const auto bands = static_cast<std::uint32_t>(in.levels.size() - 1);
    if (bands == 0) return fail("contourf: at least one fill band is required");
    if (!mul32(cells, bands, invocations)) return fail("contourf: invocation count overflowed");
    const std::uint32_t capacity = QV_TRY(checked_contourf_vertex_count(invocations < 119304648u,
                                                                        std::uint64_t{invocations} * 36));
    if (pack::f64_unsupported(device, f64)) return no_f64();
    const pack::Labels labels = contourf_labels();
    const pack::Pipeline pipeline = pack::pipeline(device, pack::Shader::ContourFill, f64, labels, "rrrrrwuw");
    const ContourFillParams params{in.base_z, in.alpha, in.x_len, in.y_len,
                                   static_cast<std::uint32_t>(in.color_table.size()), bands, cells, 0};
    Buffer out = QV_TRY(pack::vertex_buffer(device, "contourf-gpu-vertices", capacity));
    Buffer indirect = device.create_buffer(
        {"contourf-gpu-indirect-args", 16, BufferUsage::Indirect | BufferUsage::Storage | BufferUsage::CopyDst | BufferUsage::CopySrc});
    const std::uint32_t args[4] = {0, 1, 0, 0};
    queue.write_buffer(indirect, 0, as_bytes(std::span<const std::uint32_t>(args)));
    pack::dispatch(device, queue, pipeline, labels,
                   {in.x, in.y, in.z, table_buffer(device, "contourf-color-table", in.color_table),
                    levels_buffer(device, "contourf-level-values", in.levels), out,
                    pack::uniforms(device, labels.uniforms, bytes_of(params)), indirect},
                   std::max<std::uint32_t>(invocations, 1));
    core::GpuVertexBuffer result = vertices_of(out, capacity);
    result.indirect = core::GpuIndirectArgs{core::wrap_gpu_buffer(indirect), 0};
    return result;
}

}  // namespace marvex_plot::gpu
