// scatter and scatter3 on the device: markers packed from the provider's coordinate buffers, thinned
// by a level-of-detail stride for large clouds.
#include <cmath>

#include "marvex/marvex-runtime/builtins/plotting/ops/common/device_paths.hpp"

#ifdef MARVEX_GPU_EXPORT
#include "marvex/marvex-plot/gpu/packers.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/device_context.hpp"
#endif

namespace marvex_runtime::builtins::plotting {

// Takes the length of the box diagonal as the cloud's size. A NaN length has to be caught first,
// because std::max would hand the NaN back, and short diagonals are raised to 1. A box of 3 by 4
// by 0 gives 5, and a single point gives 1. An infinite length passes through and is dealt with in
// scatter3_lod_stride.
float scatter3_bounds_extent(const marvex_plot::core::Bounds3& box) {
    const float dx = box.max[0] - box.min[0], dy = box.max[1] - box.min[1], dz = box.max[2] - box.min[2];
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (std::isnan(length)) return 1.0f;
    return std::max(length, 1.0f);
}

// Picks how many input points stand behind one drawn point, from the count and the size of the
// cloud. The wider the cloud, the smaller the target and the larger the stride. An extent that is
// zero, negative or not finite leaves the target at 250,000.
std::uint32_t scatter3_lod_stride(std::uint32_t n, float extent) {
    std::uint64_t target = 250000;
    if (extent > 0.0f && std::isfinite(extent)) {
        // An extent of 250 gives scale 1 and keeps the 250,000 target, and 500 halves it to
        // 125,000. The clamp holds the target between 62,500 (extent 1000 and above) and 1,000,000
        // (extent 62.5 and below).
        const float scale = std::min(std::max(250.0f / extent, 0.25f), 4.0f);
        const double c = static_cast<double>(scale) * 250000.0;
        if (c <= -1.0 || c >= 4294967296.0) target = 250000;
        else target = std::max<std::uint64_t>(static_cast<std::uint64_t>(c), 16384);
    }
    if (n <= target) return 1;
    // Rounds up, so that one point per stride never exceeds the target: 300,000 points at a target
    // of 125,000 give stride 3, hence 100,000 points. The 64-bit target widens the sum, so a count
    // near 2^32 does not wrap.
    return static_cast<std::uint32_t>((n + target - 1) / target);
}

// The 2-D stride depends on the count alone, not on the extent. It is the same rounded-up
// division: 250,000 points give 1, 250,001 give 2 and 1,000,000 give 4.
std::uint32_t scatter_lod_stride(std::uint64_t n) {
    constexpr std::uint64_t kTarget = 250000;
    return n <= kTarget ? 1 : static_cast<std::uint32_t>((n + kTarget - 1) / kTarget);
}

#ifdef MARVEX_GPU_EXPORT
namespace ops_common::scatter_device {
namespace {

using marvex_plot::gpu::ScatterPackStyle;

constexpr std::string_view kScatter3 = "scatter3";

// Per-point sizes and colours for the packer: device arrays as they are (single precision, one
// size or colour per point), host lists uploaded by the packer.
qv::Status<RuntimeError> resolve_sizes(std::string_view builtin, const MarkerAppearance& a, std::uint64_t n,
                                       ScatterPackStyle& style) {
    auto fail_with = [&](const std::string& text) { return qv::fail(plot_message_error(builtin, text)); };
    // A device array wins over a host list when both are set. With neither, or with an empty host
    // list, style.sizes stays unset and the style carries just the uniform marker size.
    if (a.device_sizes) {
        auto e = export_gpu_buffer(*a.device_sizes);
        if (!e) return fail_with("unable to export GPU marker sizes");
        // The length is compared with the full point count, before any thinning, so callers pass n
        // and not n divided by the stride.
        if (e->len != n)
            return fail_with("marker size array must have " + std::to_string(n) + " elements (got " +
                             std::to_string(e->len) + ")");
        if (e->f64) return fail_with("GPU marker sizes must be single-precision (cast before plotting)");
        style.sizes = e->buffer;
    } else if (a.sizes && !a.sizes->empty()) {
        style.sizes = *a.sizes;
    }
    return {};
}

// Works like resolve_sizes, with device colours first and the host list second, but a device array
// holds several numbers per point and its layout has to be passed along.
qv::Status<RuntimeError> resolve_colors(std::string_view builtin, const MarkerAppearance& a, std::uint64_t n,
                                        ScatterPackStyle& style) {
    auto fail_with = [&](const std::string& text) { return qv::fail(plot_message_error(builtin, text)); };
    if (a.device_colors) {
        // Components per point: 1000 points need 3000 elements without alpha and 4000 with it. The
        // count n is 64-bit here, so n * k cannot wrap for the point counts export_axes lets
        // through.
        const std::uint32_t k = a.device_colors_alpha ? 4 : 3;
        auto e = export_gpu_buffer(*a.device_colors);
        if (!e) return fail_with("unable to export GPU color data");
        if (e->len != n * k)
            return fail_with("color array must contain " + std::to_string(n * k) + " elements (got " +
                             std::to_string(e->len) + ")");
        if (e->f64) return fail_with("GPU color arrays must be single-precision (cast before plotting)");
        style.colors = marvex_plot::gpu::DeviceColors{e->buffer, k};
    } else if (a.colors) {
        // The presence of the list decides here, even if it is empty, which agrees with how both
        // plot builders set gpu_point_colors.
        style.colors = *a.colors;
    }
    return {};
}

// The coordinate buffers of one point set: all exported, of one non-zero length below 2^32 and of one
// precision; with their box from the provider's reductions.
struct ExportedAxes {
    // In the order of the handles given: X, Y and, for scatter3, Z.
    std::vector<ExportedPlotBuffer> axes;
    marvex_plot::core::Bounds3 box;
    std::uint64_t n = 0;
    bool f64 = false;
};

// Exports every handle first, then checks the buffers against the first one, and asks for the data
// ranges last, so no reduction runs on input that is refused. It needs between one and three
// handles, since the first buffer is read unconditionally and there are three axis names. The two
// texts let each builtin word its own length and precision errors.
qv::Result<ExportedAxes, RuntimeError> export_axes(std::string_view builtin,
                                                   std::initializer_list<const GpuTensorHandle*> handles,
                                                   std::string_view lengths_text, std::string_view precision_text) {
    static constexpr std::string_view kAxis[3] = {"X", "Y", "Z"};
    ExportedAxes out;
    std::size_t k = 0;
    for (const GpuTensorHandle* h : handles) {
        auto e = export_gpu_buffer(*h);
        if (!e) return qv::fail(plot_message_error(builtin, "unable to export GPU " + std::string(kAxis[k]) + " data"));
        out.axes.push_back(std::move(*e));
        ++k;
    }
    out.n = out.axes[0].len;
    out.f64 = out.axes[0].f64;
    // Looks at the first axis only. If another axis is the empty one, the length comparison below
    // reports it.
    if (out.n == 0) return qv::fail(plot_message_error(builtin, "empty input tensor"));
    for (const auto& a : out.axes)
        if (a.len != out.n) return qv::fail(plot_message_error(builtin, lengths_text));
    for (const auto& a : out.axes)
        if (a.f64 != out.f64) return qv::fail(plot_message_error(builtin, precision_text));
    // Both callers narrow n to 32 bits afterwards. This limit, 2^32 - 1 points, is what keeps that
    // cast from losing anything.
    if (out.n > 0xffffffffull) return qv::fail(plot_message_error(builtin, "point count exceeds supported range"));
    k = 0;
    for (const GpuTensorHandle* h : handles) {
        const auto [lo, hi] = QV_TRY(gpu_data_range(*h, builtin));
        out.box.min[k] = lo;
        out.box.max[k] = hi;
        ++k;
    }
    // k still holds the number of handles, so for scatter this sets the z range to 0..0, while for
    // scatter3 the loop does nothing.
    for (; k < 3; ++k) out.box.min[k] = out.box.max[k] = 0.0f;
    return out;
}

}  // namespace
}  // namespace ops_common::scatter_device

// Builds the plot without bringing coordinates to the host: get the device, export and check the
// axes, derive the stride from their box, then pack. Each step returns its error at once, so no
// partly filled plot gets out.
qv::Result<marvex_plot::plots::Scatter3Plot, RuntimeError> scatter3_device_plot(const GpuTensorHandle& x,
                                                                                const GpuTensorHandle& y,
                                                                                const GpuTensorHandle& z,
                                                                                const MarkerAppearance& a) {
    using namespace ops_common::scatter_device;
    PlotDevice ctx = QV_TRY(plotting_device(kScatter3));
    const ExportedAxes in =
        QV_TRY(export_axes(kScatter3, {&x, &y, &z}, "X, Y, and Z inputs must have identical lengths",
                           "gpuArray inputs must have matching precision"));
    const auto n = static_cast<std::uint32_t>(in.n);
    const std::uint32_t stride = scatter3_lod_stride(n, scatter3_bounds_extent(in.box));
    // The two empty slots are sizes and colours, filled by the resolve calls below. They must run
    // before the packer reads the style.
    ScatterPackStyle style{a.face, {}, {}, a.marker_size, stride};
    QV_TRY(resolve_sizes(kScatter3, a, n, style));
    QV_TRY(resolve_colors(kScatter3, a, n, style));
    auto packed = marvex_plot::gpu::pack_scatter3_vertices_gpu(ctx.device, ctx.queue, in.axes[0].buffer,
                                                               in.axes[1].buffer, in.axes[2].buffer, n, in.f64, style);
    if (!packed) return qv::fail(plot_message_error(kScatter3, "failed to build GPU vertices: " + packed.error()));
    marvex_plot::plots::PointStyle point_style;
    point_style.face_color = a.face;
    point_style.edge_color = a.edge;
    // A negative line width becomes 0, that is, no edge width.
    point_style.edge_width = std::max(a.line_width, 0.0f);
    point_style.uniform_face = a.filled;
    point_style.edge_follows_points = a.edge_flat;
    point_style.gpu_point_colors = (a.device_colors || a.colors) ? 1 : 0;
    point_style.marker_shape = a.shape;
    // Read before the move below. Arguments have no fixed evaluation order, so reading the count
    // inside the call could touch a moved-from object.
    const std::uint64_t count = packed->vertex_count;
    auto plot = marvex_plot::plots::Scatter3Plot::create(std::move(*packed), count, point_style, a.marker_size, in.box);
    plot.label = a.label;
    return plot;
}

// Follows the same steps as scatter3_device_plot with two axes, but fills the record field by
// field and takes its stride from the count alone.
qv::Result<marvex_plot::plots::ScatterPlot, RuntimeError> scatter_device_plot(const GpuTensorHandle& x,
                                                                              const GpuTensorHandle& y,
                                                                              const MarkerAppearance& a) {
    using namespace ops_common::scatter_device;
    constexpr std::string_view kScatter = "scatter";
    PlotDevice ctx = QV_TRY(plotting_device(kScatter));
    const ExportedAxes in = QV_TRY(export_axes(kScatter, {&x, &y}, "X and Y inputs must have identical lengths",
                                               "X and Y gpuArrays must have matching precision"));
    const auto n = static_cast<std::uint32_t>(in.n);
    const std::uint32_t stride = scatter_lod_stride(n);
    // The host draws markers of at least one pixel.
    ScatterPackStyle style{a.face, {}, {}, std::max(a.marker_size, 1.0f), stride};
    QV_TRY(resolve_sizes(kScatter, a, n, style));
    QV_TRY(resolve_colors(kScatter, a, n, style));
    auto packed = marvex_plot::gpu::pack_scatter2_vertices_gpu(ctx.device, ctx.queue, in.axes[0].buffer,
                                                               in.axes[1].buffer, n, in.f64, style);
    if (!packed) return qv::fail(plot_message_error(kScatter, "failed to build GPU vertices: " + packed.error()));
    marvex_plot::plots::ScatterPlot plot;
    // Must come before the next line, which moves the packed buffer away.
    plot.gpu_vertex_count = packed->vertex_count;
    plot.gpu_vertices = std::move(*packed);
    // No host coordinates are stored in this record, so its box comes from the device reductions.
    // It covers all the input points, including those the stride skips.
    plot.cached_bounds = in.box;
    plot.face_color = a.face;
    plot.edge_color = a.edge;
    plot.edge_width = a.line_width;
    plot.point_size = a.marker_size;
    plot.uniform_face = a.filled;
    plot.edge_follows_points = a.edge_flat;
    plot.marker_shape = a.shape;
    // The packed vertices carry the per-point colours, from the device or from the host.
    plot.gpu_point_colors = (a.device_colors || a.colors) ? 1 : 0;
    plot.label = a.label;
    plot.color_limits = a.color_limits;
    // These values belong to the input points one by one. With a stride above 1 the vertices no
    // longer match them, so 1,000,000 points (stride 4) carry colour limits but no values.
    if (stride == 1) plot.color_values = a.color_values;
    // Set last, once vertices and bounds are both in place.
    plot.dirty = false;
    return plot;
}
#else
// Built when GPU export is not compiled in. The signature is the same, so callers need no
// conditional code and get an ordinary error to handle.
qv::Result<marvex_plot::plots::Scatter3Plot, RuntimeError> scatter3_device_plot(const GpuTensorHandle&,
                                                                                const GpuTensorHandle&,
                                                                                const GpuTensorHandle&,
                                                                                const MarkerAppearance&) {
    return qv::fail(plot_message_error("scatter3", "plotting context unavailable (GPU provider did not export a shared device)"));
}
qv::Result<marvex_plot::plots::ScatterPlot, RuntimeError> scatter_device_plot(const GpuTensorHandle&,
                                                                              const GpuTensorHandle&,
                                                                              const MarkerAppearance&) {
    return qv::fail(
        plot_message_error("scatter", "plotting context unavailable (GPU provider did not export a shared device)"));
}
#endif

}  // namespace marvex_runtime::builtins::plotting
