// Scene-to-target rendering: the whole figure in one pass with the first camera, or one pass per
// non-empty axes of a subplot grid.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>

#include "marvex/marvex-plot/core/plot_log.hpp"
#include "marvex/marvex-plot/core/plot_renderer.hpp"

namespace marvex_plot::core {

namespace {

// Renders the visible scene into one target and returns counts and timing. scene_to_target handles
// a single axes itself: it uploads uniforms, gathers the nodes into Items, creates their image,
// style and billboard resources, and then records one pass. With two or more axes, or explicit
// rectangles, it hands over to axes_to_viewports, which hides the nodes of other axes, sets
// data_bounds and calls camera_to_target_viewport for each axes that has nodes. Both change shared
// renderer state, namely the sample count and the uniform buffers, so the order of the steps
// matters.
constexpr std::string_view kTarget = "marvex_plot::core::plot_renderer";

// Clamps instead of wrapping: 4294967299 becomes 4294967295, where a plain cast would give 3.
std::uint32_t u32(std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX)); }

double elapsed_ms(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

bool is_point_kind(PipelineType kind) { return kind == PipelineType::Points || kind == PipelineType::Scatter3; }

std::uint64_t item_vertex_count(const RenderData& d) {
    if (!d.vertices.empty()) return d.vertices.size();
    return d.gpu_vertices ? d.gpu_vertices->vertex_count : 0;
}

// What the draw loop needs for one node. data points into the scene's render data, so an Item
// mustn't outlive the call. billboard holds points expanded to quads and, if set, is drawn in
// place of vertices.
struct Item {
    const RenderData* data = nullptr;
    gpu::Buffer vertices, indices, billboard;
    std::uint32_t billboard_count = 0;
    gpu::BindGroup style, image;
};

}  // namespace

