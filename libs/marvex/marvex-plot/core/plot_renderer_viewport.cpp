// The per-axes pass: near and far fit, uniforms, the guides of a 3-D axes (grid plane and axes triad) or
// the grid lines of a 2-D axes, and the items with the camera or the direct pipelines.
#include <chrono>
#include <cmath>

#include "marvex/marvex-plot/core/plot_log.hpp"
#include "marvex/marvex-plot/core/plot_renderer.hpp"
#include "marvex/marvex-plot/styling/theme.hpp"

namespace marvex_plot::core {

namespace {

// Records the pass of one axes and derives its guide geometry. The pass works on a copy of the
// camera: it settles sample count and depth convention, fits near and far, uploads uniforms,
// gathers the visible nodes, adds the guides and records the draws. An orthographic camera leads
// to the direct pipelines, with grid lines drawn first; a perspective one leads to the camera
// pipelines, with the triad first and the ground plane last. The free functions choose planes,
// steps, colours and lines from their arguments alone. Pipelines and uniform sets must exist
// before the pass begins.
constexpr std::string_view kTarget = "marvex_plot::core::plot_renderer";
using Vec4 = std::array<float, 4>;

std::uint32_t u32(std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX)); }

// Matrices are column-major: m[4 * c + r] is row r of column c, so a translation sits in m[12] to
// m[14]. The result isn't divided by w; callers that project do so after checking it.
Vec4 transform(const Mat4& m, const Vec4& p) {
    Vec4 out{};
    for (int r = 0; r < 4; ++r) out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r] * p[3];
    return out;
}

// The inverse by cofactors; none for a singular or non-finite matrix.
std::optional<Mat4> inverse(const Mat4& m) {
    // Holds the adjugate until the determinant divides it at the end. The same formulas serve
    // row-major input, because transposing the input transposes the result.
    Mat4 inv{};
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // An exact zero or a non-finite determinant is refused. A nearly singular matrix passes, which
    // is why the caller also checks the w of the points it unprojects.
    if (det == 0.0f || !std::isfinite(det)) return std::nullopt;
    for (float& v : inv) v /= det;
    return inv;
}

bool is_point_kind(PipelineType kind) { return kind == PipelineType::Points || kind == PipelineType::Scatter3; }

std::string_view kind_name(PipelineType kind) {
    switch (kind) {
    case PipelineType::Points: return "Points";
    case PipelineType::Lines: return "Lines";
    case PipelineType::Triangles: return "Triangles";
    case PipelineType::Scatter3: return "Scatter3";
    default: return "Textured";
    }
}

std::uint64_t item_vertex_count(const RenderData& d) {
    if (!d.vertices.empty()) return d.vertices.size();
    return d.gpu_vertices ? d.gpu_vertices->vertex_count : 0;
}

// data points at a node's render data or at the pass's own triad, so an Item is valid within the
// call. indices stays empty for unindexed data, and billboard replaces vertices for points held in
// memory.
struct Item {
    const RenderData* data = nullptr;
    gpu::Buffer vertices, indices, billboard;
    std::uint32_t billboard_count = 0;
    gpu::BindGroup style, image;
};

// 1-2-5 steps of a decade: factors for mantissas up to 1, 2 and 5, else the last.
double decade_step(double s, const std::array<double, 4>& factors) {
    // s must be above zero for the logarithm; the callers clamp it to 1e-6 or more. With s = 240,
    // p is 100 and r is 2.4, so the third factor applies: {1, 2, 5, 10} gives 500.
    const double p = std::pow(10.0, std::floor(std::log10(s)));
    const double r = s / p;
    return p * (r <= 1 ? factors[0] : r <= 2 ? factors[1] : r <= 5 ? factors[2] : factors[3]);
}

}  // namespace

// ---- guide geometry ----

std::optional<std::pair<float, float>> fit_near_far(float nearest, float farthest, const PlotRenderConfig& c) {
    // The distances arrive infinite when no corner lies in front of the camera. The caller then
    // keeps the camera's own planes.
    if (!std::isfinite(nearest) || !std::isfinite(farthest) || !(farthest > 0.0f)) return std::nullopt;
    const float near0 = fmax_nan(nearest * c.near_scale, c.near_min);
    // Lower limit for far. It holds even against far_max, so a small far_max can't bring the two
    // planes together.
    const float low = near0 + 1.0f;
    float far0 = fmax_nan(farthest * c.far_scale, low);
    if (c.far_max < far0) far0 = fmax_nan(c.far_max, low);
    const float ratio = far0 / near0;
    // Limits far / near to a million to save depth precision, by moving near outwards: near 0.001
    // and far 5000 have a ratio of 5000000, so near becomes 0.005 unless near_min is larger. A
    // near of 0 gives an infinite ratio; it is left alone here and raised to 0.0001 below.
    const float near1 = std::isfinite(ratio) && ratio > 1000000.0f ? fmax_nan(far0 / 1000000.0f, c.near_min) : near0;
    const float near = fmax_nan(near1, 0.0001f);
    const float far = fmax_nan(far0, near + 0.001f);
    return std::pair{near, far};
}

