// The off-screen render of a whole figure: intake, view contract and camera fit, the passes, and the
// read-back of the target without its row padding.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "marvex/marvex-plot/core/plot_log.hpp"
#include "marvex/marvex-plot/export/native_surface.hpp"

namespace marvex_plot::core {

namespace {

// True when at least one character is not white space, so a title of blanks counts as none. The
// characters are taken as unsigned because std::isspace is undefined for negative values other
// than EOF.
bool has_text(const std::optional<std::string>& s) {
    if (!s) return false;
    for (unsigned char c : *s)
        if (!std::isspace(c)) return true;
    return false;
}

bool any_title(const plots::Figure& f) {
    if (has_text(f.sg_title) || has_text(f.title)) return true;
    for (const plots::AxesMetadata& a : f.axes_metadata)
        if (has_text(a.title)) return true;
    return false;
}

// Compares exactly, without a tolerance: the smallest change of a bound counts as a different view
// and makes the caller rebuild its geometry. Entries without bounds match only each other.
bool same_view_bounds(const AxesViewBounds& a, const AxesViewBounds& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (a[k].has_value() != b[k].has_value()) return false;
        if (a[k] && (a[k]->x_min != b[k]->x_min || a[k]->x_max != b[k]->x_max || a[k]->y_min != b[k]->y_min ||
                     a[k]->y_max != b[k]->y_max))
            return false;
    }
    return true;
}

}  // namespace

