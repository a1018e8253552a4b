// Render-data assembly: every visible element of a figure turned into the records both back ends draw.
#include <algorithm>
#include <cmath>

#include "marvex/marvex-plot/core/camera.hpp"
#include "marvex/marvex-plot/core/stroke2d.hpp"
#include "marvex/marvex-plot/geometry/stroke3d.hpp"
#include "marvex/marvex-plot/geometry/vec3.hpp"
#include "marvex/marvex-plot/plots/figure.hpp"
#include "marvex/marvex-plot/plots/stroke_space.hpp"

namespace marvex_plot::plots {

namespace {

using core::PipelineType;
using core::ViewBounds;
using geometry::pixel_scale;

// Merges a box into an axes slot; NaN components yield the other operand.
void merge_bounds(std::optional<Bounds3>& slot, const Bounds3& box) {
    // The first box is stored as it is. Only later boxes go through the NaN-skipping minimum and
    // maximum.
    if (!slot) {
        slot = box;
        return;
    }
    for (int k = 0; k < 3; ++k) {
        slot->min[k] = core::fmin_nan(slot->min[k], box.min[k]);
        slot->max[k] = core::fmax_nan(slot->max[k], box.max[k]);
    }
}

// Starts from the box of a unit circle and grows it by a unit circle around each slice's offset.
// An offset of (0.2, 0) moves max_x to 1.2 and leaves the other sides at -1 and 1. The result is
// reused while the pie is not dirty.
Bounds3 pie_bounds(PieChart& pie) {
    if (!pie.cached_bounds || pie.dirty) {
        float min_x = -1, min_y = -1, max_x = 1, max_y = 1;
        for (const PieSlice& s : slice_labels(pie)) {
            min_x = core::fmin_nan(min_x, s.offset[0] - 1);
            min_y = core::fmin_nan(min_y, s.offset[1] - 1);
            max_x = core::fmax_nan(max_x, s.offset[0] + 1);
            max_y = core::fmax_nan(max_y, s.offset[1] + 1);
        }
        pie.cached_bounds = Bounds3{{min_x, min_y, 0}, {max_x, max_y, 0}};
    }
    return *pie.cached_bounds;
}

// Gives one way to ask any record for its box. The named kinds keep their bounds as a field, have
// none, or are measured here; any other record type in the variant must offer a bounds() method or
// this won't compile. The element is taken by mutable reference because measuring may fill a
// cache, as it does for pies.
Bounds3 element_bounds(PlotElement& e) {
    return std::visit(
        [](auto& r) -> Bounds3 {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, PieChart>) return pie_bounds(r);
            else if constexpr (std::is_same_v<R, ContourPlot>) return r.bounds.value_or(Bounds3::empty());
            else if constexpr (std::is_same_v<R, ContourFillPlot>) return r.bounds;
            else if constexpr (std::is_same_v<R, ReferenceLine>) return Bounds3::empty();
            else return r.bounds();
        },
        e.record);
}

RenderData line_entry(std::vector<Vertex> vertices, PipelineType pipeline, const Rgba& color, float width,
                      const std::optional<Bounds3>& bounds) {
    RenderData rd;
    rd.pipeline = pipeline;
    // The vertex count has to be taken before the vector is moved into the entry on the next line.
    rd.draw_calls.push_back(core::vertex_draw_call(vertices.size()));
    rd.vertices = std::move(vertices);
    rd.material.color = color;
    rd.material.width = width;
    rd.bounds = bounds;
    return rd;
}

// Marker points of a marked kind; kinds differ in which points count and how the face colour is made.
template <class R>
std::optional<RenderData> marker_entry(R& r, PlotKind kind, const std::optional<Bounds3>& bounds) {
    if (!r.marker) return std::nullopt;
    const MarkerStyle& m = *r.marker;
    // Stem and error bar markers skip non-finite points and keep the face colour and size as
    // given. The other kinds keep each point, raise the size to at least 1, make an unfilled face
    // fully transparent and need x and y of equal, non-zero length.
    const bool filtered = kind == PlotKind::Stem || kind == PlotKind::ErrorBar;
    Rgba face = m.face_color;
    if (!filtered && !m.filled) face[3] = 0.0f;
    RenderData rd;
    rd.pipeline = PipelineType::Points;
    // Markers already on the GPU take precedence over host data, and the host arrays are then not
    // consulted.
    if (r.marker_gpu_vertices) {
        if (r.marker_gpu_vertices->vertex_count == 0) return std::nullopt;
        rd.gpu_vertices = r.marker_gpu_vertices;
        rd.draw_calls.push_back(core::vertex_draw_call(r.marker_gpu_vertices->vertex_count));
    } else {
        if (!filtered && (r.x_data.size() != r.y_data.size() || r.x_data.empty())) return std::nullopt;
        // Face colour and size are baked into the cached vertices, so a change of marker style
        // shows up only after marker_dirty is set or the cache is dropped.
        if (!r.cached_marker_vertices || r.marker_dirty) {
            std::vector<Vertex> list;
            const std::size_t n = std::min(r.x_data.size(), r.y_data.size());
            const float size = filtered ? m.size : std::max(m.size, 1.0f);
            for (std::size_t i = 0; i < n; ++i) {
                const float x = f32(r.x_data[i]), y = f32(r.y_data[i]);
                if (filtered && (!std::isfinite(x) || !std::isfinite(y))) continue;
                list.push_back(Vertex{{x, y, 0}, face, {0, 0, size}, {0, 0}});
            }
            r.cached_marker_vertices = std::move(list);
            r.marker_dirty = false;
        }
        if (r.cached_marker_vertices->empty()) return std::nullopt;
        rd.vertices = core::copy_vertices(*r.cached_marker_vertices);
        rd.draw_calls.push_back(core::vertex_draw_call(rd.vertices.size()));
    }
    rd.material.color = face;
    rd.material.edge_color = m.edge_color;
    rd.material.width = 1.0f;
    rd.material.style_code = kind == PlotKind::Stairs ? 0.0f : static_cast<float>(m.shape);
    // Markers of the unfiltered kinds get 2 whatever their alpha. For stems and error bars it
    // depends on the face: alpha 0.5 gives 2, alpha 1 gives 0.
    rd.material.transparency = filtered ? (face[3] < 0.999f ? 2 : 0) : 2;
    if (kind == PlotKind::Line) rd.bounds = bounds;
    return rd;
}

// Error bars, stairs, stems and arrows: GPU vertices, thin line lists, or quads as wide in pixels as the
// line at the axes' size and view range. `list` builds the line list for that pixel map (error bars size
// their caps in pixels along each axis).
template <class R, class List>
RenderData line_list_entry(R& r, const std::optional<ViewportPx>& viewport, const std::optional<ViewBounds>& view,
                           List&& list) {
    // With GPU vertices present, the record assembles its own entry and `list` is not called.
    if (r.gpu_vertices) return r.render_data();
    const Bounds3 b = r.bounds();
    const float width = std::max(r.line_width, 0.0f);
    // With no viewport there is no pixel map, so thin lines use the record's own line vertices and
    // wider ones are left to render_data().
    if (!viewport) {
        if (r.line_width <= 1.0f)
            return line_entry(core::copy_vertices(r.line_vertices()), PipelineType::Lines, r.color, width, b);
        return r.render_data();
    }
    const core::PixelMap map = pixel_map(effective_line_bounds(b, view), *viewport);
    // The cut-off is a width of 1: a width of 0.5 stays a line list with 0.5 in the material,
    // while a width of 3 becomes triangles, with each segment widened through the pixel map.
    if (r.line_width <= 1.0f) return line_entry(list(map), PipelineType::Lines, r.color, width, b);
    return line_entry(thick_pairs_px(list(map), map, std::max(r.line_width, 0.1f)), PipelineType::Triangles, r.color,
                      width, b);
}

RenderData line3_entry(Line3Plot& r, const std::optional<ViewportPx>& viewport,
                       std::optional<std::pair<float, float>> view, const core::ModelView* model_view) {
    // Width after scaling decides the path: 0.6 becomes 0.8 and is drawn as lines, 2 becomes about
    // 2.67 and is drawn as a tube or stroke. Figure::collect_render_data repeats this formula to
    // decide on GPU packing, so the two must change together.
    const float w = std::max(r.line_width, 0.1f) * 1.3333334f;
    if (r.gpu_vertices) return r.render_data();
    RenderData rd;
    // A single point has no segment to draw, so it goes out as a Scatter3 entry whatever the
    // width.
    if (r.x_data.size() == 1 || w <= 1.0f) {
        rd = line_entry(core::copy_vertices(r.line_vertices()),
                        r.x_data.size() == 1 ? PipelineType::Scatter3 : PipelineType::Lines, r.color, 0, std::nullopt);
    } else if (!viewport) {
        return r.render_data();
    } else {
        // The shortest of the three arrays sets the number of points, which keeps the loop within
        // each of them.
        const std::size_t n = std::min({r.x_data.size(), r.y_data.size(), r.z_data.size()});
        std::vector<Vec3> points(n);
        for (std::size_t i = 0; i < n; ++i) points[i] = {f32(r.x_data[i]), f32(r.y_data[i]), f32(r.z_data[i])};
        // With the axes' actual model view, the tube is shaped for that view and the stand-alone
        // camera below is not needed.
        if (model_view) {
            rd = line_entry(tube_in_view(*model_view, *viewport, points, r.color, w, r.line_style),
                            PipelineType::Triangles, r.color, 0, std::nullopt);
            rd.material.width = std::max(w, 0.5f);
            rd.bounds = r.bounds();
            return rd;
        }
        const Bounds3 b = r.bounds();
        // A viewport side of zero counts as one pixel, so the aspect ratio never divides by zero.
        const std::uint32_t vw = std::max<std::uint32_t>((*viewport)[0], 1), vh = std::max<std::uint32_t>((*viewport)[1], 1);
        // With no model view, a temporary camera is fitted to the data box, and turned to the
        // axes' angles if known, just to estimate how many data units one pixel covers.
        core::Camera cam = core::Camera::make();
        cam.aspect_ratio = std::max(static_cast<float>(vw) / static_cast<float>(vh), 1e-6f);
        cam.dirty = true;
        cam.fit_bounds(b.min, b.max);
        if (view) cam.set_view_angles(view->first, view->second);
        const float q = units_per_pixel(cam, b, vw, vh);
        // The stroke takes half the width, converted to data units: with q = 0.01 and w = 4 it is
        // 0.02.
        rd = line_entry(geometry::stroke_polyline_3d(points, r.color, q * w * 0.5f, r.line_style),
                        PipelineType::Triangles, r.color, 0, std::nullopt);
    }
    rd.material.width = std::max(w, 0.5f);
    rd.bounds = r.bounds();
    return rd;
}

RenderData contour_entry(ContourPlot& r, const std::optional<ViewportPx>& viewport,
                         const std::optional<ViewBounds>& view, const core::ModelView* model_view) {
    if (r.gpu_vertices) return r.render_data();
    // A working copy: thick strokes enlarge it further down, while the record's own bounds stay
    // unchanged.
    Bounds3 b = r.bounds.value_or(Bounds3::empty());
    // Guarantees that a vertex list exists, possibly empty, so the dereferences below are valid.
    if (!r.cached_vertices) r.cached_vertices.emplace();
    if (r.line_width > 1.0f && !viewport) return r.render_data();
    std::vector<Vertex> verts;
    PipelineType pipeline = PipelineType::Lines;
    if (r.line_width > 1.0f) {
        // Contours count as flat only if they have bounds, are not forced to 3D and have a z
        // extent of practically zero. Flat ones are widened in pixels per axis, the others by a
        // thickness in data units.
        const bool three_d = !r.bounds || r.force_3d || std::fabs(b.max[2] - b.min[2]) > 1.1920929e-7f;
        const auto& list = *r.cached_vertices;
        // A model view takes priority over both the 3D and the flat path.
        if (model_view) {
            verts = segments_in_view(*model_view, *viewport, list, std::max(r.line_width, 0.1f));
        } else if (three_d) {
            const float t = std::max(r.line_width, 0.1f) * pixel_scale(b, (*viewport)[0], (*viewport)[1]);
            // The list holds separate segments as vertex pairs, hence the step of two. An unpaired
            // last vertex is ignored.
            for (std::size_t k = 0; k + 1 < list.size(); k += 2) {
                auto quad = core::thick_segment_3d(list[k].position, list[k + 1].position, list[k].color, t * 0.5f);
                verts.insert(verts.end(), quad.begin(), quad.end());
            }
        } else {
            verts = thick_pairs_px(list, pixel_map(effective_line_bounds(b, view), *viewport),
                                   std::max(r.line_width, 0.1f));
        }
        // Widened segments reach past their centre lines, so the box grows to hold them. The thin
        // path keeps the stored bounds.
        for (const auto& v : verts) core::extend_bounds(b, v.position);
        pipeline = PipelineType::Triangles;
    } else {
        verts = core::copy_vertices(*r.cached_vertices);
    }
    // The material is plain white because the line colours travel in the vertices.
    return line_entry(std::move(verts), pipeline, {1, 1, 1, 1}, std::max(r.line_width, 0.0f), b);
}

std::optional<RenderData> patch_edge_entry(PatchPlot& r, const std::optional<ViewportPx>& viewport,
                                           const std::optional<ViewBounds>& view, const core::ModelView* model_view) {
    const float w = std::max(r.edge_width, 0.0f);
    // A zero or negative edge width means no edge entry at all, not a hairline.
    if (w == 0.0f) return std::nullopt;
    Rgba color = r.edge_color;
    // The two opacities multiply: edge_alpha 0.5 on a colour with alpha 0.5 gives 0.25. edge_alpha
    // is first held to 0..1.
    color[3] = std::clamp(r.edge_alpha, 0.0f, 1.0f) * r.edge_color[3];
    const float s = std::max(std::max(w, 0.1f) * 1.3333334f, 0.1f);
    std::optional<RenderData> rd;
    // Wide edges need both a scaled width above 1 and a viewport. An edge width of 1 scales to
    // about 1.33 and qualifies; 0.5 scales to about 0.67 and is drawn as lines below.
    if (s > 1.0f && viewport) {
        const Bounds3 b = r.bounds();
        auto verts = model_view ? face_loops_in_view(*model_view, *viewport, r.vertices, r.faces, color, s)
                                : face_loops_px(r.vertices, r.faces, color,
                                                pixel_map(effective_line_bounds(b, view), *viewport), s);
        // If the wide path yields nothing, rd stays unset and the line list below is tried
        // instead.
        if (!verts.empty()) {
            rd = line_entry(std::move(verts), PipelineType::Triangles, color, 0, b);
            // This entry is indexed, so its one draw call, made by line_entry, also needs an index
            // range. Indices run one per vertex, which makes both counts equal.
            rd->indices = geometry::sequential_indices(rd->vertices.size());
            rd->draw_calls[0].index_offset = 0;
            rd->draw_calls[0].index_count = rd->vertices.size();
        }
    }
    if (!rd) {
        // The edge colour, alpha included, is baked into these vertices, so they are rebuilt
        // whenever the patch is dirty.
        if (!r.cached_edge_vertices || r.dirty) {
            std::vector<Vertex> list;
            if (!r.hide_edges)
                for (const auto& face : r.faces) {
                    if (face.size() < 2) continue;
                    // The modulo closes the loop: a face 0, 1, 2 gives the segments 0-1, 1-2 and
                    // 2-0. Faces with fewer than two corners have no edge and are skipped.
                    for (std::size_t j = 0; j < face.size(); ++j) {
                        list.push_back(core::flat_vertex(r.vertices[face[j]], color));
                        list.push_back(core::flat_vertex(r.vertices[face[(j + 1) % face.size()]], color));
                    }
                }
            r.cached_edge_vertices = std::move(list);
        }
        if (r.cached_edge_vertices->empty()) return std::nullopt;
        rd = line_entry(core::copy_vertices(*r.cached_edge_vertices), PipelineType::Lines, color, 0, r.bounds());
    }
    rd->material.width = std::max(s, 0.5f);
    rd->material.transparency = color[3] < 1.0f ? 2 : 0;
    return rd;
}

}  // namespace