double major_grid_step_3d(double ppu) {
    const double s = std::max(120.0 / ppu, 1e-6);
    if (!std::isfinite(s)) return 1.0;
    return decade_step(s, {1, 2, 5, 10});
}

// A tenth of the major step, unless more than 180 minor steps would then fit along one side of the
// ex by ey patch. With step 5 and ex 100, m is 0.5 and 200 would fit, so the minor step becomes 5,
// the same as the major one.
double minor_grid_step_3d(double step, double ex, double ey) {
    double m = step / 10.0;
    // The negated comparison also catches NaN, which a plain m <= 0 would let through.
    if (!(m > 0.0) || !std::isfinite(m)) m = std::max(step, 1.0);
    if (std::fabs(ex / m) > 180.0 || std::fabs(ey / m) > 180.0) m = std::max(step / 5.0, step);
    return m;
}

// Derives both line colours from one grid colour. Alpha is first kept within 0.08 to 0.22 for
// major and 0.04 to 0.14 for minor lines, so a grid alpha of 0.3 gives 0.22 and 0.135. On a light
// background the colour is darkened more and the alpha floors rise to 0.24 and 0.12, which makes
// the major alpha 0.24.
std::pair<Rgba, Rgba> grid_plane_colors(const Rgba& background, const Rgba& grid) {
    const float lum = 0.2126f * background[0] + 0.7152f * background[1] + 0.0722f * background[2];
    float major_alpha = std::min(0.22f, std::max(0.08f, grid[3]));
    float minor_alpha = std::min(0.14f, std::max(0.04f, 0.45f * grid[3]));
    float major_scale = 1.0f, minor_scale = 1.0f;
    // Two tests rather than a plain else: a NaN brightness meets neither and leaves the scales at
    // 1.
    if (lum <= 0.62f) {
        major_scale = 0.8f;
        minor_scale = 0.68f;
    } else if (lum > 0.62f) {
        major_scale = 0.45f;
        minor_scale = 0.33f;
        major_alpha = std::max(major_alpha, 0.24f);
        minor_alpha = std::max(minor_alpha, 0.12f);
    }
    const Rgba major{grid[0] * major_scale, grid[1] * major_scale, grid[2] * major_scale, major_alpha};
    const Rgba minor{grid[0] * minor_scale, grid[1] * minor_scale, grid[2] * minor_scale, minor_alpha};
    return {major, minor};
}