// Cameras persist in the renderer between calls, so the order matters: first decide whether a
// refit is due, then collect geometry, fit the cameras to it, apply requested view angles, and let
// the overrides win. Geometry is collected a second time if the cameras ended up elsewhere than it
// was built for.
qv::Result<std::vector<std::uint8_t>, std::string> PlotRenderer::render_to_rgba(
    const plots::Figure& fig, const std::optional<Camera>& camera_override,
    const std::optional<std::vector<Camera>>& axes_camera_overrides) {
    constexpr std::string_view kTarget = "marvex_plot::export::native_surface";
    // A configured size of zero is raised to 1, here and in the other render functions, so the
    // target and pixel array are never empty.
    const std::uint32_t W = std::max<std::uint32_t>(config.width, 1), H = std::max<std::uint32_t>(config.height, 1);
    detail::log_debug(kTarget, "marvex-plot: native_surface.render_to_rgba.start width={} height={} axes={} overrides={}", W,
                   H, fig.axes_metadata.size(), axes_camera_overrides ? axes_camera_overrides->size() : 0);

    // Background, and the presentation flags.
    bool coloured = false;
    // A component counts as differing from white only beyond 0.001: 0.9995 still passes as white,
    // 0.99 sets the override.
    for (float c : fig.background_color) coloured |= std::fabs(c - 1.0f) > 0.001f;
    if (coloured) background_override = fig.background_color;
    else background_override.reset();
    background_color();
    config.show_grid = fig.grid_enabled;
    config.show_title = any_title(fig);

    // Figure intake.
    scene.clear();
    node_buffer_cache.clear();
    figure = std::make_shared<plots::Figure>(fig);
    presentation = std::make_shared<const FigurePresentation>(FigurePresentation{
        fig.title, fig.sg_title, fig.x_label, fig.y_label, fig.z_label, fig.sg_title_style, fig.legend_enabled,
        fig.grid_enabled, fig.box_enabled, fig.x_log, fig.y_log, fig.axis_equal, fig.colorbar_enabled, fig.colormap,
        plots::Figure::legend_entries(fig.plots)});
    figure_grid_enabled = fig.grid_enabled;

    // The view contract: a change refits the cameras.
    const std::uint64_t n = std::max<std::uint64_t>(fig.subplot_rows, 1) * std::max<std::uint64_t>(fig.subplot_cols, 1);
    ViewContract contract{fig.subplot_rows, fig.subplot_cols, {}};
    for (std::uint64_t k = 0; k < n; ++k) {
        AxesViewEntry e;
        // The grid may have more cells than there is metadata; the remaining cells keep a default
        // entry and differ only in has_3d.
        if (k < fig.axes_metadata.size()) {
            const plots::AxesMetadata& a = fig.axes_metadata[k];
            e = {a.x_limits, a.y_limits, a.z_limits, a.view_azimuth, a.view_elevation, a.view_revision,
                 a.axis_equal, a.x_log, a.y_log, false};
        }
        e.has_3d = axes_is_3d(k);
        contract.entries.push_back(e);
    }
    // The first render has no stored contract and so takes this branch too. User interaction is
    // forgotten here because the views it applied to have changed.
    if (!view_contract || !(*view_contract == contract)) {
        detail::log_debug("marvex_plot.camera_refit",
                       "figure axes view contract changed; resetting script-owned camera fit rows={} cols={} axes_count={}",
                       fig.subplot_rows, fig.subplot_cols, n);
        std::fill(axes_interacted.begin(), axes_interacted.end(), false);
        camera_auto_fit = true;
    }
    view_contract = contract;

    // The three per-axes lists are resized together to stay parallel. Existing cameras keep their
    // place, and new ones start as 2-D until the loop below checks their kind.
    if (axes_cameras.size() != n) {
        axes_cameras.resize(n, Camera::default_2d());
        axes_interacted.resize(n, false);
        axes_applied_views.resize(n);
        camera_auto_fit = true;
    }
    for (std::uint64_t k = 0; k < n; ++k) {
        const bool want_3d = contract.entries[k].has_3d;
        const bool is_3d = axes_cameras[k].projection.kind == Projection::Kind::Perspective;
        // A camera of the right kind is kept as it is. Otherwise it is replaced, and the record of
        // applied angles is cleared so that the angle step below sets them on the new camera.
        if (want_3d == is_3d) continue;
        axes_cameras[k] = want_3d ? Camera::make() : Camera::default_2d();
        if (k < axes_interacted.size()) axes_interacted[k] = false;
        if (k < axes_applied_views.size()) axes_applied_views[k] = {};
        camera_auto_fit = true;
    }

    // Remembers which bounds the first collection used, for the comparison after the fit and the
    // overrides.
    const AxesViewBounds collected_for = camera_view_bounds();
    const bool provisional = collect_scene(collected_for, camera_auto_fit);

    if (camera_auto_fit) {
        bool fitted = false;
        // A single axes is fitted directly from its own bounds; several go through
        // fit_axes_cameras.
        if (n < 2 && axes_cameras.size() <= 1) {
            if (axes_is_3d(0)) {
                if (auto b = axes_bounds_3d(0)) {
                    axes_cameras[0] = Camera::fitted_3d(b->min, b->max);
                    fitted = true;
                }
            } else if (auto r = axes_bounds_2d(0)) {
                axes_cameras[0] = Camera::fitted_2d(static_cast<float>(r->x_min), static_cast<float>(r->x_max),
                                                    static_cast<float>(r->y_min), static_cast<float>(r->y_max));
                fitted = true;
            }
        } else {
            fitted = fit_axes_cameras();
        }
        // With nothing to fit, the flag stays set and the next render tries again.
        if (fitted) camera_auto_fit = false;
    }

    // Runs after the fit because the fit can assign a whole new camera, which would discard angles
    // set earlier.
    for (std::uint64_t k = 0; k < n && k < fig.axes_metadata.size(); ++k) {
        if (axes_cameras[k].projection.kind != Projection::Kind::Perspective) continue;
        const plots::AxesMetadata& a = fig.axes_metadata[k];
        if (a.view_azimuth && a.view_elevation) {
            const bool recorded = k < axes_applied_views.size();
            // Angles are applied once per revision. If revision 3 is already recorded, another
            // render at 3 leaves the camera alone, while revision 4 sets the angles again.
            if (recorded && axes_applied_views[k].applied && axes_applied_views[k].revision == a.view_revision) continue;
            axes_cameras[k].set_view_angles(*a.view_azimuth, *a.view_elevation);
            if (recorded) axes_applied_views[k] = {true, a.view_revision};
        } else if (k < axes_applied_views.size()) {
            // Without both angles the record is cleared, so a later pair is applied even if the
            // revision number is the same.
            axes_applied_views[k] = {};
        }
    }

    if (camera_override) axes_cameras[0] = *camera_override;
    // Written after the single override, so an entry for axes 0 replaces it. Entries beyond the
    // last axes are ignored.
    if (axes_camera_overrides)
        for (std::size_t k = 0; k < axes_camera_overrides->size() && k < axes_cameras.size(); ++k)
            axes_cameras[k] = (*axes_camera_overrides)[k];

    // Geometry sized in pixels (strokes, thinned lines) was built for the cameras before the fit and
    // the overrides; build it again for the cameras that draw it.
    if (const AxesViewBounds final_bounds = camera_view_bounds();
        provisional || !same_view_bounds(final_bounds, collected_for)) {
        scene.clear();
        node_buffer_cache.clear();
        collect_scene(final_bounds);
    }

    return draw_and_read_back();
}

