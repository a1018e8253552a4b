// contour, contour3 and contourf on the device: the segments and the filled bands computed by compute
// shaders from the provider's Z buffer, which never leaves the device.
#include "marvex/marvex-runtime/builtins/plotting/ops/common/contour_device.hpp"

#ifdef MARVEX_GPU_EXPORT
#include <cmath>

#include "marvex/marvex-plot/gpu/packers.hpp"
#include "marvex/marvex-plot/plots/contour.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/device_context.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/surface_device.hpp"

namespace marvex_runtime::builtins::plotting {

namespace ops_common::contour_device {
namespace {

namespace gpu = marvex_plot::gpu;

RuntimeError message(std::string_view builtin, const std::string& text) { return plot_message_error(builtin, text); }

// Z exported in the layout the shaders read: x fastest, nx x ny values.
qv::Result<ExportedPlotBuffer, RuntimeError> exported_z(const ContourArgs& args, const GpuTensorHandle& z) {
    // The length test alone cannot detect a transposed grid, since swapping rows and columns keeps
    // the product, so the flag is tested separately.
    auto e = export_gpu_buffer(z);
    if (!e) return qv::fail(message(args.builtin, "unable to export GPU Z data"));
    // A grid read transposed (meshgrid-style X and Y) or of another size is drawn from host data.
    if (args.transposed || e->len != args.x.size() * args.y.size())
        return qv::fail(message(args.builtin, "GPU Z data must hold one row per X value"));
    return std::move(*e);
}

// The axis values in Z's precision.
gpu::AxisData axis_values(const std::vector<double>& v, bool f64) {
    // The packers take one f64 flag for Z and axes together, so the axes must follow Z; for a
    // 32-bit Z they are rounded to float.
    if (f64) return v;
    return std::vector<float>(v.begin(), v.end());
}

// One packing run of contour lines over an exported Z whose value range is known.
struct LinePack {
    // The views and pointers here are borrowed. What they refer to, the exported Z above all, must
    // live until pack_lines returns.
    std::string_view builtin;
    gpu::AxisData x, y;
    // Number of axis values. They are carried separately because the packer needs the counts
    // beside the axis data.
    std::uint64_t x_len = 0, y_len = 0;
    std::pair<float, float> x_range, y_range, z_range;
    const ExportedPlotBuffer* z = nullptr;
    ColorMap colormap;
    const ContourLevelSpec* levels = nullptr;
    const ContourColorSpec* color = nullptr;
    // Height of the lines when level_z is false.
    float base_z = 0.0f;
    // Puts each line at its own level instead of base_z, and marks the plot as three-dimensional.
    bool level_z = false;
    // Tells the shader that Z has one row per Y value; false means one row per X value.
    bool z_rows_along_y = false;
};

// Shared final step of both line builders: resolves levels and colours on the host, uploads the
// axes, runs the shader and wraps the vertex buffer in a plot. Levels come from the same
// resolve_contour_levels as on the host path, so a specification gives the same heights on both.
qv::Result<marvex_plot::plots::ContourPlot, RuntimeError> pack_lines(PlotDevice& ctx, const LinePack& p) {
    const auto [zmin, zmax] = p.z_range;
    const std::vector<float> levels = QV_TRY(resolve_contour_levels(*p.levels, p.builtin, zmin, zmax));
    if (levels.empty()) return qv::fail(message(p.builtin, "no contour levels available"));
    const std::vector<Rgba> table = contour_color_table(*p.color, p.colormap);
    // Inside this lambda a failure is a plain string, unlike the RuntimeError of the enclosing
    // function. Running it in place lets QV_TRY leave early, and the prefix and builtin name are
    // added once below.
    auto packed = [&]() -> gpu::PackResult {
        gpu::ContourPackInput in;
        in.x = QV_TRY(gpu::axis_data_buffer(ctx.device, "contour-x-axis", p.x, p.z->f64));
        in.y = QV_TRY(gpu::axis_data_buffer(ctx.device, "contour-y-axis", p.y, p.z->f64));
        in.z = p.z->buffer;
        in.x_len = static_cast<std::uint32_t>(p.x_len), in.y_len = static_cast<std::uint32_t>(p.y_len);
        // Table and levels are locals of the enclosing function and so remain alive while the
        // packer reads them.
        in.color_table = table;
        in.levels = levels;
        in.min_z = zmin, in.max_z = zmax, in.base_z = p.base_z;
        in.level_z = p.level_z;
        in.z_rows_along_y = p.z_rows_along_y;
        return gpu::pack_contour_lines_gpu(ctx.device, ctx.queue, in, p.z->f64);
    }();
    if (!packed) return qv::fail(message(p.builtin, "failed to build GPU vertices: " + packed.error()));
    // With a common height the box is flat in z; with level_z it spans the data range, not just
    // the heights of the levels.
    const float z_lo = p.level_z ? zmin : p.base_z, z_hi = p.level_z ? zmax : p.base_z;
    marvex_plot::plots::ContourPlot plot;
    plot.label = "Contours";
    // The count has to be copied out before the next line moves the pack result away.
    plot.gpu_vertex_count = packed->vertex_count;
    plot.gpu_vertices = std::move(*packed);
    plot.bounds = marvex_plot::core::Bounds3{{p.x_range.first, p.y_range.first, z_lo},
                                             {p.x_range.second, p.y_range.second, z_hi}};
    plot.line_width = 1.0f;
    // Set only for automatic colours; a fixed or absent colour gives no range.
    plot.color_range = level_color_range(*p.color, levels);
    plot.force_3d = p.level_z;
    plot.visible = true;
    return plot;
}

}  // namespace
}  // namespace ops_common::contour_device

// Entry for lines whose axes are already host vectors in ContourArgs. The value range comes from
// export_plot_gpu_buffer, while exported_z supplies the buffer the shader reads and refuses
// layouts it cannot take.
qv::Result<marvex_plot::plots::ContourPlot, RuntimeError> build_contour_plot_gpu(const ContourArgs& args,
                                                                                const GpuTensorHandle& z,
                                                                                bool level_z) {
    using namespace ops_common::contour_device;
    const std::string_view name = args.builtin;
    PlotDevice ctx = QV_TRY(plotting_device(name));
    const PlotGpuBuffer range = QV_TRY(export_plot_gpu_buffer(z, name));
    const ExportedPlotBuffer zb = QV_TRY(exported_z(args, z));
    // z_rows_along_y keeps its default of false, which holds because exported_z has already
    // refused transposed grids.
    LinePack p{.builtin = name, .x = axis_values(args.x, zb.f64), .y = axis_values(args.y, zb.f64),
               .x_len = args.x.size(), .y_len = args.y.size(), .x_range = axis_value_range(args.x),
               .y_range = axis_value_range(args.y), .z_range = {range.min, range.max}, .z = &zb,
               .colormap = ColorMap(marvex_plot::core::ColorMapKind::Parula), .levels = &args.levels,
               .color = &args.color, .base_z = 0.0f, .level_z = level_z};
    return pack_lines(ctx, p);
}

// Entry for axes that may live on the host or the device. level_z stays false, so all lines lie at
// base_z.
qv::Result<marvex_plot::plots::ContourPlot, RuntimeError> build_contour_plot_gpu_axes(const ContourAxesRequest& r) {
    using namespace ops_common::contour_device;
    const std::string_view name = r.builtin;
    // The three ranges are found before a plotting device is requested, so a failure here ends the
    // call without touching one.
    const auto z_range = QV_TRY(gpu_data_range(*r.z, name));
    const auto x_range = QV_TRY(surface_axis_range(*r.x, name));
    const auto y_range = QV_TRY(surface_axis_range(*r.y, name));
    PlotDevice ctx = QV_TRY(plotting_device(name));
    auto zb = export_gpu_buffer(*r.z);
    if (!zb) return qv::fail(message(name, "unable to export GPU Z data"));
    const std::uint64_t nx = surface_axis_length(*r.x), ny = surface_axis_length(*r.y);
    // Only the number of values is compared; which way Z's rows run is taken from the request.
    if (zb->len != nx * ny) return qv::fail(message(name, "GPU Z data must hold one value per grid point"));
    LinePack p{.builtin = name,
               .x = QV_TRY(surface_axis_gpu_data(*r.x, "X", nx, zb->f64, name, "unable to export GPU X axis buffer")),
               .y = QV_TRY(surface_axis_gpu_data(*r.y, "Y", ny, zb->f64, name, "unable to export GPU Y axis buffer")),
               .x_len = nx, .y_len = ny, .x_range = x_range, .y_range = y_range, .z_range = z_range, .z = &*zb,
               .colormap = r.colormap, .levels = r.levels, .color = r.color, .base_z = r.base_z,
               .z_rows_along_y = r.z_rows_along_y};
    return pack_lines(ctx, p);
}

// Builds the filled bands on the device. Levels and colours come from the same helpers as in
// build_contour_fill_host, so both paths divide the range into the same bands.
qv::Result<marvex_plot::plots::ContourFillPlot, RuntimeError> pack_contour_fill_vertices_gpu(
    const ContourArgs& args, const GpuTensorHandle& z) {
    using namespace ops_common::contour_device;
    constexpr std::string_view kName = "contourf";
    PlotDevice ctx = QV_TRY(plotting_device(kName));
    const ExportedPlotBuffer zb = QV_TRY(exported_z(args, z));
    const PlotGpuBuffer range = QV_TRY(export_plot_gpu_buffer(z, kName));
    // Guarantees at least two levels, which the colour range below relies on when it reads the
    // first and the last.
    const std::vector<float> levels = QV_TRY(fill_contour_levels(kName, args.levels, range.min, range.max));
    const std::vector<Rgba> colors = contour_fill_color_table(levels.size());
    const auto [xmin, xmax] = axis_value_range(args.x);
    const auto [ymin, ymax] = axis_value_range(args.y);
    auto packed = [&]() -> gpu::PackResult {
        // A cell needs two values in each direction, so shorter axes are refused before axis
        // buffers are created.
        if (args.x.size() < 2 || args.y.size() < 2)
            return qv::fail(std::string("contourf: axis vectors must contain at least two elements"));
        const gpu::Buffer xb = QV_TRY(gpu::axis_data_buffer(ctx.device, "contourf-x-axis", axis_values(args.x, zb.f64), zb.f64));
        const gpu::Buffer yb = QV_TRY(gpu::axis_data_buffer(ctx.device, "contourf-y-axis", axis_values(args.y, zb.f64), zb.f64));
        // The colours and levels are passed from the locals above, which outlive the call.
        const marvex_plot::gpu::ContourFillPackInput in{xb, yb, zb.buffer, static_cast<std::uint32_t>(args.x.size()),
                                                        static_cast<std::uint32_t>(args.y.size()), colors, levels};
        return marvex_plot::gpu::pack_contour_fill_gpu(ctx.device, ctx.queue, in, zb.f64);
    }();
    if (!packed) return qv::fail(message(kName, "failed to build GPU vertices: " + packed.error()));
    marvex_plot::plots::ContourFillPlot plot;
    plot.gpu_vertex_count = packed->vertex_count;
    plot.gpu_vertices = std::move(*packed);
    // The bands lie in the plane z = 0, so the box has no height.
    plot.bounds = marvex_plot::core::Bounds3{{xmin, ymin, 0}, {xmax, ymax, 0}};
    plot.color_range = std::pair<double, double>{levels.front(), levels.back()};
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

qv::Result<marvex_plot::plots::ContourPlot, RuntimeError> build_contour_plot_gpu_axes(const ContourAxesRequest& r) {
    return qv::fail(plot_message_error(r.builtin, "plotting context unavailable (GPU provider did not export a shared device)"));
}

// No ContourArgs are read here, so the builtin name is written out, as in the device version.
qv::Result<marvex_plot::plots::ContourFillPlot, RuntimeError> pack_contour_fill_vertices_gpu(const ContourArgs&,
                                                                                            const GpuTensorHandle&) {
    return qv::fail(plot_message_error("contourf", "plotting context unavailable (GPU provider did not export a shared device)"));
}

}  // namespace marvex_runtime::builtins::plotting
#endif
