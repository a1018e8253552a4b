// Packers of surface grids and truecolour images.
#include "marvex/marvex-plot/gpu/surface_packers.hpp"

#include <cmath>

#include <fmt/format.h>

#include "marvex/marvex-plot/gpu/pack_internal.hpp"

namespace marvex_plot::gpu {

namespace {

// Uniform blocks in their std140 layouts.
struct SurfaceParams {
    float min_z, max_z, alpha;
    std::uint32_t flatten, x_len, y_len, lod_x_len, lod_y_len, x_stride, y_stride, color_table_len, z_rows_along_x;
};
static_assert(sizeof(SurfaceParams) == 48);
static_assert(sizeof(ImagePackParams) == 16);

qv::Failure<std::string> fail(std::string text) { return qv::fail(std::move(text)); }

// A storage binding must lie within the device's range.
qv::Status<std::string> check_binding(const Device& device, const Buffer& buffer, std::string_view what) {
    const std::uint64_t range = device.limits().max_storage_buffer_binding_size;
    if (buffer.size() > range)
        return fail(fmt::format("{}: {} bytes exceed the device's storage buffer range of {} bytes", what,
                                buffer.size(), range));
    return {};
}

// The real-element width of the variant.
std::uint64_t element_bytes(bool f64) { return f64 ? 8 : 4; }

}  // namespace

PackResult pack_surface_vertices_gpu(Device& device, Queue& queue, const SurfacePackInput& in, bool f64) {
    if (in.x_len < 2 || in.y_len < 2) return fail("surface: axis vectors must contain at least two elements");
    if (in.lod_x_len == 0 || in.lod_y_len == 0) return fail("surface: no samples to pack");
    const std::uint64_t count = std::uint64_t{in.lod_x_len} * in.lod_y_len;
    if (count > 0xffffffffull) return fail("surface: grid dimensions overflowed vertex count");
    const std::uint64_t grid = std::uint64_t{in.x_len} * in.y_len;
    const std::uint64_t need = grid * element_bytes(f64);
    if (in.z.size() < need || in.x.size() < in.x_len * element_bytes(f64) || in.y.size() < in.y_len * element_bytes(f64))
        return fail(fmt::format("surface: input buffers hold fewer than the {} x {} grid's values", in.x_len, in.y_len));
    if (pack::f64_unsupported(device, f64)) return fail(std::string(pack::kNoF64));
    QV_CHECK(check_binding(device, in.z, "surface-z"));
    std::vector<core::Rgba> table = in.color_table;
    if (table.empty()) table.push_back({0, 0, 0, 1});
    const float lo = std::isfinite(in.min_z) ? in.min_z : 0.0f;
    float hi = std::isfinite(in.max_z) ? in.max_z : lo + 1.0f;
    if (!(hi > lo)) hi = lo + 0.000001f;
    const SurfaceParams params{lo,           hi,           in.alpha,
                               in.flatten ? 1u : 0u,       in.x_len,     in.y_len,
                               in.lod_x_len, in.lod_y_len, std::max(in.x_stride, 1u),
                               std::max(in.y_stride, 1u),  static_cast<std::uint32_t>(table.size()),
                               in.z_rows_along_x ? 1u : 0u};
    Buffer colors = device.create_buffer_init("surface-color-table", as_bytes(std::span<const core::Rgba>(table)),
                                              BufferUsage::Storage | BufferUsage::CopyDst);
    return pack::run_vertex_pack(device, queue, pack::Shader::Surface, f64, "surface", "rrrrwu",
                                 {in.x, in.y, in.z, colors}, bytes_of(params), count, static_cast<std::uint32_t>(count),
                                 true);
}

PackResult pack_image_vertices_gpu(Device& device, Queue& queue, const Buffer& x, const Buffer& y,
                                   const Buffer& pixels, const ImagePackParams& params, bool f64) {
    if (params.rows == 0 || params.cols == 0) return fail("image: image data must not be empty");
    if (params.channels != 3 && params.channels != 4) return fail("image: truecolor image data must have 3 or 4 channels");
    const std::uint64_t plane = std::uint64_t{params.rows} * params.cols;
    if (plane * params.channels > 0xffffffffull) return fail("image: pixel count overflowed");
    const std::uint64_t bytes = element_bytes(f64);
    if (pixels.size() < plane * params.channels * bytes || x.size() < params.rows * bytes || y.size() < params.cols * bytes)
        return fail(fmt::format("image: input buffers hold fewer than the {} x {} x {} image's values", params.rows,
                                params.cols, params.channels));
    if (pack::f64_unsupported(device, f64)) return fail(std::string(pack::kNoF64));
    QV_CHECK(check_binding(device, pixels, "image-data"));
    const ImagePackParams block{params.rows, params.cols, params.channels, 0};
    // One workgroup per tile of 16 columns by (workgroup size / 16) rows.
    constexpr std::uint32_t kTileCols = 16, kTileRows = kPackWorkgroupSize / kTileCols;
    const std::uint64_t tiles = std::uint64_t{(params.rows + kTileRows - 1) / kTileRows} * ((params.cols + kTileCols - 1) / kTileCols);
    if (tiles * kPackWorkgroupSize > 0xffffffffull) return fail("image: pixel count overflowed");
    return pack::run_vertex_pack(device, queue, pack::Shader::Image, f64, "image", "rrrwu", {x, y, pixels},
                                 bytes_of(block), plane, static_cast<std::uint32_t>(tiles * kPackWorkgroupSize), true);
}

}  // namespace marvex_plot::gpu