// Draws ready-made records without the figure intake or any camera fit. The number paired with
// each record is an index into frames, which supplies the camera, model and rectangle for that
// axes.
qv::Result<std::vector<std::uint8_t>, std::string> PlotRenderer::render_records_to_rgba(
    std::vector<std::pair<std::uint64_t, RenderData>> records, std::vector<AxesFrame> frames) {
    constexpr std::string_view kTarget = "marvex_plot::export::native_surface";
    const std::uint32_t W = std::max<std::uint32_t>(config.width, 1), H = std::max<std::uint32_t>(config.height, 1);
    detail::log_debug(kTarget, "marvex-plot: native_surface.render_records_to_rgba.start width={} height={} axes={} records={}",
                      W, H, frames.size(), records.size());
    scene.clear();
    node_buffer_cache.clear();
    // An index must have a frame: with two frames, records for 0 and 1 stay and one for 2 is
    // dropped.
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [&](const auto& r) { return r.first >= frames.size(); }),
                  records.end());
    // Nothing to draw gives a fully transparent image of the full size, without using the GPU.
    if (records.empty()) return std::vector<std::uint8_t>(std::size_t{W} * H * 4, 0);
    add_scene_nodes(std::move(records), frames.size());
    // The three lists are rebuilt together so that position k in each belongs to frame k.
    axes_cameras.clear();
    axes_models.clear();
    axes_rects.emplace();
    for (AxesFrame& f : frames) {
        axes_cameras.push_back(std::move(f.camera));
        axes_models.push_back(f.model);
        axes_rects->push_back(f.rect);
    }
    // Zero alpha and no axes leave only the records visible over a transparent ground. Both
    // settings are written to the renderer's own config and remain after the call.
    config.background_color = {0, 0, 0, 0};
    config.show_axes = false;
    return draw_and_read_back();
}

// The common end of both render paths; the scene, cameras and config must be final before it is
// called. Returns tightly packed rows of four bytes per pixel, or the first error met on the way.
qv::Result<std::vector<std::uint8_t>, std::string> PlotRenderer::draw_and_read_back() {
    constexpr std::string_view kTarget = "marvex_plot::export::native_surface";
    const std::uint32_t W = std::max<std::uint32_t>(config.width, 1), H = std::max<std::uint32_t>(config.height, 1);
    // Render, then copy the target to a buffer with 256-byte rows.
    gpu::ErrorScope scope(device);

    gpu::Texture texture = device.create_texture({"native_surface_offscreen_color", W, H, 1, surface.format,
                                                  gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
    // The scope usually holds the detailed reason; the fixed text serves when it recorded none.
    if (!texture) return qv::fail(scope.pop().value_or("cannot create the off-screen target"));
    const gpu::TextureView view = texture.create_view();
    gpu::CommandEncoder encoder = device.create_command_encoder("Native Surface RGBA Render Encoder");
    detail::log_debug(kTarget, "marvex-plot: native_surface.render_to_rgba.render_scene width={} height={}", W, H);
    scene_to_target(encoder, view, config);
    detail::log_debug(kTarget, "marvex-plot: native_surface.render_to_rgba.render_scene_ok");
    // Submitted before the copy on the same queue, so the copy reads the finished image.
    queue.submit({encoder.finish()});

    // A row of 100 pixels has 400 bytes and takes 512 in the buffer. The buffer size, the copy and
    // the row loop below must all use this same stride.
    const std::uint32_t padded = gpu::padded_bytes_per_row(W);
    gpu::Buffer readback = device.create_buffer({"native_surface_offscreen_readback", std::uint64_t{padded} * H,
                                                 gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst, false});
    if (!readback) return qv::fail(scope.pop().value_or("cannot create the read-back buffer"));
    gpu::CommandEncoder copy = device.create_command_encoder("Native Surface RGBA Copy Encoder");
    copy.copy_texture_to_buffer(texture, readback, 0, padded, H, W, H);
    queue.submit({copy.finish()});
    detail::log_debug(kTarget, "marvex-plot: native_surface.render_to_rgba.copy_submitted padded_bytes_per_row={} height={}",
                   padded, H);
    // Checked before mapping, so an error in drawing or copying is returned in place of pixels
    // that were never properly written.
    if (auto error = scope.pop()) return qv::fail(std::move(*error));

    if (auto mapped = export_::read_buffer_to_host(device, readback); !mapped) return qv::fail(std::move(mapped).error());
    detail::log_debug(kTarget, "marvex-plot: native_surface.render_to_rgba.readback_ready");
    // The product is formed in size_t because width times height times four can exceed 32 bits.
    std::vector<std::uint8_t> pixels(std::size_t{W} * H * 4);
    const auto bytes = readback.mapped_range(0, readback.size());
    // Source and destination advance by different strides. At width 100, row 1 is read from byte
    // 512 and written at byte 400, and the 112 bytes of padding are skipped.
    for (std::uint32_t y = 0; y < H; ++y)
        std::memcpy(pixels.data() + std::size_t{y} * W * 4, bytes.data() + std::size_t{y} * padded, std::size_t{W} * 4);
    // Must follow the last read, since the mapped bytes are not valid once the buffer is unmapped.
    readback.unmap();
    detail::log_debug(kTarget, "marvex-plot: native_surface.render_to_rgba.ok bytes={}", pixels.size());
    return pixels;
}

}  // namespace marvex_plot::core
