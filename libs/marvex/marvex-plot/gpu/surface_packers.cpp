// Packers of surface grids and truecolour images.
#include "marvex/marvex-plot/gpu/surface_packers.hpp"

#include <cmath>

#include <fmt/format.h>

#include "marvex/marvex-plot/core/plot_renderer.hpp"
#include "marvex/marvex-plot/gpu/pack_bands.hpp"

namespace marvex_plot::gpu {

namespace {

// Uniform blocks in their std140 layouts, each with the band's tile and the first element of each
// window, so that the shader indexes every array by its whole-grid index less the window's base.
struct SurfaceParams {
    float min_z, max_z, alpha;
    std::uint32_t flatten, x_len, y_len, lod_x_len, lod_y_len, x_stride, y_stride, color_table_len, z_rows_along_x;
    std::uint32_t a0, b0, tile_rows, tile_cols, x_base, y_base, z_base, out_base;
};
static_assert(sizeof(SurfaceParams) == 80);
static_assert(sizeof(ImagePackParams) == 16);
struct ImageBandParams {
    ImagePackParams image;
    std::uint32_t a0, b0, tile_rows, tile_cols, x_base, y_base, out_base, pad;
    std::uint32_t channel_base[4];
};
static_assert(sizeof(ImageBandParams) == 64);

// The image shader's workgroup covers 16 columns by (workgroup size / 16) rows.
constexpr std::uint64_t kTileCols = 16, kTileRows = kPackWorkgroupSize / kTileCols;
constexpr std::uint64_t kVertex = sizeof(core::Vertex);

qv::Failure<std::string> fail(std::string text) { return qv::fail(std::move(text)); }

// The real-element width of the variant.
std::uint64_t element_bytes(bool f64) { return f64 ? 8 : 4; }

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// The sampled index of position k along an axis of `len` entries.
std::uint64_t sampled(std::uint64_t k, std::uint64_t stride, std::uint64_t len) { return std::min(k * stride, len - 1); }

}  // namespace

PackResult pack_surface_vertices_gpu(Device& device, Queue& queue, const SurfacePackInput& in, bool f64) {
    if (in.x_len < 2 || in.y_len < 2) return fail("surface: axis vectors must contain at least two elements");
    if (in.lod_x_len == 0 || in.lod_y_len == 0) return fail("surface: no samples to pack");
    const std::uint64_t count = std::uint64_t{in.lod_x_len} * in.lod_y_len;
    if (count > 0xffffffffull) return fail("surface: grid dimensions overflowed vertex count");
    const std::uint64_t grid = std::uint64_t{in.x_len} * in.y_len;
    if (grid > 0xffffffffull) return fail("surface: grid dimensions overflowed");
    const std::uint64_t width = element_bytes(f64);
    if (in.z.size() < grid * width || in.x.size() < in.x_len * width || in.y.size() < in.y_len * width)
        return fail(fmt::format("surface: input buffers hold fewer than the {} x {} grid's values", in.x_len, in.y_len));
    if (pack::f64_unsupported(device, f64)) return fail(std::string(pack::kNoF64));
    std::vector<core::Rgba> table = in.color_table;
    if (table.empty()) table.push_back({0, 0, 0, 1});
    const float lo = std::isfinite(in.min_z) ? in.min_z : 0.0f;
    float hi = std::isfinite(in.max_z) ? in.max_z : lo + 1.0f;
    if (!(hi > lo)) hi = lo + 0.000001f;
    const std::uint64_t X = in.x_len, Y = in.y_len, A = in.lod_x_len, B = in.lod_y_len;
    const std::uint64_t sx = std::max(in.x_stride, 1u), sy = std::max(in.y_stride, 1u);
    const bool along_x = in.z_rows_along_x;
    const pack::BandLimits lim = pack::band_limits(device);
    if (table.size() * sizeof(core::Rgba) > lim.range) return fail("surface: the colour table exceeds the device's storage range");

    // Any h x w tile: the spans of the X and Y indices it samples bound its windows.
    auto fits = [&](std::uint64_t h, std::uint64_t w) {
        const std::uint64_t rs = std::min((h - 1) * sx, X - 1), cs = std::min((w - 1) * sy, Y - 1);
        const std::uint64_t zs = along_x ? X * cs + rs + 1 : Y * rs + cs + 1;
        return pack::window_bytes(rs + 1, width, lim.align) <= lim.range &&
               pack::window_bytes(cs + 1, width, lim.align) <= lim.range &&
               pack::window_bytes(zs, width, lim.align) <= lim.range &&
               pack::window_bytes((h - 1) * B + w, kVertex, lim.align) <= lim.range &&
               ceil_div(h * w, kPackWorkgroupSize) <= lim.groups;
    };
    const std::vector<pack::GridTile> tiles = QV_TRY(pack::grid_tiles(A, B, fits).map_error(
        [](std::string e) { return "surface: " + e; }));

    Buffer colors = device.create_buffer_init("surface-color-table", as_bytes(std::span<const core::Rgba>(table)),
                                              BufferUsage::Storage | BufferUsage::CopyDst);
    const pack::Labels names = pack::labels("surface");
    const pack::Pipeline made = pack::pipeline(device, pack::Shader::Surface, f64, names, "rrrrwu");
    Buffer out = QV_TRY(pack::banded_vertex_buffer(device, "surface-gpu-vertices", count, true));
    std::vector<pack::Band> bands;
    for (const pack::GridTile& t : tiles) {
        const std::uint64_t r0 = sampled(t.a0, sx, X), r1 = sampled(t.a0 + t.rows - 1, sx, X);
        const std::uint64_t c0 = sampled(t.b0, sy, Y), c1 = sampled(t.b0 + t.cols - 1, sy, Y);
        const std::uint64_t z0 = along_x ? r0 + X * c0 : c0 + Y * r0, z1 = along_x ? r1 + X * c1 : c1 + Y * r1;
        const std::uint64_t v0 = t.a0 * B + t.b0, v1 = (t.a0 + t.rows - 1) * B + t.b0 + t.cols - 1;
        const pack::Window xw = pack::window(r0, r1 - r0 + 1, width, lim.align);
        const pack::Window yw = pack::window(c0, c1 - c0 + 1, width, lim.align);
        const pack::Window zw = pack::window(z0, z1 - z0 + 1, width, lim.align);
        const pack::Window vw = pack::window(v0, v1 - v0 + 1, kVertex, lim.align);
        const SurfaceParams params{lo, hi, in.alpha, in.flatten ? 1u : 0u, in.x_len, in.y_len, in.lod_x_len, in.lod_y_len,
                                   static_cast<std::uint32_t>(sx), static_cast<std::uint32_t>(sy),
                                   static_cast<std::uint32_t>(table.size()), along_x ? 1u : 0u,
                                   static_cast<std::uint32_t>(t.a0), static_cast<std::uint32_t>(t.b0),
                                   static_cast<std::uint32_t>(t.rows), static_cast<std::uint32_t>(t.cols),
                                   static_cast<std::uint32_t>(xw.base), static_cast<std::uint32_t>(yw.base),
                                   static_cast<std::uint32_t>(zw.base), static_cast<std::uint32_t>(vw.base)};
        pack::Band band;
        band.entries = {pack::window_entry(0, in.x, xw), pack::window_entry(1, in.y, yw), pack::window_entry(2, in.z, zw),
                        BindGroupEntry::whole_buffer(3, colors), pack::window_entry(4, out, vw),
                        BindGroupEntry::whole_buffer(5, pack::uniforms(device, names.uniforms, bytes_of(params)))};
        band.groups = static_cast<std::uint32_t>(ceil_div(t.rows * t.cols, kPackWorkgroupSize));
        bands.push_back(std::move(band));
    }
    pack::dispatch_bands(device, queue, made, names, bands);
    return core::GpuVertexBuffer{core::wrap_gpu_buffer(out), count, std::nullopt};
}

PackResult pack_image_vertices_gpu(Device& device, Queue& queue, const Buffer& x, const Buffer& y,
                                   const Buffer& pixels, const ImagePackParams& params, bool f64) {
    if (params.rows == 0 || params.cols == 0) return fail("image: image data must not be empty");
    if (params.channels != 3 && params.channels != 4) return fail("image: truecolor image data must have 3 or 4 channels");
    const std::uint64_t rows = params.rows, cols = params.cols, plane = rows * cols;
    if (plane * params.channels > 0xffffffffull) return fail("image: pixel count overflowed");
    const std::uint64_t width = element_bytes(f64);
    if (pixels.size() < plane * params.channels * width || x.size() < rows * width || y.size() < cols * width)
        return fail(fmt::format("image: input buffers hold fewer than the {} x {} x {} image's values", params.rows,
                                params.cols, params.channels));
    if (pack::f64_unsupported(device, f64)) return fail(std::string(pack::kNoF64));
    const pack::BandLimits lim = pack::band_limits(device);

    // Any h x w tile of pixels: its part of each channel plane runs down w columns of the image.
    auto fits = [&](std::uint64_t h, std::uint64_t w) {
        return pack::window_bytes(h, width, lim.align) <= lim.range && pack::window_bytes(w, width, lim.align) <= lim.range &&
               pack::window_bytes((w - 1) * rows + h, width, lim.align) <= lim.range &&
               pack::window_bytes((h - 1) * cols + w, kVertex, lim.align) <= lim.range &&
               ceil_div(h, kTileRows) * ceil_div(w, kTileCols) <= lim.groups;
    };
    const std::vector<pack::GridTile> tiles = QV_TRY(pack::grid_tiles(rows, cols, fits).map_error(
        [](std::string e) { return "image: " + e; }));

    const pack::Labels names = pack::labels("image");
    const pack::Pipeline made = pack::pipeline(device, pack::Shader::Image, f64, names, "rrrrrrwu");
    Buffer out = QV_TRY(pack::banded_vertex_buffer(device, "image-gpu-vertices", plane, true));
    std::vector<pack::Band> bands;
    for (const pack::GridTile& t : tiles) {
        const std::uint64_t p0 = t.a0 + rows * t.b0, p1 = t.a0 + t.rows - 1 + rows * (t.b0 + t.cols - 1);
        const std::uint64_t v0 = t.a0 * cols + t.b0, v1 = (t.a0 + t.rows - 1) * cols + t.b0 + t.cols - 1;
        const pack::Window xw = pack::window(t.a0, t.rows, width, lim.align);
        const pack::Window yw = pack::window(t.b0, t.cols, width, lim.align);
        const pack::Window vw = pack::window(v0, v1 - v0 + 1, kVertex, lim.align);
        ImageBandParams block{{params.rows, params.cols, params.channels, 0},
                              static_cast<std::uint32_t>(t.a0), static_cast<std::uint32_t>(t.b0),
                              static_cast<std::uint32_t>(t.rows), static_cast<std::uint32_t>(t.cols),
                              static_cast<std::uint32_t>(xw.base), static_cast<std::uint32_t>(yw.base),
                              static_cast<std::uint32_t>(vw.base), 0, {}};
        pack::Band band;
        band.entries = {pack::window_entry(0, x, xw), pack::window_entry(1, y, yw)};
        for (std::uint32_t k = 0; k < 4; ++k) {
            // Without an alpha plane the blue one stands in for it, unread.
            const std::uint64_t plane_index = std::min(k, params.channels - 1);
            const pack::Window cw = pack::window(p0 + plane_index * plane, p1 - p0 + 1, width, lim.align);
            block.channel_base[k] = static_cast<std::uint32_t>(cw.base);
            band.entries.push_back(pack::window_entry(2 + k, pixels, cw));
        }
        band.entries.push_back(pack::window_entry(6, out, vw));
        band.entries.push_back(BindGroupEntry::whole_buffer(7, pack::uniforms(device, names.uniforms, bytes_of(block))));
        band.groups = static_cast<std::uint32_t>(ceil_div(t.rows, kTileRows) * ceil_div(t.cols, kTileCols));
        bands.push_back(std::move(band));
    }
    pack::dispatch_bands(device, queue, made, names, bands);
    return core::GpuVertexBuffer{core::wrap_gpu_buffer(out), plane, std::nullopt};
}

}  // namespace marvex_plot::gpu
