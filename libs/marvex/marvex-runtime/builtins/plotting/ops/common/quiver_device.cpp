// quiver on the device: six line vertices per arrow packed from the provider's X, Y, U and V buffers.
#include "marvex/marvex-runtime/builtins/plotting/ops/common/device_paths.hpp"

#ifdef MARVEX_GPU_EXPORT
#include <cmath>

#include "marvex/marvex-plot/gpu/packers.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/device_context.hpp"
#endif

namespace marvex_runtime::builtins::plotting {

#ifdef MARVEX_GPU_EXPORT
namespace ops_common::quiver_device {
namespace {

constexpr std::string_view kQuiver = "quiver";

// min(a, 0) and max(a, 0) with a NaN operand counting as 0.
float low0(float a) { return a < 0.0f ? a : 0.0f; }
float high0(float a) { return a > 0.0f ? a : 0.0f; }

}  // namespace
}  // namespace ops_common::quiver_device

// Builds a plot whose vertices live on the device. All checks on length, precision and layout come
// before packing, and each failure is returned as a quiver error without a partial plot.
qv::Result<marvex_plot::plots::QuiverPlot, RuntimeError> quiver_device_plot(const QuiverDeviceRequest& r) {
    using namespace ops_common::quiver_device;
    const std::string label = r.label.empty() ? "Data" : r.label;
    PlotDevice ctx = QV_TRY(plotting_device(kQuiver));
    // This order, X, Y, U, V, is the index order of all the arrays below, so in[2] is U and in[3]
    // is V.
    const GpuTensorHandle* handles[4] = {&r.x, &r.y, &r.u, &r.v};
    static constexpr std::string_view kNames[4] = {"X", "Y", "U", "V"};
    ExportedPlotBuffer in[4];
    for (int k = 0; k < 4; ++k) {
        auto e = export_gpu_buffer(*handles[k]);
        if (!e) return qv::fail(plot_message_error(kQuiver, "unable to export GPU " + std::string(kNames[k]) + " data"));
        in[k] = std::move(*e);
    }
    // U's length is the number of arrows; the other three are checked against it.
    const std::uint64_t n = in[2].len;
    if (in[3].len != n || in[3].f64 != in[2].f64)
        return qv::fail(plot_message_error(kQuiver, "U and V GPU inputs must match"));
    // X and Y are read in U's precision: another precision would give meaningless coordinates.
    if (in[0].f64 != in[2].f64 || in[1].f64 != in[2].f64)
        return qv::fail(plot_message_error(kQuiver, "X and Y GPU inputs must match the precision of U and V"));
    // Nothing to pack: the host path reports the empty field.
    if (n == 0) return qv::fail(plot_message_error(kQuiver, "X,Y,U,V must have same non-zero length"));
    const auto& s = r.u.shape;
    // The grid comes from U's shape. An empty shape counts as a column of n values, a single
    // dimension as one column, and a zero dimension is raised to 1.
    std::uint64_t rows = s.empty() ? std::max<std::uint64_t>(n, 1) : std::max<std::uint64_t>(s[0], 1);
    std::uint64_t cols = s.size() < 2 ? 1 : std::max<std::uint64_t>(s[1], 1);
    std::uint32_t mode = 0;
    // Mode 0 has one X and one Y per arrow, mode 1 has one X per column and one Y per row. For a
    // 2-by-3 U, X and Y of 6 values each give mode 0, and X of 3 with Y of 2 gives mode 1. A
    // single arrow fits both and takes mode 0.
    if (in[0].len == n && in[1].len == n) mode = 0;
    else if (in[0].len == cols && in[1].len == rows) mode = 1;
    else return qv::fail(plot_message_error(kQuiver, "GPU X/Y inputs must match U/V as full coordinates or meshgrid vectors"));
    float lo[4] = {0, 0, 0, 0}, hi[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k)
        if (auto b = export_plot_gpu_buffer(*handles[k], kQuiver)) {
            lo[k] = b->min;
            hi[k] = b->max;
        }
    const float sc = r.scale;
    // An arrow runs from X to X + U * scale, so the box must hold both ends; the clamping to 0
    // keeps the tails inside when all arrows point one way. With X in 0..10, U in -2..3 and scale
    // 0.5, it spans -1 to 11.5. It can be wider than the arrows, as the extremes may belong to
    // different ones.
    const marvex_plot::core::Bounds3 box{{lo[0] + low0(lo[2]) * sc, lo[1] + low0(lo[3]) * sc, 0.0f},
                                         {hi[0] + high0(hi[2]) * sc, hi[1] + high0(hi[3]) * sc, 0.0f}};
    // U's precision now stands for all four buffers, as the checks above made them equal.
    const bool f64 = in[2].f64;
    // Only the coordinates are wrapped this way; U and V go to the packer as exported.
    auto x = marvex_plot::gpu::axis_data_buffer(ctx.device, "quiver-x", in[0].buffer, f64);
    auto y = marvex_plot::gpu::axis_data_buffer(ctx.device, "quiver-y", in[1].buffer, f64);
    if (!x || !y)
        return qv::fail(plot_message_error(kQuiver, "failed to build GPU vertices: " + (x ? y.error() : x.error())));
    const marvex_plot::gpu::QuiverPackParams params{r.color, static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(rows),
                                                    static_cast<std::uint32_t>(cols), mode, r.scale, r.head_size};
    auto packed = marvex_plot::gpu::pack_quiver_vertices_gpu(ctx.device, ctx.queue, *x, *y, in[2].buffer, in[3].buffer,
                                                             f64, params);
    if (!packed) return qv::fail(plot_message_error(kQuiver, "failed to build GPU vertices: " + packed.error()));
    marvex_plot::plots::QuiverPlot plot;
    // The count is copied before the packed buffer is moved on the next line.
    plot.gpu_vertex_count = packed->vertex_count;
    plot.gpu_vertices = std::move(*packed);
    plot.color = r.color;
    plot.label = label;
    // No host coordinates are stored in this plot, so the box worked out above is supplied in both
    // fields.
    plot.gpu_bounds = box;
    plot.cached_bounds = box;
    plot.line_width = r.line_width;
    plot.scale = r.scale;
    plot.head_size = r.head_size;
    plot.dirty = false;
    return plot;
}
#else
// Build without device export: the signature is the same, so callers need no condition of their
// own, and each call fails with this message.
qv::Result<marvex_plot::plots::QuiverPlot, RuntimeError> quiver_device_plot(const QuiverDeviceRequest&) {
    return qv::fail(plot_message_error("quiver", "plotting context unavailable (GPU provider did not export a shared device)"));
}
#endif

}  // namespace marvex_runtime::builtins::plotting