// Walks the elements in plot order and returns each entry with the index of its axes. One element
// may yield two entries, its body first and then its markers or edges. The per-axes lists are
// optional and may be short. Records are changed on the way, as colours are remapped and caches or
// GPU vertices filled in.
std::vector<std::pair<std::uint64_t, RenderData>> Figure::collect_render_data(
    std::optional<ViewportPx> viewport_px, const std::optional<AxesViewportList>& per_axes_viewport_px,
    const std::optional<AxesViewBoundsList>& per_axes_view_bounds, GpuPacking* gpu_ctx,
    const AxesModelViewList* per_axes_model_views) {
    // A row or column count of zero counts as one, so there is at least one slot.
    const std::size_t slots = std::max<std::uint64_t>(subplot_rows, 1) * std::max<std::uint64_t>(subplot_cols, 1);
    const std::vector<std::optional<Bounds3>> axes_bounds = axes_data_bounds();

    // Elements that map values through a colormap do so with their axes' colormap and colour limits.
    std::vector<std::optional<Limits>> color_limits(slots);
    // Limits are settled for each axes before the first element is emitted, so elements sharing an
    // axes are coloured against the same range.
    for (std::size_t a = 0; a < slots; ++a) color_limits[a] = axes_color_limits(a);

    std::vector<std::pair<std::uint64_t, RenderData>> out;
    for (std::size_t k = 0; k < plots.size(); ++k) {
        PlotElement& e = plots[k];
        if (!e.is_visible()) continue;
        // An element without an entry in plot_axes_indices belongs to axes 0.
        const std::uint64_t a = k < plot_axes_indices.size() ? plot_axes_indices[k] : 0;
        const std::optional<Limits> axes_limits = a < slots ? color_limits[a] : std::nullopt;
        std::optional<ViewportPx> viewport = viewport_px;
        // A per-axes viewport replaces the figure-wide one, which still serves axes beyond the end
        // of the list.
        if (per_axes_viewport_px && a < per_axes_viewport_px->size()) viewport = (*per_axes_viewport_px)[a];
        std::optional<ViewBounds> view_bounds;
        if (per_axes_view_bounds && a < per_axes_view_bounds->size()) view_bounds = (*per_axes_view_bounds)[a];
        const core::ModelView* model_view = nullptr;
        // The model view is passed on only together with a viewport, because the view-based
        // strokes dereference the viewport without checking it.
        if (viewport && per_axes_model_views && a < per_axes_model_views->size() && (*per_axes_model_views)[a])
            model_view = &*(*per_axes_model_views)[a];
        auto emit = [&](RenderData rd) { out.emplace_back(a, std::move(rd)); };
        auto emit_marker = [&](auto& r, PlotKind kind, const std::optional<Bounds3>& bounds) {
            if (auto m = marker_entry(r, kind, bounds)) emit(std::move(*m));
        };

        switch (e.kind()) {
            case PlotKind::Surface:
                // The surface is marked dirty and its GPU cache dropped on each call, so a changed
                // colormap or limit can't leave old colours behind. Unlike the scatter kinds, it
                // also takes over absent limits.
                if (a < axes_metadata.size()) {
                    SurfacePlot& s = *e.as<SurfacePlot>();
                    s.color_limits = axes_limits;
                    s.dirty = true;
                    s.invalidate_gpu_cache();
                    s.with_colormap(axes_metadata[a].colormap);
                }
                emit(e.render_data());
                break;
            case PlotKind::Scatter:
                if (a < axes_metadata.size() && axes_limits)
                    e.as<ScatterPlot>()->map_color_values(axes_metadata[a].colormap, *axes_limits);
                emit(e.render_data());
                break;
            case PlotKind::Scatter3:
                if (a < axes_metadata.size() && axes_limits)
                    e.as<Scatter3Plot>()->map_color_values(axes_metadata[a].colormap, *axes_limits);
                emit(e.render_data());
                break;
            case PlotKind::Line: {
                LinePlot& r = *e.as<LinePlot>();
                // Packing comes before the entry is built, so that render_data_with_viewport sees
                // its result.
                if (r.gpu_inputs && gpu_ctx && viewport) gpu_ctx->pack_line(r, *viewport, view_bounds);
                emit(r.render_data_with_viewport(viewport, view_bounds));
                emit_marker(r, PlotKind::Line, r.bounds());
                break;
            }
            case PlotKind::ErrorBar: {
                ErrorBarPlot& r = *e.as<ErrorBarPlot>();
                if (r.gpu_inputs && !r.gpu_vertices && gpu_ctx && viewport) gpu_ctx->pack_errorbar(r, *viewport, view_bounds);
                emit(line_list_entry(r, viewport, view_bounds, [&](const core::PixelMap&) {
                    // Cap sizes are given in pixels, so they are converted for the current view
                    // range and viewport here and the segments are built anew, not taken from
                    // line_vertices().
                    const auto [cap_x, cap_y] =
                        ErrorBarPlot::cap_half_widths(r.cap_size, effective_line_bounds(r.bounds(), view_bounds), viewport);
                    return r.segment_vertices(cap_x, cap_y);
                }));
                emit_marker(r, PlotKind::ErrorBar, std::nullopt);
                break;
            }
            case PlotKind::Stairs: {
                StairsPlot& r = *e.as<StairsPlot>();
                emit(line_list_entry(r, viewport, view_bounds,
                                     [&](const core::PixelMap&) { return core::copy_vertices(r.line_vertices()); }));
                emit_marker(r, PlotKind::Stairs, std::nullopt);
                break;
            }
            case PlotKind::Stem: {
                StemPlot& r = *e.as<StemPlot>();
                emit(line_list_entry(r, viewport, view_bounds,
                                     [&](const core::PixelMap&) { return core::copy_vertices(r.line_vertices()); }));
                emit_marker(r, PlotKind::Stem, std::nullopt);
                break;
            }
            case PlotKind::Quiver: {
                QuiverPlot& r = *e.as<QuiverPlot>();
                emit(line_list_entry(r, viewport, view_bounds,
                                     [&](const core::PixelMap&) { return core::copy_vertices(r.line_vertices()); }));
                break;
            }
            case PlotKind::Patch: {
                PatchPlot& r = *e.as<PatchPlot>();
                emit(r.render_data());
                if (auto edges = patch_edge_entry(r, viewport, view_bounds, model_view)) emit(std::move(*edges));
                break;
            }
            case PlotKind::Line3: {
                std::optional<std::pair<float, float>> view;
                // A stored view is used only if both angles are known; otherwise line3_entry keeps
                // its camera's default direction.
                if (a < axes_metadata.size() && axes_metadata[a].view_azimuth && axes_metadata[a].view_elevation)
                    view = std::pair{*axes_metadata[a].view_azimuth, *axes_metadata[a].view_elevation};
                Line3Plot& r = *e.as<Line3Plot>();
                // Only thin lines are packed. Once gpu_vertices exist, line3_entry returns them
                // directly and would skip the tube that a wide line needs.
                const bool thin = std::max(r.line_width, 0.1f) * 1.3333334f <= 1.0f;
                if (thin && r.gpu_inputs && !r.gpu_vertices && gpu_ctx && viewport) gpu_ctx->pack_line3(r, *viewport);
                emit(line3_entry(r, viewport, view, model_view));
                break;
            }
            case PlotKind::Contour: {
                ContourPlot& r = *e.as<ContourPlot>();
                // Level colours are mapped before contour_entry copies the vertices that carry
                // them.
                if (a < axes_metadata.size() && axes_limits)
                    r.map_level_colors(axes_metadata[a].colormap, *axes_limits);
                emit(contour_entry(r, viewport, view_bounds, model_view));
                break;
            }
            case PlotKind::ReferenceLine: {
                const ReferenceLine& r = *e.as<ReferenceLine>();
                const double v = r.value;
                const bool horizontal = r.orientation == ReferenceOrientation::Horizontal;
                const Bounds3* d = a < slots && axes_bounds[a] ? &*axes_bounds[a] : nullptr;
                // Picks the range for one axis: figure limits first, then axes limits, then the
                // data box, then a default. With none of these, a horizontal line at 5 gets x from
                // 0 to 1 along its length and y from 4.5 to 5.5 around its value.
                auto span = [&](const std::optional<Limits>& fig, std::optional<Limits> axes, int k,
                                bool along) -> Limits {
                    if (fig) return *fig;
                    if (axes) return *axes;
                    if (d) return {d->min[k], d->max[k]};
                    return along ? Limits{0, 1} : Limits{v - 0.5, v + 0.5};
                };
                const auto axes_x = a < axes_metadata.size() ? axes_metadata[a].x_limits : std::nullopt;
                const auto axes_y = a < axes_metadata.size() ? axes_metadata[a].y_limits : std::nullopt;
                const Limits xs = span(x_limits, axes_x, 0, horizontal);
                const Limits ys = span(y_limits, axes_y, 1, !horizontal);
                emit(r.render_data(expand_degenerate_range(xs.first, xs.second),
                                   expand_degenerate_range(ys.first, ys.second), viewport));
                break;
            }
            default:
                emit(e.render_data());
        }
    }
    return out;
}