// Returns vertex pairs for a line list: three axes from the origin, then tick marks across them.
// With step 2 and extent 10 the length is min(10, 6) = 6 and ticks stand at 2 and 4, so there are
// 6 + 12 = 18 vertices.
std::vector<Vertex> axes_triad_vertices(double major_step, double extent) {
    static constexpr std::array<Rgba, 3> kColors{
        {{0.92f, 0.25f, 0.25f, 0.85f}, {0.35f, 0.9f, 0.45f, 0.85f}, {0.35f, 0.62f, 0.98f, 0.85f}}};
    static constexpr std::array<Vec3, 3> kDirections{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    // Direction in which the ticks cross their axis: those of x run along y, those of y and z
    // along x.
    static constexpr std::array<Vec3, 3> kOffsets{{{0, 1, 0}, {1, 0, 0}, {1, 0, 0}}};
    const float step = static_cast<float>(major_step);
    const float q_len = std::max(0.6f * static_cast<float>(extent), 0.5f);
    const float length = std::min(std::max(5.0f * step, 0.5f), q_len);
    std::vector<Vertex> out;
    for (int a = 0; a < 3; ++a) {
        const Vec3 end{kDirections[a][0] * length, kDirections[a][1] * length, kDirections[a][2] * length};
        out.push_back(flat_vertex({0, 0, 0}, kColors[a]));
        out.push_back(flat_vertex(end, kColors[a]));
    }
    const float q = std::max(step / 4.0f, 1e-6f);
    // Half the length of a tick: 4 percent of the axis length, but at least 0.01 and at most a
    // quarter step, with the quarter step winning when the limits clash.
    const float size = std::min(q, std::max(std::min(q, 0.01f), 0.04f * length));
    for (int a = 0; a < 3; ++a) {
        Rgba color = kColors[a];
        color[3] *= 0.85f;
        // The factor 0.999 keeps a tick off the axis tip, where rounding could otherwise place
        // one.
        for (int k = 1; k <= 6 && static_cast<float>(k) * step < 0.999f * length; ++k) {
            Vec3 c, lo, hi;
            for (int i = 0; i < 3; ++i) {
                c[i] = kDirections[a][i] * static_cast<float>(k) * step;
                lo[i] = c[i] - kOffsets[a][i] * size;
                hi[i] = c[i] + kOffsets[a][i] * size;
            }
            out.push_back(flat_vertex(lo, color));
            out.push_back(flat_vertex(hi, color));
        }
    }
    return out;
}

// Cuts a span into 2 to 5 intervals: 10 gives steps of 2, 7 gives 2 as well, and 3 gives 1. The
// lower limit keeps the logarithm defined for a zero or inverted span.
double grid_step_2d(double span) { return decade_step(std::max(span, 1e-6), {0.2, 0.5, 1, 2}); }

std::vector<Vertex> grid_lines_2d(float left, float right, float bottom, float top) {
    const Rgba color{80.0f / 255.0f, 80.0f / 255.0f, 80.0f / 255.0f, 1.0f};
    std::vector<Vertex> out;
    const double step_x = grid_step_2d(static_cast<double>(right) - left);
    const double step_y = grid_step_2d(static_cast<double>(top) - bottom);
    if (std::isfinite(step_x) && step_x > 0) {
        const float step = static_cast<float>(step_x);
        for (float v = static_cast<float>(std::ceil(left / step_x) * step_x); v <= right; v += step) {
            out.push_back(flat_vertex({v, bottom, 0}, color));
            out.push_back(flat_vertex({v, top, 0}, color));
        }
    }
    if (std::isfinite(step_y) && step_y > 0) {
        const float step = static_cast<float>(step_y);
        for (float v = static_cast<float>(std::ceil(bottom / step_y) * step_y); v <= top; v += step) {
            out.push_back(flat_vertex({left, v, 0}, color));
            out.push_back(flat_vertex({right, v, 0}, color));
        }
    }
    return out;
}

// ---- the pass ----

SceneRenderStats PlotRenderer::camera_to_target_viewport(gpu::CommandEncoder& encoder, const gpu::TextureView& color_view,
                                                         const gpu::TextureView& resolve_target, SubplotViewport viewport,
                                                         const PlotRenderConfig& cfg, const Camera& camera,
                                                         std::uint64_t axes, bool clear) {
    const auto start = std::chrono::steady_clock::now();
    set_msaa_samples(cfg.msaa_samples);
    // The depth convention flips the compare function built into a pipeline, and a filled slot
    // isn't checked against it. The slots are therefore cleared before the first ensure call of
    // the pass.
    if (cfg.reversed_depth != reversed_depth) {
        reversed_depth = cfg.reversed_depth;
        clear_pipelines();
    }
    // Requested after the sample count is set, as the depth and colour attachments must have equal
    // samples.
    const gpu::TextureView depth = depth_view();

    // Changes to the aspect ratio and the planes stay in this copy.
    Camera cam = camera;
    cam.aspect_ratio = static_cast<float>(std::max<std::uint32_t>(cfg.width, 1)) /
                       static_cast<float>(std::max<std::uint32_t>(cfg.height, 1));
    cam.reversed_depth = cfg.reversed_depth;
    cam.dirty = true;
    detail::log_debug(kTarget, "marvex-plot: renderer.camera_to_target_viewport.camera_ready axes_index={} aspect_ratio={} msaa_samples={}",
                   axes, cam.aspect_ratio, cfg.msaa_samples);
    const bool perspective = cam.projection.kind == Projection::Kind::Perspective;

    // An export's 3-D axes map their data into the camera's world by a model transform.
    static constexpr Mat4 kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const Mat4& model = axes < axes_models.size() ? axes_models[axes] : kIdentity;

    // Near and far planes around the visible data.
    if (cfg.depth_fit_enabled) {
        // The box is the union of the node bounds in data space; nodes without bounds don't count.
        // For a perspective camera its eight corners are then measured in view space.
        Bounds3 box = Bounds3::empty();
        bool any = false;
        for (const SceneNode* node : scene.visible_nodes())
            if (node->render_data->bounds) {
                extend_bounds(box, node->render_data->bounds->min);
                extend_bounds(box, node->render_data->bounds->max);
                any = true;
            }
        if (any && perspective) {
            // view_matrix is read directly below, so the matrices have to be brought up to date
            // first.
            cam.update_matrices();
            float nearest = INFINITY, farthest = -INFINITY;
            // The bits of k choose the corner: k = 5 is max x, min y, max z.
            for (int k = 0; k < 8; ++k) {
                const Vec4 p{(k & 1) ? box.max[0] : box.min[0], (k & 2) ? box.max[1] : box.min[1],
                             (k & 4) ? box.max[2] : box.min[2], 1.0f};
                const Vec4 v = transform(cam.view_matrix, transform(model, p));
                if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) continue;
                // The camera looks down negative z, so -v[2] is the distance in front of it.
                // Corners level with or behind the camera come to 0 and are left out.
                const float d = std::max(-v[2], 0.0f);
                if (d > 0) {
                    nearest = std::min(nearest, d);
                    farthest = std::max(farthest, d);
                }
            }
            if (auto planes = fit_near_far(nearest, farthest, cfg)) {
                cam.projection.perspective.near = planes->first;
                cam.projection.perspective.far = planes->second;
                // The matrices were computed above with the old planes.
                cam.dirty = true;
            }
        }
    }

    // Read after the fit so that it includes the new planes; the ground patch below is unprojected
    // with the same matrix.
    const Mat4 view_proj = cam.view_proj();
    ensure_axes_uniforms(axes + 1);
    queue.write_buffer(axes_uniform_buffers[axes], 0, gpu::bytes_of(camera_uniforms(view_proj, model)));
    detail::log_debug(kTarget, "marvex-plot: renderer.camera_to_target_viewport.uniforms_updated axes_index={}", axes);

    SceneRenderStats stats;
    stats.data_bounds = data_bounds;
    const std::uint32_t sw = std::max<std::uint32_t>(surface.width, 1), sh = std::max<std::uint32_t>(surface.height, 1);
    // A viewport that starts outside the surface records no pass, and the stats carry just the
    // data bounds. The test also keeps the subtractions below from wrapping.
    if (viewport.x >= sw || viewport.y >= sh) return stats;
    // Cut to the surface: with a surface width of 800, x = 600 and width 300 leave 200.
    const std::uint32_t w = std::min(sw - viewport.x, std::max<std::uint32_t>(viewport.width, 1));
    const std::uint32_t h = std::min(sh - viewport.y, std::max<std::uint32_t>(viewport.height, 1));
    const bool is_2d = cam.projection.kind == Projection::Kind::Orthographic;
    detail::log_debug(kTarget, "marvex-plot: renderer.camera_to_target_viewport.viewport_normalized axes_index={} viewport=({}, {}, {}, {}) is_2d={}",
                   axes, viewport.x, viewport.y, w, h, is_2d);
    if (is_2d) {
        const Orthographic& o = cam.projection.orthographic;
        detail::log_debug("marvex_plot.draw_camera",
                       "draw camera axes_index={} is_2d=true viewport=({}, {}, {}, {}) bounds=({}, {})..({}, {}) cfg_wh=({}, {})",
                       axes, viewport.x, viewport.y, w, h, o.left, o.bottom, o.right, o.top, cfg.width, cfg.height);
    } else {
        detail::log_debug("marvex_plot.draw_camera", "draw camera axes_index={} is_2d=false viewport=({}, {}, {}, {}) cfg_wh=({}, {})",
                       axes, viewport.x, viewport.y, w, h, cfg.width, cfg.height);
    }

    // Items.
    detail::log_debug(kTarget, "marvex-plot: renderer.camera_to_target_viewport.collect_render_items.start axes_index={}", axes);
    std::vector<Item> items;
    std::uint64_t total_vertices = 0, total_triangles = 0;
    // Takes whatever is visible. axes_index is compared for the log alone, so the split by axes
    // rests on the caller hiding the other nodes.
    for (const SceneNode* node : scene.visible_nodes()) {
        const RenderData& d = *node->render_data;
        const std::uint64_t count = item_vertex_count(d);
        if (node->axes_index == axes)
            detail::log_debug("marvex_plot.draw_item",
                           "draw item axes_index={} node_axes_index={} pipeline={} vertex_count={} has_indices={} "
                           "has_bounds={} gpu_vertices={}",
                           axes, node->axes_index, kind_name(d.pipeline), count, d.indices.has_value(),
                           d.bounds.has_value(), d.gpu_vertices.has_value());
        auto [vertices, indices] = node_gpu_buffers(node->id, d);
        if (!vertices) continue;
        ensure_pipeline(d.pipeline);
        total_vertices += count;
        if (d.indices) total_triangles += d.indices->size() / 3;
        items.push_back({&d, std::move(vertices), std::move(indices)});
    }
    detail::log_debug(kTarget, "marvex-plot: renderer.camera_to_target_viewport.collect_render_items.ok axes_index={} items={} total_vertices={} total_triangles={}",
                   axes, items.size(), total_vertices, total_triangles);

    // Without axes (an export, whose decorations are drawn apart) the pass adds no guides.
    const bool guides = cfg.show_axes;
    const bool grid_on = guides && axes_grid_enabled(axes);

    // 3-D guides: the ground patch and its step, the grid plane, the axes triad in front of the items.
    RenderData triad;
    gpu::Buffer plane_vertices, plane_indices;
    if (perspective && guides) {
        float x_min = INFINITY, x_max = -INFINITY, y_min = INFINITY, y_max = -INFINITY;
        int kept = 0;
        // The screen corners are unprojected at clip depths -1 and 1, and the ray through both
        // points is cut with the plane z = 0. The hits span the patch of ground in view.
        if (auto inv = inverse(view_proj)) {
            static constexpr std::array<std::array<float, 2>, 4> kCorners{{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}};
            for (const auto& c : kCorners) {
                Vec4 a = transform(*inv, {c[0], c[1], -1, 1});
                Vec4 b = transform(*inv, {c[0], c[1], 1, 1});
                auto usable_w = [](float wv) { return std::isfinite(wv) && std::fabs(wv) >= 1e-6f; };
                if (!usable_w(a[3]) || !usable_w(b[3])) continue;
                for (int i = 0; i < 3; ++i) {
                    a[i] /= a[3];
                    b[i] /= b[3];
                }
                bool finite = true;
                for (int i = 0; i < 3; ++i) finite &= std::isfinite(a[i]) && std::isfinite(b[i]);
                if (!finite) continue;
                const float dz = b[2] - a[2];
                // A ray almost parallel to the ground has no usable hit.
                if (!std::isfinite(dz) || std::fabs(dz) < 1e-8f) continue;
                // Solves a[2] + t * dz = 0: from z 4 to z -6, dz is -10 and t is 0.4. A t above 1
                // is accepted and lies beyond the second point, while t at or below 0 is a hit at
                // or behind the first.
                const float t = -a[2] / dz;
                if (!std::isfinite(t) || !(t > 0)) continue;
                const float x = a[0] + (b[0] - a[0]) * t, y = a[1] + (b[1] - a[1]) * t;
                x_min = fmin_nan(x_min, x);
                x_max = fmax_nan(x_max, x);
                y_min = fmin_nan(y_min, y);
                y_max = fmax_nan(y_max, y);
                ++kept;
            }
        }
        const Vec3& P = cam.position;
        const Vec3& T = cam.target;
        // Corners above the horizon give no hit, and fewer than two hits span no patch. It then
        // becomes a square around the camera target, sized by the view: at distance 10 and a field
        // of 60 degrees, half is 0.577 * 10 * 1.25, about 7.2.
        if (kept < 2) {
            const float dist = std::sqrt((P[0] - T[0]) * (P[0] - T[0]) + (P[1] - T[1]) * (P[1] - T[1]) +
                                         (P[2] - T[2]) * (P[2] - T[2]));
            const float half =
                std::max(std::tan(cam.projection.perspective.fov_y / 2) * std::max(dist, 0.001f) * 1.25f, 0.5f);
            x_min = T[0] - half;
            x_max = T[0] + half;
            y_min = T[1] - half;
            y_max = T[1] + half;
        }
        // A patch without width is treated as 0.001 wide before the 4 percent of padding is added.
        const float ex = std::max(std::fabs(x_max - x_min), 0.001f), ey = std::max(std::fabs(y_max - y_min), 0.001f);
        const float x0 = x_min - 0.04f * ex, x1 = x_max + 0.04f * ex, y0 = y_min - 0.04f * ey, y1 = y_max + 0.04f * ey;
        const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
        const float extent = std::max(ex, ey);

        // Pixels per data unit at the patch centre.
        double ppu = 1.0;
        // Projects the centre and the point one unit along x and measures the gap in pixels, which
        // major_grid_step_3d turns into a step. The y term is flipped because pixel rows run
        // downwards. ppu stays at 1 if one of the points can't be projected.
        const Vec4 pa = transform(view_proj, {cx, cy, 0, 1}), pb = transform(view_proj, {cx + 1, cy, 0, 1});
        auto ok_w = [](float wv) { return std::isfinite(wv) && std::fabs(wv) >= 1e-6f; };
        if (ok_w(pa[3]) && ok_w(pb[3])) {
            const double fw = w, fh = h;
            const double ax = fw * (pa[0] / pa[3] + 1) / 2, ay = fh * (1 - pa[1] / pa[3]) / 2;
            const double bx = fw * (pb[0] / pb[3] + 1) / 2, by = fh * (1 - pb[1] / pb[3]) / 2;
            const double dist = std::hypot(bx - ax, by - ay);
            if (std::isfinite(dist)) ppu = std::max(dist, 0.001);
        }
        const double step = major_grid_step_3d(ppu);

        if (grid_on) {
            const styling::PlotTheme th = theme.build_theme();
            const auto [major, minor] = grid_plane_colors(th.background_color(), th.grid_color());
            ensure_grid_plane_pipeline();
            ensure_axes_uniforms(axes + 1);
            GridParams g;
            g.major_step = static_cast<float>(step);
            g.minor_step = static_cast<float>(minor_grid_step_3d(step, ex, ey));
            // The fade ends after it starts, since both terms of fade_end are the larger: extent
            // 20 and step 5 fade from 12 to 19, extent 5 and step 5 from 5 to 10.
            g.fade_start = std::max(0.6f * extent, static_cast<float>(step));
            g.fade_end = std::max(0.95f * extent, static_cast<float>(2 * step));
            g.camera_pos = P;
            g.target_pos = {T[0], T[1], 0};
            g.major_color = major;
            g.minor_color = minor;
            queue.write_buffer(axes_grid_uniform_buffers[axes], 0, gpu::bytes_of(g));
            const Rgba white{1, 1, 1, 1};
            // The quad lies slightly under z = 0, so that data drawn at exactly that height
            // doesn't share its depth.
            const std::vector<Vertex> quad{flat_vertex({x0, y0, -0.0001f}, white), flat_vertex({x1, y0, -0.0001f}, white),
                                           flat_vertex({x1, y1, -0.0001f}, white), flat_vertex({x0, y1, -0.0001f}, white)};
            // Two triangles that share the diagonal from 0 to 2, hence the count of 6 in the
            // indexed draw.
            const std::vector<std::uint32_t> quad_indices{0, 1, 2, 0, 2, 3};
            plane_vertices = device.create_buffer_init("Vertex Buffer", gpu::as_bytes(std::span<const Vertex>(quad)),
                                                       gpu::BufferUsage::Vertex);
            plane_indices = device.create_buffer_init(
                "Index Buffer", gpu::as_bytes(std::span<const std::uint32_t>(quad_indices)), gpu::BufferUsage::Index);
        }

        triad.pipeline = PipelineType::Lines;
        triad.vertices = axes_triad_vertices(step, extent);
        triad.material.color = {1, 1, 1, 1};
        triad.material.width = 0.5f;
        // An unindexed item is drawn through its draw_calls, so without this entry the triad
        // wouldn't appear.
        triad.draw_calls = {vertex_draw_call(triad.vertices.size())};
        gpu::Buffer triad_buffer = device.create_buffer_init(
            "Vertex Buffer", gpu::as_bytes(std::span<const Vertex>(triad.vertices)), gpu::BufferUsage::Vertex);
        ensure_pipeline(PipelineType::Lines);
        items.insert(items.begin(), Item{&triad, std::move(triad_buffer), {}});
        total_vertices += triad.vertices.size();
    }

    // Per-item resources.
    bool any_textured = false;
    for (Item& item : items) {
        const RenderData& d = *item.data;
        if (is_point_kind(d.pipeline) && !d.vertices.empty()) {
            const std::vector<Vertex> quads = expand_point_billboards(d.vertices);
            item.billboard = device.create_buffer_init("Vertex Buffer", gpu::as_bytes(std::span<const Vertex>(quads)),
                                                       gpu::BufferUsage::Vertex);
            item.billboard_count = u32(quads.size());
        }
        any_textured |= d.pipeline == PipelineType::Textured;
    }
    if (any_textured) ensure_image_pipeline();
    for (Item& item : items) {
        const RenderData& d = *item.data;
        if (d.pipeline == PipelineType::Textured && d.image)
            item.image = create_image_bind_group(d.image->width, d.image->height, d.image->pixels).bind_group;
        // Made even for points without a billboard, because the point pipelines declare a style
        // group either way.
        if (is_point_kind(d.pipeline))
            item.style = create_point_style_bind_group(point_style_uniforms(d.material)).second;
    }

    // 2-D: grid lines and the direct block; 3-D: the camera pipelines.
    gpu::Buffer grid_buffer;
    const std::array<float, 2> viewport_px{static_cast<float>(std::max<std::uint32_t>(w, 1)),
                                           static_cast<float>(std::max<std::uint32_t>(h, 1))};
    if (is_2d) {
        if (grid_on && axes < axes_cameras.size() &&
            axes_cameras[axes].projection.kind == Projection::Kind::Orthographic) {
            const Orthographic& o = axes_cameras[axes].projection.orthographic;
            write_axes_direct_uniforms(axes, {o.left, o.bottom}, {o.right, o.top}, viewport_px);
            ensure_direct_line_pipeline();
            const std::vector<Vertex> lines = grid_lines_2d(o.left, o.right, o.bottom, o.top);
            if (!lines.empty())
                grid_buffer = device.create_buffer_init("Vertex Buffer", gpu::as_bytes(std::span<const Vertex>(lines)),
                                                        gpu::BufferUsage::Vertex);
        }
        const Orthographic& o = cam.projection.orthographic;
        // Comes after the write for the grid lines and replaces it, so lines and data are drawn
        // with the same bounds, those of cam.
        write_axes_direct_uniforms(axes, {o.left, o.bottom}, {o.right, o.top}, viewport_px);
        // The draw loop reads these slots by index and creates nothing, so they are filled up
        // front, whatever kinds the items have.
        ensure_direct_triangle_pipeline();
        ensure_direct_line_pipeline();
        ensure_direct_point_pipeline();
    } else {
        ensure_pipeline(PipelineType::Triangles);
        ensure_pipeline(PipelineType::Lines);
        ensure_pipeline(PipelineType::Points);
    }
    ensure_axes_uniforms(axes + 1);
    // Uses the clipped size, the same one that set_viewport gets.
    queue.write_buffer(axes_marker_screen_buffers[axes], 0, gpu::bytes_of(MarkerScreenUniforms{viewport_px, {0, 0}}));

    const bool use_msaa = sample_count >= 2;
    detail::log_debug(kTarget, "marvex-plot: renderer.camera_to_target_viewport.render_pass_start axes_index={} use_msaa={} clear_background={}",
                   axes, use_msaa, clear);
    gpu::RenderPassColorAttachment color;
    color.view = color_view;
    // The caller leaves this empty until the last axes; up to then the samples stay in the
    // multisampled view for the next pass to load.
    if (use_msaa) color.resolve_target = resolve_target;
    // A clear isn't limited by the scissor set below, so a second one would wipe the axes already
    // drawn. Later axes load instead.
    color.load_op = clear ? gpu::LoadOp::Clear : gpu::LoadOp::Load;
    color.store_op = gpu::StoreOp::Store;
    color.clear_value = {cfg.background_color[0], cfg.background_color[1], cfg.background_color[2],
                         cfg.background_color[3]};
    // Depth is cleared whatever the clear flag says, since depths from another axes' camera mean
    // nothing here. The far value matches the compare function of the pipelines.
    const gpu::RenderPassDepthStencilAttachment depth_desc{depth, gpu::LoadOp::Clear, gpu::StoreOp::Store,
                                                           cfg.reversed_depth ? 0.0f : 1.0f};
    gpu::RenderPass pass = encoder.begin_render_pass({"Plot Camera Viewport Pass", {color}, depth_desc});
    // The viewport scales clip space to the cell, while the scissor stops pixels that would fall
    // outside it.
    pass.set_viewport(static_cast<float>(viewport.x), static_cast<float>(viewport.y), static_cast<float>(std::max(w, 1u)),
                      static_cast<float>(std::max(h, 1u)), 0.0f, 1.0f);
    pass.set_scissor_rect(viewport.x, viewport.y, std::max(w, 1u), std::max(h, 1u));
    detail::log_debug(kTarget, "marvex-plot: renderer.camera_to_target_viewport.render_pass_ready axes_index={} viewport=({}, {}, {}, {})",
                   axes, viewport.x, viewport.y, std::max(w, 1u), std::max(h, 1u));

    // Returns references into the per-axes lists, so ensure_axes_uniforms mustn't be called
    // between here and the end of the pass: growth could move the elements.
    auto axes_group = [&](const std::vector<gpu::BindGroup>& list, const gpu::BindGroup& shared) -> const gpu::BindGroup& {
        return axes < list.size() ? list[axes] : shared;
    };
    const gpu::BindGroup& camera_group = axes_group(axes_uniform_bind_groups, uniform_bind_group);
    const gpu::BindGroup& direct_group = axes_group(axes_direct_bind_groups, direct_uniform_bind_group);
    const gpu::BindGroup& grid_group = axes_group(axes_grid_bind_groups, grid_uniform_bind_group);
    const gpu::BindGroup& screen_group = axes_group(axes_marker_screen_bind_groups, marker_screen_bind_group);

    const gpu::RenderPipeline& direct_line = pipelines[static_cast<std::size_t>(PipelineSlot::DirectLine)];
    // The direct pipelines ignore depth, so the grid lines go first to lie under the data.
    if (grid_buffer && direct_line) {
        detail::log_debug(kTarget, "marvex-plot: renderer.camera_to_target_viewport.draw_grid_start axes_index={} vertex_buffer_size={}",
                       axes, grid_buffer.size());
        pass.set_pipeline(direct_line);
        pass.set_bind_group(0, direct_group);
        pass.set_vertex_buffer(0, grid_buffer);
        pass.draw(u32(grid_buffer.size() / sizeof(Vertex)), 1, 0, 0);
        detail::log_debug(kTarget, "marvex-plot: renderer.camera_to_target_viewport.draw_grid_ok axes_index={}", axes);
    }

    for (std::size_t j = 0; j < items.size(); ++j) {
        const Item& item = items[j];
        const RenderData& d = *item.data;
        const PipelineType kind = d.pipeline;
        const bool point = is_point_kind(kind);
        // Images are left out because they have a pipeline of their own, which takes the direct
        // uniforms whichever camera is used.
        const bool use_direct = is_2d && kind != PipelineType::Textured;
        detail::log_debug(kTarget, "marvex-plot: renderer.camera_to_target_viewport.draw_item_start axes_index={} item_index={} pipeline={} use_direct={} textured={} indexed={} draw_calls={} point_buffer={} ",
                       axes, j, kind_name(kind), use_direct, kind == PipelineType::Textured, bool(item.indices),
                       d.draw_calls.size(), bool(item.billboard));
        if (use_direct) {
            const PipelineSlot slot = kind == PipelineType::Triangles ? PipelineSlot::DirectTriangle
                                      : kind == PipelineType::Lines   ? PipelineSlot::DirectLine
                                                                      : PipelineSlot::DirectPoint;
            pass.set_pipeline(pipelines[static_cast<std::size_t>(slot)]);
            pass.set_bind_group(0, direct_group);
            // The direct point pipeline has no marker screen group, so index 2 isn't set on this
            // branch.
            if (point && item.style) pass.set_bind_group(1, item.style);
            detail::log_debug(kTarget, "marvex-plot: renderer.camera_to_target_viewport.draw_item_pipeline_ready axes_index={} item_index={} branch=direct",
                           axes, j);
        } else if (kind == PipelineType::Textured) {
            // Nothing to sample without an image: the pipeline's image group would be unbound.
            if (!item.image) continue;
            pass.set_pipeline(pipelines[static_cast<std::size_t>(PipelineSlot::Image)]);
            pass.set_bind_group(0, direct_group);
            pass.set_bind_group(1, item.image);
            detail::log_debug(kTarget, "marvex-plot: renderer.camera_to_target_viewport.draw_item_pipeline_ready axes_index={} item_index={} branch=textured",
                           axes, j);
        } else {
            pass.set_pipeline(pipeline_for(kind));
            pass.set_bind_group(0, camera_group);
            if (point) {
                if (item.style) pass.set_bind_group(1, item.style);
                pass.set_bind_group(2, screen_group);
            }
            detail::log_debug(kTarget, "marvex-plot: renderer.camera_to_target_viewport.draw_item_pipeline_ready axes_index={} item_index={} branch=standard",
                           axes, j);
        }
        if (use_direct && point && item.billboard) {
            pass.set_vertex_buffer(0, item.billboard);
            pass.draw(item.billboard_count, 1, 0, 0);
            detail::log_debug(kTarget, "marvex-plot: renderer.camera_to_target_viewport.draw_item_ok axes_index={} item_index={} mode=direct_points vertices={}",
                           axes, j, item.billboard_count);
            continue;
        }
        pass.set_vertex_buffer(0, !use_direct && point && item.billboard ? item.billboard : item.vertices);
        // An index list takes precedence, and the item's draw_calls are then ignored.
        if (item.indices) {
            pass.set_index_buffer(item.indices, gpu::IndexFormat::Uint32);
            if (d.indices) {
                pass.draw_indexed(u32(d.indices->size()), 1, 0, 0, 0);
                detail::log_debug(kTarget, "marvex-plot: renderer.camera_to_target_viewport.draw_item_ok axes_index={} item_index={} mode=indexed indices={}",
                               axes, j, d.indices->size());
            }
            continue;
        }
        // draw_calls describe the vertices before expansion, so the quads are drawn with their own
        // count.
        if (point && item.billboard) {
            pass.draw(item.billboard_count, 1, 0, 0);
            continue;
        }
        for (const DrawCall& call : d.draw_calls) {
            pass.draw(u32(call.vertex_count), u32(call.instance_count), u32(call.vertex_offset), 0);
            detail::log_debug(kTarget, "marvex-plot: renderer.camera_to_target_viewport.draw_call_ok axes_index={} item_index={} mode=draw vertex_offset={} vertex_count={} instances={}",
                           axes, j, call.vertex_offset, call.vertex_count, call.instance_count);
        }
    }

    const gpu::RenderPipeline& grid_plane = pipelines[static_cast<std::size_t>(PipelineSlot::GridPlane)];
    // Drawn last because the plane is translucent and writes no depth: the items must already be
    // in the colour and depth buffers for it to blend over what lies behind and stay hidden by
    // what is nearer. The buffers are filled just for a perspective camera with the grid on.
    if (plane_vertices && plane_indices && grid_plane) {
        detail::log_debug(kTarget, "marvex-plot: renderer.camera_to_target_viewport.draw_grid_plane_start axes_index={}", axes);
        pass.set_pipeline(grid_plane);
        pass.set_bind_group(0, camera_group);
        pass.set_bind_group(1, grid_group);
        pass.set_vertex_buffer(0, plane_vertices);
        pass.set_index_buffer(plane_indices, gpu::IndexFormat::Uint32);
        pass.draw_indexed(6, 1, 0, 0, 0);
        detail::log_debug(kTarget, "marvex-plot: renderer.camera_to_target_viewport.draw_grid_plane_ok axes_index={}", axes);
    }
    pass.end();
    detail::log_debug(kTarget, "marvex-plot: renderer.camera_to_target_viewport.ok axes_index={} total_vertices={} total_triangles={}",
                   axes, total_vertices, total_triangles);
    // Includes the triad's vertices but not those of the grid lines or the ground plane.
    stats.vertex_count = total_vertices;
    stats.triangle_count = total_triangles;
    stats.render_time_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return stats;
}

}  // namespace marvex_plot::core
