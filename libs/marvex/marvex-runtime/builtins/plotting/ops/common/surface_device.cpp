// Surfaces and truecolour images packed on the shared plotting device from the provider's buffers:
// Z (or C) never leaves the device; the vertices come in the order of the host surface's, so the
// record's indices draw them the same way.
#include <cmath>
#include <limits>

#include "marvex/marvex-plot/plots/surface.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/image_inputs.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/surface_inputs.hpp"

#ifdef MARVEX_GPU_EXPORT
#include "marvex/marvex-plot/gpu/surface_packers.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/surface_device.hpp"
#endif

namespace marvex_runtime::builtins::plotting {

using marvex_plot::plots::SurfacePlot;

#ifdef MARVEX_GPU_EXPORT
namespace ops_common::surface_device {
namespace {

namespace gpu = marvex_plot::gpu;

// The packer parameters are 32-bit, so axis lengths, image value counts and vertex counts are held
// to this limit before they are narrowed.
constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kColorTableLen = 512;

// Lets the builders return a failure in one expression, with the builtin's name put through
// plot_message_error.
qv::Failure<RuntimeError> fail_with(std::string_view builtin, const std::string& text) {
    return qv::fail(plot_message_error(builtin, text));
}

// Samples the map at both ends: entry 0 is the map at 0 and entry 511 the map at 1, which is why
// the divisor is 511 and not 512. The alpha here is a constant 1; the surface's own alpha goes to
// the packer separately.
std::vector<Rgba> color_table(const ColorMap& map) {
    std::vector<Rgba> out(kColorTableLen);
    for (std::size_t i = 0; i < kColorTableLen; ++i) {
        const auto c = map.map_value(static_cast<float>(i) / static_cast<float>(kColorTableLen - 1));
        out[i] = {c[0], c[1], c[2], 1.0f};
    }
    return out;
}

// The colour range of the heights: the colour limits when given, else Z's value range.
std::pair<float, float> color_range(const SurfaceGpuRequest& r) {
    if (r.color_limits) return {static_cast<float>(r.color_limits->first), static_cast<float>(r.color_limits->second)};
    return r.z_bounds;
}

// Z's value range as the bounds' z extent; 0 (or the low end) in place of a value that is not finite.
std::pair<float, float> z_extent(std::pair<float, float> bounds) {
    // Bounds of (NaN, 5) become (0, 5), and (2, inf) becomes (2, 2), so the box built from them
    // has no infinite or NaN height.
    const float lo = std::isfinite(bounds.first) ? bounds.first : 0.0f;
    return {lo, std::isfinite(bounds.second) ? bounds.second : lo};
}

}  // namespace
}  // namespace ops_common::surface_device

// Host values can be converted to the wanted precision here, but a device buffer is handed on as
// it is, so its length and precision have to match already. `len` is compared for a device axis
// only; a host axis keeps its own size.
qv::Result<marvex_plot::gpu::AxisData, RuntimeError> surface_axis_gpu_data(const SurfaceAxis& axis, std::string_view label,
                                                              std::uint64_t len, bool f64, std::string_view builtin,
                                                              std::string_view unexported) {
    using ops_common::surface_device::fail_with;
    using marvex_plot::gpu::AxisData;
    if (const auto* host = std::get_if<std::vector<double>>(&axis)) {
        // The shader variant is chosen by Z's precision: doubles pass unchanged for an f64 Z,
        // otherwise they are narrowed into a float vector.
        if (f64) return AxisData(*host);
        return AxisData(std::vector<float>(host->begin(), host->end()));
    }
    auto exported = export_gpu_buffer(std::get<GpuTensorHandle>(axis));
    if (!exported) return fail_with(builtin, std::string(unexported));
    if (exported->len != len)
        return fail_with(builtin, std::string(label) + " axis length mismatch (expected " + std::to_string(len) +
                                      ", got " + std::to_string(exported->len) + ")");
    if (exported->f64 != f64) return fail_with(builtin, std::string(label) + " axis precision must match Z precision");
    return AxisData(std::move(exported->buffer));
}

qv::Result<marvex_plot::gpu::AxisData, RuntimeError> image_axis_gpu_data(const SurfaceAxis& axis, std::string_view label,
                                                            std::uint64_t len, bool f64) {
    return surface_axis_gpu_data(axis, label, len, f64, "image", "unable to export GPU axis data");
}

qv::Result<std::pair<float, float>, RuntimeError> surface_axis_range(const SurfaceAxis& axis,
                                                                     std::string_view builtin) {
    if (const auto* device = std::get_if<GpuTensorHandle>(&axis)) return gpu_data_range(*device, builtin);
    // Starting from +inf and -inf lets the first number replace both ends: {3, NaN, 1} ends as (1,
    // 3).
    float lo = std::numeric_limits<float>::infinity(), hi = -lo;
    for (double v : std::get<std::vector<double>>(axis)) {
        const float f = static_cast<float>(v);
        if (std::isnan(f)) continue;
        lo = std::min(lo, f);
        hi = std::max(hi, f);
    }
    return std::pair{lo, hi};
}

// Checks the grid, thins it to the sample budget, packs the vertices on the device and fills a
// record that describes the thinned grid. The checks run before the packing because the narrowing
// casts and the vertex count rely on them.
qv::Result<SurfacePlot, RuntimeError> build_gpu_surface(const SurfaceGpuRequest& r) {
    using namespace ops_common::surface_device;
    const std::string_view name = r.builtin;
    // For a device axis this is the largest extent of its shape, so no data is read back to learn
    // the length.
    const std::uint64_t x_len = surface_axis_length(*r.x), y_len = surface_axis_length(*r.y);
    if (x_len == 0 || y_len == 0) return fail_with(name, "axis vectors must be non-empty");
    PlotDevice ctx = QV_TRY(plotting_device(name));
    auto z = export_gpu_buffer(*r.z);
    if (!z) return fail_with(name, "unable to export GPU Z data");
    std::uint64_t n = 0;
    // The multiplication comes first in the condition so that `n` is written before it is compared
    // with Z's length and quoted in the message below. X of 3 and Y of 4 require exactly 12 values
    // in Z.
    if (__builtin_mul_overflow(x_len, y_len, &n) || x_len > kMax32 || y_len > kMax32)
        return fail_with(name, "grid dimensions overflowed");
    if (z->len != n)
        return fail_with(name, "Z must contain exactly " + std::to_string(n) + " elements (" + std::to_string(x_len) +
                                   "\u00d7" + std::to_string(y_len) + ")");
    const auto [x_min, x_max] = QV_TRY(surface_axis_range(*r.x, name));
    const auto [y_min, y_max] = QV_TRY(surface_axis_range(*r.y, name));
    // Both axes are requested in Z's precision, because one flag, z->f64, selects how the packer
    // reads all three buffers.
    const gpu::AxisData xd = QV_TRY(surface_axis_gpu_data(*r.x, "X", x_len, z->f64, name, "unable to export GPU X axis buffer"));
    const gpu::AxisData yd = QV_TRY(surface_axis_gpu_data(*r.y, "Y", y_len, z->f64, name, "unable to export GPU Y axis buffer"));
    // The value ranges are needed here since the budget depends on the extent of the axes as well
    // as on the number of points.
    const SurfaceLod lod = surface_lod(x_len, y_len, x_min, x_max, y_min, y_max);
    if (x_len < 2 || y_len < 2) return fail_with(name, "axis vectors must contain at least two elements");
    // The product cannot overflow 64 bits: neither thinned length exceeds its original, and the
    // product of the originals was checked above.
    const std::uint64_t count = lod.lod_x_len * lod.lod_y_len;
    if (count > kMax32) return fail_with(name, "grid dimensions overflowed vertex count");
    const auto [lo, hi] = color_range(r);
    // Packing runs inside a lambda so that a failed QV_TRY ends only the lambda; the check after
    // it then adds the builtin's name and the common prefix to the text.
    auto packed = [&]() -> gpu::PackResult {
        gpu::SurfacePackInput in;
        in.x = QV_TRY(gpu::axis_data_buffer(ctx.device, "surface-x-axis", xd, z->f64));
        in.y = QV_TRY(gpu::axis_data_buffer(ctx.device, "surface-y-axis", yd, z->f64));
        in.z = z->buffer;
        // The full lengths describe the source buffers, while the strides and thinned lengths
        // below say which samples become vertices.
        in.x_len = static_cast<std::uint32_t>(x_len), in.y_len = static_cast<std::uint32_t>(y_len);
        in.x_stride = lod.x_stride, in.y_stride = lod.y_stride;
        in.lod_x_len = static_cast<std::uint32_t>(lod.lod_x_len), in.lod_y_len = static_cast<std::uint32_t>(lod.lod_y_len);
        in.color_table = color_table(r.colormap);
        // These limits place heights in the colour table and may come from the caller's colour
        // limits. They are kept apart from the bounds of the record, which follow z_bounds.
        in.min_z = lo, in.max_z = hi, in.alpha = r.alpha;
        in.flatten = r.flatten_z;
        in.z_rows_along_x = r.z_rows_along_x;
        return gpu::pack_surface_vertices_gpu(ctx.device, ctx.queue, in, z->f64);
    }();
    if (!packed) return fail_with(name, "failed to build GPU vertices: " + packed.error());

    SurfacePlot s;
    s.colormap = r.colormap;
    s.alpha = r.alpha;
    s.flatten_z = r.flatten_z;
    // The record carries the thinned lengths, so their product equals gpu_vertex_count; Z's full
    // size would not match the packed buffer.
    s.x_len = lod.lod_x_len;
    s.y_len = lod.lod_y_len;
    s.gpu_vertex_count = count;
    s.gpu_vertices = std::move(*packed);
    const auto [z_lo, z_hi] = z_extent(r.z_bounds);
    s.gpu_bounds = marvex_plot::core::Bounds3{{x_min, y_min, z_lo}, {x_max, y_max, z_hi}};
    s.cached_bounds = s.gpu_bounds;
    // A starting value only: apply_surface_style overwrites it when it is run on the record.
    s.shading = static_cast<std::uint8_t>(ShadingMode::Interp);
    return s;
}

// Packs one vertex per pixel with no thinning. X is matched to `rows` and Y to `cols`, the reverse
// of resolve_surface_axes, and the record's x_len and y_len follow the same order.
qv::Result<SurfacePlot, RuntimeError> build_truecolor_image_gpu(const GpuTensorHandle& c, std::uint64_t rows,
                                                                std::uint64_t cols, std::uint64_t channels,
                                                                const SurfaceAxis& x, const SurfaceAxis& y) {
    using namespace ops_common::surface_device;
    constexpr std::string_view kName = "image";
    PlotDevice ctx = QV_TRY(plotting_device(kName));
    auto data = export_gpu_buffer(c);
    if (!data) return fail_with(kName, "unable to export truecolor GPU image");
    std::uint64_t plane = 0, values = 0;
    // The second product uses `plane`, so it is evaluated only when the first did not overflow. A
    // 2 by 3 image with 3 channels must hold 18 values.
    if (__builtin_mul_overflow(rows, cols, &plane) || __builtin_mul_overflow(plane, channels, &values) ||
        values > kMax32 || data->len != values)
        return fail_with(kName, "truecolor image data length mismatch");
    const gpu::AxisData xd = QV_TRY(image_axis_gpu_data(x, "X", rows, data->f64));
    const gpu::AxisData yd = QV_TRY(image_axis_gpu_data(y, "Y", cols, data->f64));
    auto packed = [&]() -> gpu::PackResult {
        const gpu::Buffer xb = QV_TRY(gpu::axis_data_buffer(ctx.device, "image-x", xd, data->f64));
        const gpu::Buffer yb = QV_TRY(gpu::axis_data_buffer(ctx.device, "image-y", yd, data->f64));
        const gpu::ImagePackParams params{static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(cols),
                                          static_cast<std::uint32_t>(channels), 0};
        return gpu::pack_image_vertices_gpu(ctx.device, ctx.queue, xb, yb, data->buffer, params, data->f64);
    }();
    if (!packed) return fail_with(kName, "failed to build GPU truecolor vertices: " + packed.error());
    // The record of an image also keeps its axes in host memory, so device axes are read back
    // here. The ranges are then taken from these host vectors, which has to happen before they are
    // moved into the record.
    auto [xs, ys] = QV_TRY(surface_axes_to_host(x, y, kName));
    const auto [x_min, x_max] = QV_TRY(surface_axis_range(SurfaceAxis(xs), kName));
    const auto [y_min, y_max] = QV_TRY(surface_axis_range(SurfaceAxis(ys), kName));

    SurfacePlot s;
    s.x_data = std::move(xs);
    s.y_data = std::move(ys);
    s.x_len = rows;
    s.y_len = cols;
    s.gpu_vertex_count = plane;
    s.gpu_vertices = std::move(*packed);
    // The image lies flat, so its box has no height and sits at z = 0.
    s.gpu_bounds = marvex_plot::core::Bounds3{{x_min, y_min, 0.0f}, {x_max, y_max, 0.0f}};
    s.cached_bounds = s.gpu_bounds;
    s.with_flatten_z().with_image_mode().with_shading(static_cast<std::uint8_t>(ShadingMode::None));
    return s;
}

#else

// Without the GPU renderer the same two functions still exist and report the failure, so callers
// need no conditional code of their own.
qv::Result<SurfacePlot, RuntimeError> build_gpu_surface(const SurfaceGpuRequest& r) {
    return qv::fail(plot_message_error(r.builtin, "plotting context unavailable (GPU provider did not export a shared device)"));
}

qv::Result<SurfacePlot, RuntimeError> build_truecolor_image_gpu(const GpuTensorHandle&, std::uint64_t, std::uint64_t,
                                                                std::uint64_t, const SurfaceAxis&, const SurfaceAxis&) {
    return qv::fail(plot_message_error("image", "plotting context unavailable (GPU provider did not export a shared device)"));
}

#endif

}  // namespace marvex_runtime::builtins::plotting