// Merges the boxes of visible elements per axes; an axes without any stays empty. Reference lines
// are left out because they take their own extent from this result.
std::vector<std::optional<Bounds3>> Figure::axes_data_bounds() {
    const std::size_t slots = std::max<std::uint64_t>(subplot_rows, 1) * std::max<std::uint64_t>(subplot_cols, 1);
    std::vector<std::optional<Bounds3>> out(slots);
    for (std::size_t k = 0; k < plots.size(); ++k) {
        PlotElement& e = plots[k];
        if (!e.is_visible() || e.kind() == PlotKind::ReferenceLine) continue;
        // An index beyond the grid is counted in the last slot: on a 2 by 2 grid, index 7 lands in
        // slot 3. This keeps the access to out in range.
        const std::size_t slot = k < plot_axes_indices.size() ? std::min<std::uint64_t>(plot_axes_indices[k], slots - 1) : 0;
        merge_bounds(out[slot], element_bounds(e));
    }
    return out;
}

// Explicit limits on the axes win outright. Otherwise the ranges of its visible elements are
// joined, so (0, 2) and (-1, 1) give (-1, 2). A range with a non-finite end is skipped whole.
std::optional<Limits> Figure::axes_color_limits(std::uint64_t i) const {
    if (i < axes_metadata.size() && axes_metadata[i].color_limits) return axes_metadata[i].color_limits;
    double lo = INFINITY, hi = -INFINITY;
    for (std::size_t k = 0; k < plots.size(); ++k) {
        if (axes_of(k) != i || !plots[k].is_visible()) continue;
        if (const auto r = plots[k].mapped_color_range(); r && std::isfinite(r->first) && std::isfinite(r->second)) {
            lo = std::min(lo, r->first);
            hi = std::max(hi, r->second);
        }
    }
    // lo still exceeds hi when no element contributed, and the caller then gets no limits.
    if (!(lo <= hi)) return std::nullopt;
    return Limits{lo, hi};
}

// Entries follow plot order, and elements without a label are left out. Visibility plays no part
// here, so a hidden element with a label is still listed.
std::vector<FigureLegendEntry> Figure::legend_entries(const std::vector<PlotElement>& plots) {
    std::vector<FigureLegendEntry> out;
    for (const auto& e : plots)
        if (auto label = e.label()) out.push_back({*label, e.legend_color(), static_cast<std::uint8_t>(e.kind())});
    return out;
}

}  // namespace marvex_plot::plots
