/*
 * Draws a surface together with contour lines lying at its lowest height, for two builtins that
 * differ only in a constant table of settings. The arguments are parsed once into Z, two axes and
 * a style; the surface is built first, on the device if possible and otherwise from host data, and
 * the contour follows because it needs the finished surface's lower bound. A host copy of Z, once
 * read, is shared between the two steps so that it is not fetched twice. Both elements then go
 * into one placement, which yields a single handle.
 */
#include "marvex/marvex-runtime/builtins/plotting/ops/common/surface_composite.hpp"

#include <string>

#include "common/logging/log.hpp"
#include "marvex/marvex-plot/plots/contour.hpp"
#include "marvex/marvex-plot/plots/surface.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/chart_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/contour_device.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/contour_engine.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/surface_inputs.hpp"

namespace marvex_runtime::builtins::plotting {

namespace {

using marvex_plot::core::ColorMapKind;
using marvex_plot::plots::ContourPlot;
using marvex_plot::plots::SurfacePlot;

// What tells meshc and surfc apart.
struct CompositeBuiltin {
    // Used in messages, in the log target and as the builtin name passed to the shared helpers.
    std::string_view name;
    std::string_view invalid_row, invalid_id, internal_row, internal_id;
    std::string_view title;
    // Gives the style that the user's options are parsed on top of.
    SurfaceStyle (*defaults)();
    // Builds the surface from host axes and grid, taking all three by value so the caller can move
    // them in.
    qv::Result<SurfacePlot, RuntimeError> (*construct)(std::vector<double>, std::vector<double>,
                                                        std::vector<std::vector<double>>);
    bool wireframe;  // set on a device-built surface
    // Like the wireframe flag, colormap and shading are applied here only to a device-built
    // surface. On the host road the result of construct is used as it comes.
    ColorMapKind colormap;
    ShadingMode shading;
};

void composite_warn(std::string_view builtin, const std::string& text) {
    qv::log::warn("marvex_runtime::builtins::plotting::" + std::string(builtin), "{}", text);
}

// The device surface, when Z is a device array and the device build works.
std::optional<SurfacePlot> device_surface(const CompositeBuiltin& b, const GpuTensorHandle& z, const SurfaceAxis& x,
                                          const SurfaceAxis& y, const SurfaceStyle& style) {
    // The device builder needs the Z range as an input, so it is fetched first. A failure here or
    // in the build is logged as a warning and gives an empty result, which sends
    // composite_elements to the host road.
    auto bounds = gpu_data_range(z, b.name);
    if (!bounds) {
        composite_warn(b.name, std::string(b.name) + " GPU bounds unavailable: " + bounds.error().message);
        return std::nullopt;
    }
    auto built = build_gpu_surface({.builtin = b.name, .x = &x, .y = &y, .z = &z, .z_bounds = *bounds,
                                    .colormap = style.colormap, .alpha = style.alpha, .flatten_z = style.flatten_z});
    if (!built) {
        composite_warn(b.name, std::string(b.name) + " surface GPU path unavailable: " + built.error().message);
        return std::nullopt;
    }
    // These presets go on before composite_elements calls apply_surface_style, so the parsed style
    // has the last word on whatever it sets.
    built->with_colormap(ColorMap(b.colormap));
    if (b.wireframe) built->with_wireframe();
    built->with_shading(static_cast<std::uint8_t>(b.shading));
    return std::move(*built);
}

// Borrows everything by pointer, so the axes, Z and the host copy must outlive the call. They are
// locals of composite_elements, which waits for the result.
struct OverlayRequest {
    std::string_view builtin;
    const SurfaceAxis* x = nullptr;  // one per column of Z
    const SurfaceAxis* y = nullptr;  // one per row of Z
    const PlotInput* z = nullptr;
    std::optional<Tensor>* host_z = nullptr;  // Z on the host once read there
    std::uint64_t rows = 0, cols = 0;
    ColorMap colormap;
    float base_z = 0.0f;
};

// Ten levels over the grid's finite range, coloured from the surface's colormap, every line at
// the base height: on the device while Z is there (over the axes as given, then over host axes),
// else from the host grid. Device failures here are not logged.
qv::Result<ContourPlot, RuntimeError> build_contour_overlay(const OverlayRequest& r) {
    const ContourLevelSpec levels{ContourLevelSpec::Count{10}};
    const ContourColorSpec color{ContourColorSpec::Auto{}};
    // Null when Z is a host tensor, which rules out both device attempts below.
    const auto* device = std::get_if<GpuTensorHandle>(r.z);
    ContourAxesRequest gpu{.builtin = r.builtin, .x = r.x, .y = r.y, .z = device, .colormap = r.colormap,
                           .base_z = r.base_z, .levels = &levels, .color = &color, .z_rows_along_y = true};
    if (device)
        if (auto c = build_contour_plot_gpu_axes(gpu)) return std::move(*c);
    auto [xs, ys] = QV_TRY(surface_axes_to_host(*r.x, *r.y, r.builtin));
    // If both axes were on the host already, a second device attempt would repeat the first with
    // the same data, so it is skipped.
    const bool axes_were_host = std::holds_alternative<std::vector<double>>(*r.x) &&
                                std::holds_alternative<std::vector<double>>(*r.y);
    if (device && !axes_were_host) {
        // Copies, because xs and ys are still needed by the host road if this attempt fails too.
        // The request points at these two locals, so it must not be used after this block.
        const SurfaceAxis hx(xs), hy(ys);
        gpu.x = &hx, gpu.y = &hy;
        if (auto c = build_contour_plot_gpu_axes(gpu)) return std::move(*c);
    }
    // Filled already if the surface was built on the host, in which case its dimensions were
    // checked there. Otherwise Z is read now and checked against the expected size before its raw
    // data pointer is used.
    if (!*r.host_z) {
        *r.host_z = device ? QV_TRY(plot_input_tensor(*device, r.builtin)) : std::get<Tensor>(*r.z);
        (void)QV_TRY(check_grid_dimensions(**r.host_z, r.rows, r.cols, r.builtin));
    }
    // Describes Z in column-major order: neighbours along x are one column, that is rows elements,
    // apart, and neighbours along y are adjacent. With 3 rows, zero-based row 1 of column 2 is
    // element 2 * 3 + 1 = 7.
    const ContourGrid grid{(*r.host_z)->data.data(), r.cols, r.rows, r.rows, 1};
    return build_contour_plot_host({.builtin = r.builtin, .x = xs, .y = ys, .grid = grid, .colormap = r.colormap,
                                    .base_z = r.base_z, .levels = &levels, .color = &color, .level_z = false});
}

// Keeps the pair together, so that a failure in either leaves nothing to place.
struct CompositeElements {
    SurfacePlot surface;
    ContourPlot contour;
};

// Parses the arguments in order, each step using the one before: the size of Z must be known
// before the axes can be resolved against it. It then builds the surface and the contour. Any
// error ends the call, except for device failures, which have a host road to fall back on.
qv::Result<CompositeElements, RuntimeError> composite_elements(const CompositeBuiltin& b, BuiltinArgs args) {
    SurfaceArgs split = QV_TRY(split_surface_args(std::move(args), b.name));
    const PlotInput z = QV_TRY(surface_z_input(std::move(split.z), b.name));
    const auto [rows, cols] = QV_TRY(surface_z_size(z, b.name));
    const auto [x_axis, y_axis] = QV_TRY(resolve_surface_axes(split.x, split.y, b.name, rows, cols));
    const SurfaceStyle style = QV_TRY(parse_surface_style(split.tail, b.name, b.defaults()));

    const auto* device = std::get_if<GpuTensorHandle>(&z);
    std::optional<SurfacePlot> surface;
    std::optional<Tensor> host_z;
    if (device) surface = device_surface(b, *device, x_axis, y_axis, style);
    if (!surface) {
        auto [xs, ys] = QV_TRY(surface_axes_to_host(x_axis, y_axis, b.name));
        // Kept outside the block, because the contour step reuses this copy if its own device
        // attempts fail.
        host_z = device ? QV_TRY(plot_input_tensor(*device, b.name)) : std::get<Tensor>(z);
        auto grid = QV_TRY(check_grid_dimensions(*host_z, rows, cols, b.name));
        surface = QV_TRY(b.construct(std::move(xs), std::move(ys), std::move(grid)));
    }
    // Runs for both roads, so device-built and host-built surfaces get the same user options.
    apply_surface_style(style, *surface);
    // Read after the style is applied, so the contour lies at the lower z bound of the surface as
    // it will be placed.
    const float base_z = surface->bounds().min[2];
    ContourPlot contour = QV_TRY(build_contour_overlay({.builtin = b.name, .x = &x_axis, .y = &y_axis, .z = &z,
                                                        .host_z = &host_z, .rows = rows, .cols = cols,
                                                        .colormap = style.colormap, .base_z = base_z}));
    return CompositeElements{std::move(*surface), std::move(contour)};
}

// Shared body of both builtins. Errors while building the elements get the invalid-argument row of
// the table, and errors while placing them get the internal row.
qv::Result<double, RuntimeError> composite_body(const CompositeBuiltin& b, BuiltinArgs args) {
    auto elements = composite_elements(b, std::move(args));
    if (!elements)
        return qv::fail(map_plot_error(std::move(elements).error(), b.name, b.invalid_row, b.invalid_id));
    // Both elements share one placement of kind Surface, with the surface added first and the
    // contour second.
    PlotPlacement placement{.builtin = b.name, .kind = PlotObjectKind::Surface};
    placement.defaults =
        AxesDefaults{.title = std::string(b.title), .x_label = "X", .y_label = "Y", .grid = true, .axis_equal = false};
    placement.elements.emplace_back(std::move(elements->surface));
    placement.elements.emplace_back(std::move(elements->contour));
    auto handle = finish_plot(place_plot(std::move(placement)));
    if (!handle) return qv::fail(map_plot_error(std::move(handle).error(), b.name, b.internal_row, b.internal_id));
    return *handle;
}

// A wireframe mesh with the Turbo colormap and faceted shading, built on the host by
// build_mesh_surface.
constexpr CompositeBuiltin kMeshc{
    .name = "meshc", .invalid_row = "meshc: invalid argument", .invalid_id = "Marvex:meshc:InvalidArgument",
    .internal_row = "meshc: internal operation failed", .internal_id = "Marvex:meshc:Internal",
    .title = "Mesh with Contours", .defaults = mesh_style_defaults, .construct = build_mesh_surface,
    .wireframe = true, .colormap = ColorMapKind::Turbo, .shading = ShadingMode::Faceted};
// A filled surface with the Parula colormap and interpolated shading. A further composite builtin
// would need one more table like this and a one-line body.
constexpr CompositeBuiltin kSurfc{
    .name = "surfc", .invalid_row = "surfc: invalid argument", .invalid_id = "Marvex:surfc:InvalidArgument",
    .internal_row = "surfc: internal operation failed", .internal_id = "Marvex:surfc:Internal",
    .title = "Surface with Contours", .defaults = surf_style_defaults, .construct = build_surface_plot,
    .wireframe = false, .colormap = ColorMapKind::Parula, .shading = ShadingMode::Interp};

}  // namespace

qv::Result<double, RuntimeError> meshc_body(BuiltinArgs args) { return composite_body(kMeshc, std::move(args)); }
qv::Result<double, RuntimeError> surfc_body(BuiltinArgs args) { return composite_body(kSurfc, std::move(args)); }

}  // namespace marvex_runtime::builtins::plotting