SceneRenderStats PlotRenderer::scene_to_target(gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                                               const PlotRenderConfig& cfg) {
    const auto [rows, cols] = subplot_grid();
    // Saturates instead of overflowing. cols is tested first because it is the divisor; with cols
    // 0 the product is 0, which leads to the single-axes branch unless rectangles are set.
    const std::uint64_t axes_count =
        cols != 0 && rows > std::numeric_limits<std::uint64_t>::max() / cols ? std::numeric_limits<std::uint64_t>::max()
                                                                             : rows * cols;
    const auto start = std::chrono::steady_clock::now();
    detail::log_debug(kTarget, "marvex-plot: renderer.scene_to_target.start rows={} cols={} axes_count={} width={} height={}",
                   rows, cols, axes_count, cfg.width, cfg.height);
    if (axes_count >= 2 || axes_rects) return axes_to_viewports(encoder, target, cfg);

    detail::log_debug(kTarget, "marvex-plot: renderer.scene_to_target.branch_single_axes");
    // Comes before the pipelines, the depth view and the MSAA view are asked for, since they have
    // to share one sample count.
    set_msaa_samples(cfg.msaa_samples);
    if (axes_cameras.empty()) {
        std::fputs("marvex_plot: axes_cameras must contain at least one camera\n", stderr);
        std::abort();
    }
    // A copy, so the target's aspect ratio isn't written into the stored camera. The dirty flag
    // makes view_proj() work from the new ratio.
    Camera camera = axes_cameras[0];
    camera.aspect_ratio = static_cast<float>(cfg.width) / static_cast<float>(cfg.height);
    camera.dirty = true;
    const CameraUniforms camera_block = camera_uniforms(camera.view_proj());
    queue.write_buffer(uniform_buffer, 0, gpu::bytes_of(camera_block));
    ensure_axes_uniforms(1);
    queue.write_buffer(axes_uniform_buffers[0], 0, gpu::bytes_of(camera_block));

    SceneRenderStats stats;
    std::vector<Item> items;
    bool any_textured = false;
    for (const SceneNode* node : scene.visible_nodes()) {
        // Dereferenced as it is: visible_nodes() has to leave out nodes without render data.
        const RenderData& d = *node->render_data;
        auto [vertices, indices] = node_gpu_buffers(node->id, d);
        if (!vertices) continue;
        // Built now because pipeline_for, used inside the pass, doesn't create anything.
        ensure_pipeline(d.pipeline);
        items.push_back({&d, std::move(vertices), std::move(indices)});
        stats.vertex_count += item_vertex_count(d);
        if (d.indices) stats.triangle_count += d.indices->size() / 3;
        any_textured |= d.pipeline == PipelineType::Textured;
    }

    // Images are placed by data range instead of by camera. The range is data_bounds if set, else
    // the union of the bounds of the gathered items, textured or not, else -1 to 1.
    if (any_textured) {
        ensure_image_pipeline();
        double x_min = INFINITY, x_max = -INFINITY, y_min = INFINITY, y_max = -INFINITY;
        bool any = false;
        for (const Item& item : items) {
            if (!item.data->bounds) continue;
            const Bounds3& b = *item.data->bounds;
            x_min = fmin_nan(static_cast<float>(x_min), b.min[0]);
            x_max = fmax_nan(static_cast<float>(x_max), b.max[0]);
            y_min = fmin_nan(static_cast<float>(y_min), b.min[1]);
            y_max = fmax_nan(static_cast<float>(y_max), b.max[1]);
            any = true;
        }
        if (data_bounds) {
            x_min = data_bounds->x_min;
            x_max = data_bounds->x_max;
            y_min = data_bounds->y_min;
            y_max = data_bounds->y_max;
        } else if (!any) {
            x_min = y_min = -1;
            x_max = y_max = 1;
        }
        constexpr double kEps = 2.220446049250313e-16;
        // A range without width is opened by half a unit each way: 3 to 3 becomes 2.5 to 3.5.
        if (std::fabs(x_max - x_min) < kEps) {
            x_min -= 0.5;
            x_max += 0.5;
        }
        if (std::fabs(y_max - y_min) < kEps) {
            y_min -= 0.5;
            y_max += 0.5;
        }
        detail::log_trace("marvex_plot", "direct uniforms bounds x=({}, {}) y=({}, {}) size=({}, {})", x_min, x_max, y_min,
                       y_max, cfg.width, cfg.height);
        const DirectUniforms direct = direct_uniforms(
            {static_cast<float>(x_min), static_cast<float>(y_min)}, {static_cast<float>(x_max), static_cast<float>(y_max)},
            {static_cast<float>(cfg.width), static_cast<float>(cfg.height)});
        queue.write_buffer(direct_uniform_buffer, 0, gpu::bytes_of(direct));
        ensure_axes_uniforms(1);
        if (!axes_direct_uniform_buffers.empty())
            queue.write_buffer(axes_direct_uniform_buffers[0], 0, gpu::bytes_of(direct));
    }

    for (Item& item : items) {
        const RenderData& d = *item.data;
        if (d.pipeline == PipelineType::Textured && d.image)
            item.image = create_image_bind_group(d.image->width, d.image->height, d.image->pixels).bind_group;
        if (is_point_kind(d.pipeline)) {
            item.style = create_point_style_bind_group(point_style_uniforms(d.material)).second;
            // Points held on the GPU have no vertices here to expand, so they get a style but no
            // billboard.
            if (!d.vertices.empty()) {
                const std::vector<Vertex> quads = expand_point_billboards(d.vertices);
                item.billboard = device.create_buffer_init(
                    "Vertex Buffer", gpu::as_bytes(std::span<const Vertex>(quads)), gpu::BufferUsage::Vertex);
                item.billboard_count = u32(quads.size());
            }
        }
    }

    const MarkerScreenUniforms screen{{static_cast<float>(std::max<std::uint32_t>(cfg.width, 1)),
                                       static_cast<float>(std::max<std::uint32_t>(cfg.height, 1))},
                                      {0.0f, 0.0f}};
    queue.write_buffer(marker_screen_uniform_buffer, 0, gpu::bytes_of(screen));
    ensure_axes_uniforms(1);
    queue.write_buffer(axes_marker_screen_buffers[0], 0, gpu::bytes_of(screen));

    const gpu::TextureView depth = depth_view();
    const bool msaa = sample_count >= 2;
    gpu::RenderPassColorAttachment color;
    // With MSAA the pass draws into the multisampled view and is resolved into target at its end;
    // otherwise it draws into target directly.
    color.view = msaa ? msaa_color_view() : target;
    if (msaa) color.resolve_target = target;
    color.load_op = gpu::LoadOp::Clear;
    color.store_op = gpu::StoreOp::Store;
    const Rgba& bg = cfg.background_color;
    color.clear_value = {bg[0], bg[1], bg[2], bg[3]};
    // Depth starts at the far value, 0 when reversed, so that the first fragment passes the
    // compare set in ensure_slot. It is discarded afterwards because no later pass here loads it.
    gpu::RenderPassDepthStencilAttachment depth_attachment_desc{depth, gpu::LoadOp::Clear, gpu::StoreOp::Discard,
                                                                reversed_depth ? 0.0f : 1.0f};
    gpu::RenderPass pass = encoder.begin_render_pass({"Plot Render Pass", {color}, depth_attachment_desc});

    // Scene order is kept, and it decides what lies on top where depth isn't tested, as with
    // images.
    for (const Item& item : items) {
        const RenderData& d = *item.data;
        if (d.pipeline == PipelineType::Textured) {
            // Nothing to sample without an image: the pipeline's image group would be unbound.
            if (!item.image) continue;
            pass.set_pipeline(pipelines[static_cast<std::size_t>(PipelineSlot::Image)]);
            pass.set_bind_group(0, direct_uniform_bind_group);
            pass.set_bind_group(1, item.image);
        } else {
            pass.set_pipeline(pipeline_for(d.pipeline));
            pass.set_bind_group(0, uniform_bind_group);
            if (is_point_kind(d.pipeline)) {
                if (item.style) pass.set_bind_group(1, item.style);
                pass.set_bind_group(2, marker_screen_bind_group);
            }
        }
        pass.set_vertex_buffer(0, item.billboard ? item.billboard : item.vertices);
        if (item.indices) {
            pass.set_index_buffer(item.indices, gpu::IndexFormat::Uint32);
            if (d.indices) {
                detail::log_trace("marvex_plot", "draw indexed count={}", d.indices->size());
                pass.draw_indexed(u32(d.indices->size()), 1, 0, 0, 0);
            }
            continue;
        }
        detail::log_trace("marvex_plot", "draw direct vertices");
        // The draw arguments are read from a GPU buffer when the commands run, so no count is
        // needed here.
        if (d.gpu_vertices && d.gpu_vertices->indirect) {
            pass.draw_indirect(gpu_buffer_of(d.gpu_vertices->indirect->buffer), d.gpu_vertices->indirect->offset);
        } else if (item.billboard) {
            pass.draw(item.billboard_count, 1, 0, 0);
        } else {
            for (const DrawCall& call : d.draw_calls) {
                detail::log_trace("marvex_plot", "draw vertices offset={} count={} instances={}", call.vertex_offset,
                               call.vertex_count, call.instance_count);
                pass.draw(u32(call.vertex_count), u32(call.instance_count), u32(call.vertex_offset), 0);
            }
        }
    }
    pass.end();
    stats.data_bounds = data_bounds;
    // Time spent recording on the CPU; the encoder's commands haven't run yet.
    stats.render_time_ms = elapsed_ms(start);
    stats.success = true;
    return stats;
}

