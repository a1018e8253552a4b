// contour, contour3 and contourf on the device: the segments and the filled bands computed by compute
// shaders from the provider's Z buffer, which never leaves the device.
#include "marvex/marvex-runtime/builtins/plotting/ops/common/contour_device.hpp"

#ifdef MARVEX_GPU_EXPORT
#include <cmath>

#include "marvex/marvex-plot/gpu/packers.hpp"
#include "marvex/marvex-plot/plots/contour.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/device_context.hpp"

namespace marvex_runtime::builtins::plotting {

namespace ops_common::contour_device {
namespace {

RuntimeError message(std::string_view builtin, const std::string& text) { return plot_message_error(builtin, text); }

// Z exported in the layout the shaders read: x fastest, nx x ny values.
qv::Result<ExportedPlotBuffer, RuntimeError> exported_z(const ContourArgs& args, const GpuTensorHandle& z) {
    auto e = export_gpu_buffer(z);
    if (!e) return qv::fail(message(args.builtin, "unable to export GPU Z data"));
    // A grid read transposed (meshgrid-style X and Y) or of another size is drawn from host data.
    if (args.transposed || e->len != args.x.size() * args.y.size())
        return qv::fail(message(args.builtin, "GPU Z data must hold one row per X value"));
    return std::move(*e);
}

// The axis values in Z's precision.
marvex_plot::gpu::AxisData axis_values(const std::vector<double>& v, bool f64) {
    if (f64) return v;
    return std::vector<float>(v.begin(), v.end());
}

qv::Result<std::pair<marvex_plot::gpu::Buffer, marvex_plot::gpu::Buffer>, std::string> axes(
    PlotDevice& ctx, const ContourArgs& args, std::string_view prefix, bool f64) {
    auto x = QV_TRY(marvex_plot::gpu::axis_data_buffer(ctx.device, std::string(prefix) + "-x-axis",
                                                       axis_values(args.x, f64), f64));
    auto y = QV_TRY(marvex_plot::gpu::axis_data_buffer(ctx.device, std::string(prefix) + "-y-axis",
                                                       axis_values(args.y, f64), f64));
    return std::pair{std::move(x), std::move(y)};
}

}  // namespace
}  // namespace ops_common::contour_device

qv::Result<marvex_plot::plots::ContourPlot, RuntimeError> build_contour_plot_gpu(const ContourArgs& args,
                                                                                const GpuTensorHandle& z,
                                                                                bool level_z) {
    using namespace ops_common::contour_device;
    const std::string_view name = args.builtin;
    PlotDevice ctx = QV_TRY(plotting_device(name));
    const PlotGpuBuffer range = QV_TRY(export_plot_gpu_buffer(z, name));
    const auto [xmin, xmax] = axis_value_range(args.x);
    const auto [ymin, ymax] = axis_value_range(args.y);
    const ExportedPlotBuffer zb = QV_TRY(exported_z(args, z));
    const std::vector<float> levels = QV_TRY(resolve_contour_levels(args.levels, name, range.min, range.max));
    if (levels.empty()) return qv::fail(message(name, "no contour levels available"));
    const std::vector<Rgba> table = contour_color_table(args.color, ColorMap(marvex_plot::core::ColorMapKind::Parula));
    const float z_lo = level_z ? range.min : 0.0f, z_hi = level_z ? range.max : 0.0f;
    auto packed = [&]() -> marvex_plot::gpu::PackResult {
        auto [xb, yb] = QV_TRY(axes(ctx, args, "contour", zb.f64));
        const marvex_plot::gpu::ContourPackInput in{xb,     yb,        zb.buffer, static_cast<std::uint32_t>(args.x.size()),
                                                    static_cast<std::uint32_t>(args.y.size()),
                                                    table,  levels,    range.min, range.max,
                                                    0.0f,   level_z};
        return marvex_plot::gpu::pack_contour_lines_gpu(ctx.device, ctx.queue, in, zb.f64);
    }();
    if (!packed) return qv::fail(message(name, "failed to build GPU vertices: " + packed.error()));
    marvex_plot::plots::ContourPlot plot;
    plot.label = "Contours";
    plot.gpu_vertex_count = packed->vertex_count;
    plot.gpu_vertices = std::move(*packed);
    plot.bounds = marvex_plot::core::Bounds3{{xmin, ymin, z_lo}, {xmax, ymax, z_hi}};
    plot.line_width = 1.0f;
    plot.force_3d = level_z;
    plot.visible = true;
    return plot;
}

qv::Result<marvex_plot::plots::ContourFillPlot, RuntimeError> pack_contour_fill_vertices_gpu(
    const ContourArgs& args, const GpuTensorHandle& z) {
    using namespace ops_common::contour_device;
    constexpr std::string_view kName = "contourf";
    PlotDevice ctx = QV_TRY(plotting_device(kName));
    const ExportedPlotBuffer zb = QV_TRY(exported_z(args, z));
    const PlotGpuBuffer range = QV_TRY(export_plot_gpu_buffer(z, kName));
    const std::vector<float> levels = QV_TRY(fill_contour_levels(kName, args.levels, range.min, range.max));
    const std::vector<Rgba> colors = contour_fill_color_table(levels.size());
    const auto [xmin, xmax] = axis_value_range(args.x);
    const auto [ymin, ymax] = axis_value_range(args.y);
    auto packed = [&]() -> marvex_plot::gpu::PackResult {
        if (args.x.size() < 2 || args.y.size() < 2)
            return qv::fail(std::string("contourf: axis vectors must contain at least two elements"));
        auto [xb, yb] = QV_TRY(axes(ctx, args, "contourf", zb.f64));
        const marvex_plot::gpu::ContourFillPackInput in{xb, yb, zb.buffer, static_cast<std::uint32_t>(args.x.size()),
                                                        static_cast<std::uint32_t>(args.y.size()), colors, levels};
        return marvex_plot::gpu::pack_contour_fill_gpu(ctx.device, ctx.queue, in, zb.f64);
    }();
    if (!packed) return qv::fail(message(kName, "failed to build GPU vertices: " + packed.error()));
    marvex_plot::plots::ContourFillPlot plot;
    plot.gpu_vertex_count = packed->vertex_count;
    plot.gpu_vertices = std::move(*packed);
    plot.bounds = marvex_plot::core::Bounds3{{xmin, ymin, 0}, {xmax, ymax, 0}};
    plot.visible = true;
    plot.label = "Filled Contours";
    return plot;
}

}  // namespace marvex_runtime::builtins::plotting
#else
namespace marvex_runtime::builtins::plotting {

qv::Result<marvex_plot::plots::ContourPlot, RuntimeError> build_contour_plot_gpu(const ContourArgs& args,
                                                                                const GpuTensorHandle&, bool) {
    return qv::fail(plot_message_error(args.builtin, "plotting context unavailable (GPU provider did not export a shared device)"));
}

qv::Result<marvex_plot::plots::ContourFillPlot, RuntimeError> pack_contour_fill_vertices_gpu(const ContourArgs&,
                                                                                            const GpuTensorHandle&) {
    return qv::fail(plot_message_error("contourf", "plotting context unavailable (GPU provider did not export a shared device)"));
}

}  // namespace marvex_runtime::builtins::plotting
#endif
