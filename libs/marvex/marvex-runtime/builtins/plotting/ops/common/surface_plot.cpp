// mesh and surf: the surface recipe (inputs, style, device or host construction, placement)
// with each builtin's constructor, fixed settings, axes settings and error rows.
#include <cmath>
#include <limits>

#include "common/logging/log.hpp"
#include "marvex/marvex-plot/plots/surface.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/surface_inputs.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/surface_plot.hpp"

namespace marvex_runtime::builtins::plotting {

namespace {

using marvex_plot::core::ColorMapKind;
using marvex_plot::plots::SurfacePlot;

// What tells mesh and surf apart.
struct SurfaceBuiltin {
    // Used as the message prefix, the last part of the log target and the builtin name handed to
    // the placement.
    std::string_view name;
    // The invalid pair is applied to failures raised while the surface is being built from the
    // arguments, the internal pair to failures of placing it in the axes.
    std::string_view invalid_row, invalid_id, internal_row, internal_id;
    std::string_view title;
    // A function rather than a stored style, so each call of the builtin starts from a fresh set
    // of defaults that the options then change.
    SurfaceStyle (*defaults)();
    // Reached on the host path only; a surface built on the device never passes through it.
    qv::Result<SurfacePlot, RuntimeError> (*construct)(std::vector<double>, std::vector<double>,
                                                        std::vector<std::vector<double>>);
    void (*fixed)(SurfacePlot&);  // settings for either construction path, before the options
};

// Tests for empty axes before calling create, so an empty X or Y is reported with this text
// whatever create itself checks. Errors from create are plain text and get the builtin's prefix
// here.
qv::Result<SurfacePlot, RuntimeError> host_surface_record(std::string_view builtin, std::vector<double> x,
                                                   std::vector<double> y, std::vector<std::vector<double>> grid) {
    if (x.empty() || y.empty()) return qv::fail(plot_message_error(builtin, "axis vectors must be non-empty"));
    auto s = SurfacePlot::create(std::move(x), std::move(y), std::move(grid));
    if (!s) return qv::fail(plot_message_error(builtin, s.error()));
    return std::move(*s);
}

// The level is tested first, so the target string is not built when warnings are off.
void surface_warn(std::string_view builtin, const std::string& text) {
    if (!qv::log::enabled(qv::log::Level::warn)) return;
    qv::log::write(qv::log::Level::warn, "marvex_runtime::builtins::plotting::" + std::string(builtin), text);
}

}  // namespace

qv::Result<SurfacePlot, RuntimeError> build_surface_plot(std::vector<double> x, std::vector<double> y,
                                                         std::vector<std::vector<double>> grid) {
    SurfacePlot s = QV_TRY(host_surface_record("surf", std::move(x), std::move(y), std::move(grid)));
    s.with_colormap(ColorMap(ColorMapKind::Parula)).with_shading(static_cast<std::uint8_t>(ShadingMode::Interp));
    return s;
}

qv::Result<SurfacePlot, RuntimeError> build_mesh_surface(std::vector<double> x, std::vector<double> y,
                                                         std::vector<std::vector<double>> grid) {
    SurfacePlot s = QV_TRY(host_surface_record("mesh", std::move(x), std::move(y), std::move(grid)));
    // These are the same three settings as in mesh_fixed. A caller using this constructor directly
    // gets them only from here, so a change to one place has to be made in the other too.
    s.with_colormap(ColorMap(ColorMapKind::Turbo)).with_wireframe().with_shading(static_cast<std::uint8_t>(ShadingMode::Faceted));
    return s;
}

namespace {

// Tries the device only when Z is a device array. A missing value range or a failed device build
// is logged as a warning and falls through to the host path, so only a host failure reaches the
// caller.
qv::Result<SurfacePlot, RuntimeError> construct_surface(const SurfaceBuiltin& b, const PlotInput& z, std::uint64_t rows,
                                                        std::uint64_t cols, const SurfaceAxis& x_axis,
                                                        const SurfaceAxis& y_axis, const SurfaceStyle& style) {
    if (const auto* h = std::get_if<GpuTensorHandle>(&z)) {
        // The range comes first because the device build takes it as z_bounds. The variable
        // declared in this condition stays in scope in the else branches, where it is dereferenced
        // after the failure case is ruled out.
        if (auto bounds = gpu_data_range(*h, b.name); !bounds) {
            surface_warn(b.name, std::string(b.name) + " GPU bounds unavailable: " + bounds.error().message);
        } else if (auto gpu = build_gpu_surface({.builtin = b.name, .x = &x_axis, .y = &y_axis, .z = h,
                                                 .z_bounds = *bounds, .colormap = style.colormap,
                                                 .alpha = style.alpha, .flatten_z = style.flatten_z});
                   !gpu) {
            surface_warn(b.name, std::string(b.name) + " GPU path unavailable: " + gpu.error().message);
        } else {
            return std::move(*gpu);
        }
    }
    // The axes may be device arrays whether or not Z is one, so they are gathered here for both
    // kinds of Z.
    auto [xs, ys] = QV_TRY(surface_axes_to_host(x_axis, y_axis, b.name));
    // A host Z is copied, since the input is a const reference, and the copy is then moved into
    // the grid check.
    Tensor zt = std::holds_alternative<Tensor>(z) ? std::get<Tensor>(z)
                                                  : QV_TRY(plot_input_tensor(std::get<GpuTensorHandle>(z), b.name));
    auto grid = QV_TRY(check_grid_dimensions(std::move(zt), rows, cols, b.name));
    return b.construct(std::move(xs), std::move(ys), std::move(grid));
}

// Runs in two stages with separate error mappings: everything up to the finished surface counts as
// an invalid argument, and the placement counts as internal. Nothing is placed in the axes unless
// the first stage succeeds.
qv::Result<double, RuntimeError> surface_body(const SurfaceBuiltin& b, BuiltinArgs args) {
    auto invalid = [&](RuntimeError e) { return map_plot_error(std::move(e), b.name, b.invalid_row, b.invalid_id); };
    // The lambda is called at once. It gives QV_TRY a function to return from, so every early
    // failure ends up in one result and is mapped in one place.
    auto parsed = [&]() -> qv::Result<SurfacePlot, RuntimeError> {
        SurfaceArgs split = QV_TRY(split_surface_args(std::move(args), b.name));
        PlotInput z = QV_TRY(surface_z_input(std::move(split.z), b.name));
        const auto [rows, cols] = QV_TRY(surface_z_size(z, b.name));
        // The axes need the size of Z first: a Z of 2 rows and 3 columns requires 3 X entries and
        // 2 Y entries.
        auto [x_axis, y_axis] = QV_TRY(resolve_surface_axes(split.x, split.y, b.name, rows, cols));
        // Parsed before construction because the device build already needs the colormap, alpha
        // and flatten_z.
        const SurfaceStyle style = QV_TRY(parse_surface_style(split.tail, b.name, b.defaults()));
        SurfacePlot s = QV_TRY(construct_surface(b, z, rows, cols, x_axis, y_axis, style));
        // Null for surf, which has nothing to set here. Running it after apply_surface_style would
        // overwrite the colormap and shading chosen by the caller's options.
        if (b.fixed) b.fixed(s);
        apply_surface_style(style, s);
        return s;
    }();
    if (!parsed) return qv::fail(invalid(std::move(parsed).error()));

    PlotPlacement placement{.builtin = b.name, .kind = PlotObjectKind::Surface};
    placement.defaults = AxesDefaults{.title = std::string(b.title), .x_label = "X", .y_label = "Y", .grid = true,
                                      .axis_equal = false};
    placement.elements.emplace_back(std::move(*parsed));
    auto handle = finish_plot(place_plot(std::move(placement)));
    if (!handle) return qv::fail(map_plot_error(std::move(handle).error(), b.name, b.internal_row, b.internal_id));
    return *handle;
}

// Needed for surfaces built on the device, which skip build_mesh_surface; on the host path it
// repeats settings already made.
void mesh_fixed(SurfacePlot& s) {
    s.with_colormap(ColorMap(ColorMapKind::Turbo)).with_wireframe().with_shading(static_cast<std::uint8_t>(ShadingMode::Faceted));
}

constexpr SurfaceBuiltin kMesh{
    .name = "mesh", .invalid_row = "mesh: invalid argument", .invalid_id = "Marvex:mesh:InvalidArgument",
    .internal_row = "mesh: internal operation failed", .internal_id = "Marvex:mesh:Internal", .title = "Mesh Plot",
    .defaults = mesh_style_defaults, .construct = build_mesh_surface, .fixed = mesh_fixed};
constexpr SurfaceBuiltin kSurf{
    .name = "surf", .invalid_row = "surf: invalid argument", .invalid_id = "Marvex:surf:InvalidArgument",
    .internal_row = "surf: internal operation failed", .internal_id = "Marvex:surf:Internal", .title = "Surface Plot",
    .defaults = surf_style_defaults, .construct = build_surface_plot, .fixed = nullptr};

}  // namespace

qv::Result<double, RuntimeError> mesh_body(BuiltinArgs args) { return surface_body(kMesh, std::move(args)); }
qv::Result<double, RuntimeError> surf_body(BuiltinArgs args) { return surface_body(kSurf, std::move(args)); }

}  // namespace marvex_runtime::builtins::plotting