// Runs one pass per axes that has visible nodes. The passes share a colour view: the first is told
// to clear it, later ones load it, and with MSAA the last is given target to resolve into. For a 2
// by 2 grid with nodes in axes 1 and 3, active is {1, 3}, so axes 1 clears and axes 3 resolves. A
// node whose axes_index has no viewport is drawn in none of them.
SceneRenderStats PlotRenderer::axes_to_viewports(gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                                                 const PlotRenderConfig& cfg) {
    const auto start = std::chrono::steady_clock::now();
    const auto [rows, cols] = subplot_grid();
    const std::vector<SubplotViewport> viewports =
        axes_rects ? *axes_rects : subplot_viewports(cfg.width, cfg.height, rows, cols);
    detail::log_debug(kTarget, "marvex-plot: renderer.scene_to_target.branch_subplot_axes viewports={}", viewports.size());
    const std::uint32_t m = std::max<std::uint32_t>(cfg.msaa_samples, 1);
    detail::log_debug(kTarget,
                   "marvex-plot: renderer.axes_to_viewports.start viewport_count={} msaa_samples={} width={} height={}",
                   viewports.size(), m, cfg.width, cfg.height);

    std::map<std::uint64_t, std::vector<std::uint64_t>> groups;
    std::vector<std::uint64_t> all_visible;
    for (const SceneNode* node : scene.visible_nodes()) {
        groups[node->axes_index].push_back(node->id);
        all_visible.push_back(node->id);
    }
    // Unlike the single-axes route, a missing camera is filled in with a 2-D default, which stays
    // in axes_cameras.
    if (axes_cameras.empty()) axes_cameras.push_back(Camera::default_2d());
    ensure_axes_uniforms(std::max<std::size_t>(viewports.size(), 1));

    std::vector<std::uint64_t> active;
    for (std::uint64_t i = 0; i < viewports.size(); ++i)
        if (groups.count(i)) active.push_back(i);

    if (active.empty()) {
        detail::log_debug(kTarget, "marvex-plot: renderer.axes_to_viewports.no_active_axes");
    } else {
        const std::uint64_t first = active.front(), last = active.back();
        set_msaa_samples(m);
        // Taken from sample_count rather than m, as the pass does, so both agree on whether there
        // is a resolve.
        const bool msaa = sample_count >= 2;
        const gpu::TextureView color = msaa ? msaa_color_view() : target;
        for (std::uint64_t i = 0; i < viewports.size(); ++i) {
            const SubplotViewport& v = viewports[i];
            detail::log_debug(kTarget, "marvex-plot: renderer.axes_to_viewports.viewport axes_index={} viewport=({}, {}, {}, {})",
                           i, v.x, v.y, v.width, v.height);
            auto group = groups.find(i);
            if (group == groups.end()) {
                detail::log_debug(kTarget, "marvex-plot: renderer.axes_to_viewports.skip_empty_axes axes_index={}", i);
                continue;
            }
            // camera_to_target_viewport draws whatever is visible, so nodes of other axes are
            // switched off for this pass. hidden records just those switched off here, and the end
            // of the loop body restores them; an early exit in between would leave them invisible.
            std::vector<std::uint64_t> hidden;
            for (std::uint64_t id : all_visible) {
                if (std::find(group->second.begin(), group->second.end(), id) != group->second.end()) continue;
                SceneNode* node = scene.node(id);
                if (node && node->visible) {
                    node->visible = false;
                    hidden.push_back(id);
                }
            }
            const Camera camera = i < axes_cameras.size() ? axes_cameras[i] : Camera::default_2d();

            double x_min = INFINITY, x_max = -INFINITY, y_min = INFINITY, y_max = -INFINITY;
            auto widen = [&](float x, float y) {
                x_min = fmin_nan(static_cast<float>(x_min), x);
                x_max = fmax_nan(static_cast<float>(x_max), x);
                y_min = fmin_nan(static_cast<float>(y_min), y);
                y_max = fmax_nan(static_cast<float>(y_max), y);
            };
            for (const SceneNode* node : scene.visible_nodes()) {
                const RenderData& d = *node->render_data;
                if (d.bounds) {
                    widen(d.bounds->min[0], d.bounds->min[1]);
                    widen(d.bounds->max[0], d.bounds->max[1]);
                } else {
                    for (const Vertex& vx : d.vertices) widen(vx.position[0], vx.position[1]);
                }
            }
            // Pads by 4 percent of the span, which is taken as at least 0.1: 0 to 10 becomes -0.4
            // to 10.4, and a lone point at 5 becomes 4.996 to 5.004. If no node supplies a point,
            // the infinities remain and the bounds are cleared.
            if (x_min < INFINITY && x_max > -INFINITY) {
                const double span_x = std::max(x_max - x_min, 0.1), span_y = std::max(y_max - y_min, 0.1);
                // Overwritten for each axes drawn, so after the loop, and in the returned stats,
                // the bounds belong to the last one.
                data_bounds = DataBounds{x_min - 0.04 * span_x, x_max + 0.04 * span_x, y_min - 0.04 * span_y,
                                         y_max + 0.04 * span_y};
            } else {
                data_bounds.reset();
            }

            // The size becomes that of the cell, from which the pass derives its aspect ratio.
            PlotRenderConfig axes_config = cfg;
            axes_config.width = v.width;
            axes_config.height = v.height;
            axes_config.msaa_samples = m;
            detail::log_debug(kTarget,
                           "marvex-plot: renderer.axes_to_viewports.axes_ready axes_index={} node_count={} "
                           "first_axes={} last_axes={}",
                           i, group->second.size(), i == first, i == last);
            camera_to_target_viewport(encoder, color, msaa && i == last ? target : gpu::TextureView{}, v, axes_config,
                                      camera, i, i == first);
            detail::log_debug(kTarget, "marvex-plot: renderer.axes_to_viewports.axes_render_ok axes_index={}", i);
            for (std::uint64_t id : hidden)
                if (SceneNode* node = scene.node(id)) node->visible = true;
        }
        detail::log_debug(kTarget, "marvex-plot: renderer.axes_to_viewports.ok");
    }

    // Counts run over the whole scene, hidden nodes included, and leave out vertices held on the
    // GPU, whereas the single-axes route counts visible nodes and includes those. Unindexed
    // triangles count as well: 9 vertices give 3.
    SceneRenderStats stats;
    for (const auto& [id, node] : scene.nodes) {
        if (!node.render_data) continue;
        const RenderData& d = *node.render_data;
        stats.vertex_count += d.vertices.size();
        if (d.pipeline == PipelineType::Triangles)
            stats.triangle_count += (d.indices ? d.indices->size() : d.vertices.size()) / 3;
    }
    stats.data_bounds = data_bounds;
    stats.render_time_ms = elapsed_ms(start);
    stats.success = true;
    return stats;
}

}  // namespace marvex_plot::core
