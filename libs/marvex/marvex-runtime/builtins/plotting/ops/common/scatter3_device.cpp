// scatter3 on the device: markers packed from the provider's coordinate buffers, thinned by a
// level-of-detail stride for large clouds.
#include <cmath>

#include "marvex/marvex-runtime/builtins/plotting/ops/common/device_paths.hpp"

#ifdef MARVEX_GPU_EXPORT
#include "marvex/marvex-plot/gpu/packers.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/device_context.hpp"
#endif

namespace marvex_runtime::builtins::plotting {

// Builds a 3-D scatter plot from coordinate buffers that stay on the device. The buffers are
// exported and checked to agree in length and precision, and their per-axis minimum and maximum
// form a box. The length of that box's diagonal sets how many points are worth drawing, which
// gives the stride handed to the packer along with sizes and colours. In a build without device
// export a stub with the same signature reports failure instead, so callers need no conditional
// code.
float scatter3_bounds_extent(const marvex_plot::core::Bounds3& box) {
    const float dx = box.max[0] - box.min[0], dy = box.max[1] - box.min[1], dz = box.max[2] - box.min[2];
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Tested apart because std::max(NaN, 1.0f) returns NaN. An infinite length goes through and is
    // dealt with in the stride calculation.
    if (std::isnan(length)) return 1.0f;
    return std::max(length, 1.0f);
}

// Aims at 250000 points, scaled by 250 / extent within 0.25 to 4, so a small cloud keeps more
// points than a wide one. An extent of 1000 gives 0.25 and a target of 62500; an extent of 1 gives
// 4 and a target of 1000000. An extent that is not finite and positive keeps the plain target.
std::uint32_t scatter3_lod_stride(std::uint32_t n, float extent) {
    std::uint64_t target = 250000;
    if (extent > 0.0f && std::isfinite(extent)) {
        const float scale = std::min(std::max(250.0f / extent, 0.25f), 4.0f);
        const double c = static_cast<double>(scale) * 250000.0;
        if (c <= -1.0 || c >= 4294967296.0) target = 250000;
        else target = std::max<std::uint64_t>(static_cast<std::uint64_t>(c), 16384);
    }
    if (n <= target) return 1;
    // Rounds up so that the thinned cloud stays within the target: 600000 points against 250000
    // give a stride of 3 and 200000 points, where rounding down would give 2 and 300000. The sum
    // is done in 64 bits and cannot wrap.
    return static_cast<std::uint32_t>((n + target - 1) / target);
}

#ifdef MARVEX_GPU_EXPORT
namespace ops_common::scatter3_device {
namespace {

using marvex_plot::gpu::ScatterPackStyle;

constexpr std::string_view kScatter3 = "scatter3";

RuntimeError fail_with(std::string text) { return plot_message_error(kScatter3, text); }

// Device sizes win over host sizes. With neither, the style's sizes stay as the caller set them
// up, and the common marker size is what remains.
qv::Status<RuntimeError> resolve_sizes(const MarkerAppearance& a, std::uint64_t n, ScatterPackStyle& style) {
    if (a.device_sizes) {
        auto e = export_gpu_buffer(*a.device_sizes);
        if (!e) return qv::fail(fail_with("unable to export GPU marker sizes"));
        if (e->len != n)
            return qv::fail(fail_with("marker size array must have " + std::to_string(n) + " elements (got " +
                                      std::to_string(e->len) + ")"));
        // The buffer is handed on as it is, without conversion, so double-precision data has to be
        // refused here.
        if (e->f64) return qv::fail(fail_with("GPU marker sizes must be single-precision (cast before plotting)"));
        style.sizes = e->buffer;
    } else if (a.sizes && !a.sizes->empty()) {
        style.sizes = *a.sizes;
    }
    return {};
}

// Follows the same order as the sizes: device colours first, then host colours, else no change.
qv::Status<RuntimeError> resolve_colors(const MarkerAppearance& a, std::uint64_t n, ScatterPackStyle& style) {
    if (a.device_colors) {
        const std::uint32_t k = a.device_colors_alpha ? 4 : 3;
        auto e = export_gpu_buffer(*a.device_colors);
        if (!e) return qv::fail(fail_with("unable to export GPU color data"));
        // Three or four numbers per point: 1000 points with alpha need 4000. The caller limits n
        // to 32 bits, so the product cannot overflow.
        if (e->len != n * k)
            return qv::fail(fail_with("color array must contain " + std::to_string(n * k) + " elements (got " +
                                      std::to_string(e->len) + ")"));
        if (e->f64) return qv::fail(fail_with("GPU color arrays must be single-precision (cast before plotting)"));
        style.colors = marvex_plot::gpu::DeviceColors{e->buffer, k};
    } else if (a.colors) {
        style.colors = *a.colors;
    }
    return {};
}

}  // namespace
}  // namespace ops_common::scatter3_device

// A failure here need not end the plot: scatter3 logs the error and goes on with host data.
qv::Result<marvex_plot::plots::Scatter3Plot, RuntimeError> scatter3_device_plot(const GpuTensorHandle& x,
                                                                                const GpuTensorHandle& y,
                                                                                const GpuTensorHandle& z,
                                                                                const MarkerAppearance& a) {
    using namespace ops_common::scatter3_device;
    PlotDevice ctx = QV_TRY(plotting_device(kScatter3));
    const GpuTensorHandle* handles[3] = {&x, &y, &z};
    static constexpr std::string_view kAxis[3] = {"X", "Y", "Z"};
    ExportedPlotBuffer axes[3];
    for (int k = 0; k < 3; ++k) {
        auto e = export_gpu_buffer(*handles[k]);
        if (!e) return qv::fail(fail_with("unable to export GPU " + std::string(kAxis[k]) + " data"));
        axes[k] = std::move(*e);
    }
    const std::uint64_t n = axes[0].len;
    if (n == 0) return qv::fail(fail_with("empty input tensor"));
    if (axes[1].len != n || axes[2].len != n) return qv::fail(fail_with("X, Y, and Z inputs must have identical lengths"));
    // The packer takes a single precision flag for the three axes, the one from X, so a mix of
    // single and double would be misread.
    if (axes[1].f64 != axes[0].f64 || axes[2].f64 != axes[0].f64)
        return qv::fail(fail_with("gpuArray inputs must have matching precision"));
    // The stride function and the packer take 32-bit counts; without this check the casts below
    // would cut off the high bits.
    if (n > 0xffffffffull) return qv::fail(fail_with("point count exceeds supported range"));
    marvex_plot::core::Bounds3 box;
    for (int k = 0; k < 3; ++k) {
        // A second export of the same handles, this time for the value range of each axis. The box
        // is used for the stride and is also stored in the plot.
        const PlotGpuBuffer b = QV_TRY(export_plot_gpu_buffer(*handles[k], kScatter3));
        box.min[k] = b.min;
        box.max[k] = b.max;
    }
    const std::uint32_t stride = scatter3_lod_stride(static_cast<std::uint32_t>(n), scatter3_bounds_extent(box));
    ScatterPackStyle style{a.face, {}, {}, a.marker_size, stride};
    QV_TRY(resolve_sizes(a, n, style));
    QV_TRY(resolve_colors(a, n, style));
    auto packed = marvex_plot::gpu::pack_scatter3_vertices_gpu(ctx.device, ctx.queue, axes[0].buffer, axes[1].buffer,
                                                               axes[2].buffer, static_cast<std::uint32_t>(n),
                                                               axes[0].f64, style);
    if (!packed) return qv::fail(fail_with("failed to build GPU vertices: " + packed.error()));
    marvex_plot::plots::PointStyle point_style;
    point_style.face_color = a.face;
    point_style.edge_color = a.edge;
    point_style.edge_width = std::max(a.line_width, 0.0f);
    point_style.uniform_face = a.filled;
    point_style.edge_follows_points = a.edge_flat;
    point_style.gpu_point_colors = (a.device_colors || a.colors) ? 1 : 0;
    point_style.marker_shape = a.shape;
    // Read before the call below, because the packed buffer is moved in the same argument list and
    // the order of evaluation there is not fixed.
    const std::uint64_t count = packed->vertex_count;
    auto plot = marvex_plot::plots::Scatter3Plot::create(std::move(*packed), count, point_style, a.marker_size, box);
    plot.label = a.label;
    return plot;
}
#else
// Fails on every call, which sends scatter3 to its host road in builds without device export.
qv::Result<marvex_plot::plots::Scatter3Plot, RuntimeError> scatter3_device_plot(const GpuTensorHandle&,
                                                                                const GpuTensorHandle&,
                                                                                const GpuTensorHandle&,
                                                                                const MarkerAppearance&) {
    return qv::fail(plot_message_error("scatter3", "plotting context unavailable (GPU provider did not export a shared device)"));
}
#endif

}  // namespace marvex_runtime::builtins::plotting
