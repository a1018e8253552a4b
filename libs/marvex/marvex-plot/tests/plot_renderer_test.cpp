// The renderer record on lavapipe: construction, pipelines and their states, caches, per-axes uniforms,
// and the scene-to-target paths drawn into a target of the test's own.
#include <gtest/gtest.h>

#include "common/logging/log.hpp"
#include "gpu_test_support.hpp"
#include "marvex/marvex-plot/styling/theme.hpp"

namespace marvex_plot::core {
namespace {

using testing::Pixel;

// Builds the renderer through the same entry point for all tests here. The shared_lavapipe call
// comes first and is made for its effect, as its result is not used.
PlotRenderer make_renderer(std::uint32_t w, std::uint32_t h) {
    testing::shared_lavapipe();
    auto r = export_::render_figure_native_surface(w, h);
    EXPECT_TRUE(r) << r.error();
    return std::move(*r);
}

// Draws the renderer's scene into a fresh w x h target and reads it back.
std::vector<std::uint8_t> draw_scene(PlotRenderer& r, SceneRenderStats* stats = nullptr) {
    const std::uint32_t w = r.config.width, h = r.config.height;
    // The target takes its size from the renderer's own config, so the scene is drawn at the size
    // the renderer was made with. CopySrc is needed for the copy into the readback buffer below.
    gpu::Texture target = r.device.create_texture(
        {"target", w, h, 1, gpu::TextureFormat::Rgba8Unorm, gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
    gpu::CommandEncoder encoder = r.device.create_command_encoder("test");
    // This only records into the encoder. Nothing has been drawn until the submit below, although
    // the stats are already complete.
    const SceneRenderStats s = r.scene_to_target(encoder, target.create_view(), r.config);
    if (stats) *stats = s;
    // Rows in the buffer may be padded beyond w * 4 bytes, so the buffer is sized by the pitch and
    // not by the pixel width.
    const std::uint32_t pitch = gpu::padded_bytes_per_row(w);
    gpu::Buffer readback = r.device.create_buffer(
        {"readback", std::uint64_t{pitch} * h, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
    encoder.copy_texture_to_buffer(target, readback, 0, pitch, h, w, h);
    // The copy must be submitted before the buffer is read on the host, because until then it
    // exists only as a recorded command.
    r.queue.submit({encoder.finish()});
    EXPECT_TRUE(export_::read_buffer_to_host(r.device, readback));
    std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
    const auto bytes = readback.mapped_range(0, readback.size());
    // Copies w * 4 bytes from each padded row, so that the result is tightly packed and a pixel
    // can be found from the width alone.
    for (std::uint32_t y = 0; y < h; ++y) std::copy_n(bytes.data() + y * pitch, w * 4, out.data() + y * w * 4);
    return out;
}

SceneNode triangle_node(std::uint64_t id, std::uint64_t axes, Rgba color, bool indexed) {
    SceneNode n;
    n.id = id;
    n.axes_index = axes;
    RenderData d;
    d.pipeline = PipelineType::Triangles;
    // The corners (-1, -1), (3, -1) and (-1, 3) make a triangle whose long side is x + y = 2. It
    // therefore covers the whole square from -1 to 1, and with it a view of 0 to 1.
    d.vertices = {flat_vertex({-1, -1, 0}, color), flat_vertex({3, -1, 0}, color), flat_vertex({-1, 3, 0}, color)};
    if (indexed) d.indices = std::vector<std::uint32_t>{0, 1, 2};
    // The draw call counts vertices in both variants; with indices, the list 0, 1, 2 names the
    // same three.
    d.draw_calls = {vertex_draw_call(3)};
    n.render_data = std::move(d);
    return n;
}

// Counts log lines containing a text while alive.
struct LogLines {
    std::string needle;
    std::vector<std::string> lines;
    int id;
    explicit LogLines(std::string text) : needle(std::move(text)) {
        // The level is lowered before listening so that debug lines reach the listener too. The
        // listener holds this, so the object has to stay at its address until the destructor
        // removes it.
        qv::log::set_min_level(qv::log::Level::debug);
        id = qv::log::add_listener([this](qv::log::Level, std::string_view, std::string_view m) {
            if (m.find(needle) != std::string_view::npos) lines.emplace_back(m);
        });
    }
    ~LogLines() {
        // The listener goes first, while needle and lines still exist. The level is then set to
        // info, whatever it was before construction, so two overlapping instances would affect
        // each other.
        qv::log::remove_listener(id);
        qv::log::set_min_level(qv::log::Level::info);
    }
};

TEST(PlotRenderer, ConstructionMakesTheSharedResources) {
    PlotRenderer r = make_renderer(0, 0);
    // A request of 0 x 0 is raised to 1 x 1, in the surface as well as in the config, since a
    // texture cannot have a zero extent.
    EXPECT_EQ(r.surface.width, 1u);
    EXPECT_EQ(r.surface.height, 1u);
    EXPECT_EQ(r.config.width, 1u);
    ASSERT_EQ(r.axes_cameras.size(), 1u);
    EXPECT_EQ(r.axes_cameras[0].projection.kind, Projection::Kind::Orthographic);
    EXPECT_EQ(r.axes_cameras[0].projection.orthographic.left, -5);
    EXPECT_EQ(r.sample_count, 1u);
    // Construction compiles no pipeline; the slots stay empty until an ensure call fills them.
    for (const gpu::RenderPipeline& p : r.pipelines) EXPECT_FALSE(p);
    const std::pair<const gpu::Buffer*, std::pair<const char*, std::uint64_t>> buffers[] = {
        {&r.uniform_buffer, {"Uniform Buffer", 176}},
        {&r.direct_uniform_buffer, {"Direct Uniform Buffer", 40}},
        {&r.marker_screen_uniform_buffer, {"Marker Screen Uniform Buffer", 16}},
        {&r.grid_uniform_buffer, {"Grid Uniform Buffer", 80}}};
    for (const auto& [buffer, want] : buffers) {
        ASSERT_TRUE(*buffer);
        EXPECT_EQ(buffer->label(), want.first);
        EXPECT_EQ(buffer->size(), want.second);
        // The usage is compared as a whole, so an extra flag fails the test just as a missing one
        // does. CopyDst is what lets a uniform buffer be written after its creation.
        EXPECT_EQ(buffer->usage(), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst);
    }
    EXPECT_EQ(r.marker_screen_bind_group_layout.descriptor().entries[0].visibility, gpu::ShaderStage::Vertex);
    EXPECT_EQ(r.image_bind_group_layout.descriptor().entries.size(), 2u);
    EXPECT_EQ(r.grid_uniform_bind_group.label(), "grid_uniform_bind_group");
    const gpu::SamplerDescriptor& s = r.image_sampler.descriptor();
    EXPECT_EQ(s.mag_filter, gpu::FilterMode::Linear);
    EXPECT_EQ(s.mipmap_filter, gpu::FilterMode::Nearest);
    EXPECT_EQ(s.lod_max_clamp, 32);
    // The config asks for 4 samples while sample_count above is still 1. The tests that need 4
    // apply it with set_msaa_samples.
    EXPECT_EQ(r.config.msaa_samples, 4u);
    EXPECT_TRUE(r.config.reversed_depth && r.reversed_depth);
    EXPECT_FLOAT_EQ(r.config.near_scale, 0.8f);
}

TEST(PlotRenderer, SampleCountChangesDropPipelinesAndAttachments) {
    PlotRenderer r = make_renderer(32, 16);
    // A request is first mapped, then lowered to what the device has: 2 stays 2 and drops to 1,
    // while 16 maps to 8 and drops to 4. The list ends on 1 so that the next request for 4 is a
    // real change.
    const std::pair<std::uint32_t, std::uint32_t> lowered[] = {{0, 1}, {2, 1}, {3, 4}, {8, 4}, {16, 4}, {32, 4}, {1, 1}};
    for (auto [request, want] : lowered) {
        r.set_msaa_samples(request);
        EXPECT_EQ(r.sample_count, want) << request;  // lavapipe offers 1 and 4 only
    }
    r.set_msaa_samples(4);
    r.ensure_pipeline(PipelineType::Lines);
    // A copy of the handle, kept so that identity can be compared after later calls. The sample
    // count is set before the pipeline is made, because a change would drop it.
    const gpu::RenderPipeline line = r.pipeline_for(PipelineType::Lines);
    const gpu::TextureView depth = r.depth_view(), color = r.msaa_color_view();
    EXPECT_EQ(color.texture().descriptor().label, "marvex_msaa_color_plot");
    EXPECT_EQ(color.texture().descriptor().sample_count, 4u);
    EXPECT_EQ(depth.texture().descriptor().format, gpu::TextureFormat::Depth32Float);
    r.set_msaa_samples(8);  // also 4 here: nothing changes
    EXPECT_TRUE(r.pipeline_for(PipelineType::Lines) == line);
    EXPECT_TRUE(r.depth_view() == depth);
    r.set_msaa_samples(1);
    EXPECT_FALSE(r.pipeline_for(PipelineType::Lines));
    // The field is read directly, because depth_view() makes a missing attachment on demand. The
    // next line relies on that and finds a new one with a single sample.
    EXPECT_FALSE(r.depth_attachment.view);
    EXPECT_EQ(r.depth_view().texture().descriptor().sample_count, 1u);
}

// One expected row per pipeline slot. The depth comparison is not stored, because it depends on
// the depth direction: camera says whether the pipeline tests depth at all, and the loop works out
// the rest.
struct PipelineRow {
    PipelineSlot slot;
    const char* label;
    const char* shader;
    const char* layout;
    gpu::PrimitiveTopology topology;
    bool depth_write;
    bool camera;
    std::size_t groups;
};

TEST(PlotRenderer, PipelinesFollowTheirTable) {
    using gpu::PrimitiveTopology;
    // Three groups show in the two flags. Points, lines and triangles test and write depth; the
    // direct and image pipelines do neither, so they cover by draw order; the grid plane tests
    // depth without writing it, so data can hide the grid but the grid hides nothing.
    const PipelineRow rows[] = {
        {PipelineSlot::PointBillboard, "Point Billboard Pipeline", "Point Billboard Shader", "Point Pipeline Layout",
         PrimitiveTopology::TriangleList, true, true, 3},
        {PipelineSlot::Line, "Line Pipeline", "Line Shader", "Line Pipeline Layout", PrimitiveTopology::LineList, true, true, 1},
        {PipelineSlot::Triangle, "Triangle Pipeline", "Triangle Shader", "Triangle Pipeline Layout",
         PrimitiveTopology::TriangleList, true, true, 1},
        {PipelineSlot::DirectLine, "Direct Line Pipeline", "Direct Line Shader", "Direct Line Pipeline Layout",
         PrimitiveTopology::LineList, false, false, 1},
        {PipelineSlot::DirectTriangle, "Direct Triangle Pipeline", "Direct Triangle Shader",
         "Direct Triangle Pipeline Layout", PrimitiveTopology::TriangleList, false, false, 1},
        {PipelineSlot::DirectPoint, "Direct Point Pipeline", "Direct Point Shader", "Direct Point Pipeline Layout",
         PrimitiveTopology::TriangleList, false, false, 2},
        {PipelineSlot::Image, "Image Pipeline", "Image Direct Shader", "Image Pipeline Layout",
         PrimitiveTopology::TriangleList, false, false, 2},
        {PipelineSlot::GridPlane, "Grid Plane Pipeline", "Grid Plane Shader", "Grid Plane Pipeline Layout",
         PrimitiveTopology::TriangleList, false, true, 2},
    };
    PlotRenderer r = make_renderer(16, 16);
    r.set_msaa_samples(4);
    for (bool reversed : {true, false}) {
        r.reversed_depth = reversed;
        // reversed_depth is a plain field, and assigning it does not touch pipelines that already
        // exist. Clearing them makes the ensure calls below build new ones for the other
        // direction.
        r.clear_pipelines();
        // The four kinds and the four named calls below fill the eight slots of the table; Points
        // lands in PointBillboard and Textured in Image.
        for (PipelineType kind : {PipelineType::Points, PipelineType::Lines, PipelineType::Triangles, PipelineType::Textured})
            r.ensure_pipeline(kind);
        r.ensure_direct_line_pipeline();
        r.ensure_direct_triangle_pipeline();
        r.ensure_direct_point_pipeline();
        r.ensure_grid_plane_pipeline();
        for (const PipelineRow& row : rows) {
            const gpu::RenderPipeline& p = r.pipelines[static_cast<std::size_t>(row.slot)];
            ASSERT_TRUE(p) << row.label;
            const gpu::RenderPipelineDescriptor& d = p.descriptor();
            EXPECT_EQ(d.label, row.label);
            EXPECT_EQ(d.module.label(), row.shader);
            EXPECT_EQ(d.layout.label(), row.layout);
            EXPECT_EQ(d.vertex_entry, "vs_main");
            EXPECT_EQ(d.fragment_entry, "fs_main");
            EXPECT_EQ(d.primitive.topology, row.topology) << row.label;
            EXPECT_EQ(d.primitive.cull_mode, gpu::CullMode::None);
            ASSERT_TRUE(d.depth_stencil);
            EXPECT_EQ(d.depth_stencil->format, gpu::TextureFormat::Depth32Float);
            EXPECT_EQ(d.depth_stencil->depth_write_enabled, row.depth_write) << row.label;
            // With reversed depth a nearer fragment has the larger value, so it passes with
            // GreaterEqual; otherwise with LessEqual. The equal case lets a later draw at the same
            // depth win.
            const gpu::CompareFunction compare = !row.camera ? gpu::CompareFunction::Always
                                                 : reversed  ? gpu::CompareFunction::GreaterEqual
                                                             : gpu::CompareFunction::LessEqual;
            EXPECT_EQ(d.depth_stencil->depth_compare, compare) << row.label << " reversed " << reversed;
            EXPECT_EQ(d.multisample.count, 4u);
            ASSERT_EQ(d.buffers.size(), 1u);
            EXPECT_EQ(d.buffers[0], vertex_buffer_layout());
            ASSERT_EQ(d.targets.size(), 1u);
            EXPECT_EQ(d.targets[0].format, gpu::TextureFormat::Rgba8Unorm);
            ASSERT_TRUE(d.targets[0].blend);
            EXPECT_EQ(d.targets[0].blend->color.src_factor, gpu::BlendFactor::SrcAlpha);
            // Alpha uses One where colour uses SrcAlpha, so that coverage adds up properly: 0.5
            // over 0.5 gives 0.5 + 0.5 * 0.5 = 0.75. With SrcAlpha it would give 0.25 + 0.25 =
            // 0.5.
            EXPECT_EQ(d.targets[0].blend->alpha.src_factor, gpu::BlendFactor::One);
            EXPECT_EQ(d.targets[0].blend->alpha.dst_factor, gpu::BlendFactor::OneMinusSrcAlpha);
            EXPECT_EQ(p.impl != nullptr, true);
        }
    }
    // A second renderer on the device takes the same compiled pipelines.
    PlotRenderer other = make_renderer(8, 8);
    // The sample count and the depth direction must match what r was left with after the loop, 4
    // and false, or the two would need different pipelines.
    other.set_msaa_samples(4);
    other.reversed_depth = false;
    other.ensure_pipeline(PipelineType::Lines);
    EXPECT_TRUE(other.pipeline_for(PipelineType::Lines) == r.pipeline_for(PipelineType::Lines));
}

TEST(PlotRenderer, AxesUniformsGrowInOrder) {
    PlotRenderer r = make_renderer(16, 16);
    // The eight lists grow together, one entry per axes, and the index in each label is the
    // position in its list.
    r.ensure_axes_uniforms(3);
    ASSERT_EQ(r.axes_uniform_buffers.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_EQ(r.axes_uniform_buffers[i].label(), "Axes Uniform Buffer " + n);
        EXPECT_EQ(r.axes_uniform_bind_groups[i].label(), "axes_uniform_bind_group_" + n);
        EXPECT_EQ(r.axes_direct_uniform_buffers[i].label(), "Axes Direct Uniform Buffer " + n);
        EXPECT_EQ(r.axes_direct_bind_groups[i].label(), "axes_direct_uniform_bind_group_" + n);
        EXPECT_EQ(r.axes_grid_uniform_buffers[i].size(), 80u);
        EXPECT_EQ(r.axes_grid_bind_groups[i].label(), "axes_grid_uniform_bind_group_" + n);
        EXPECT_EQ(r.axes_marker_screen_buffers[i].label(), "Axes Marker Screen Uniform Buffer " + n);
        EXPECT_EQ(r.axes_marker_screen_bind_groups[i].label(), "axes_marker_screen_bind_group_" + n);
    }
    const gpu::Buffer first = r.axes_uniform_buffers[0];
    // A smaller count does not shrink the lists, and the existing buffers keep their identity, so
    // bind groups made for them remain valid.
    r.ensure_axes_uniforms(2);
    EXPECT_EQ(r.axes_uniform_buffers.size(), 3u);
    EXPECT_TRUE(r.axes_uniform_buffers[0] == first);
    // Writing uniforms grows the lists by itself: index 4 needs index + 1 = 5 entries, and the one
    // at index 3 is made on the way.
    r.write_axes_direct_uniforms(4, {0, 0}, {1, 1}, {10, 10});
    EXPECT_EQ(r.axes_direct_uniform_buffers.size(), 5u);
}

TEST(PlotRenderer, NodeBuffersAreCachedByTheListsTheyCameFrom) {
    PlotRenderer r = make_renderer(16, 16);
    RenderData d;
    d.vertices = {flat_vertex({0, 0, 0}, {1, 1, 1, 1}), flat_vertex({1, 0, 0}, {1, 1, 1, 1}),
                  flat_vertex({0, 1, 0}, {1, 1, 1, 1})};
    d.indices = std::vector<std::uint32_t>{0, 1, 2};
    // The first argument is the node's id, under which the buffers are cached. d stays alive and
    // unchanged up to the second call, so its lists are still at the same addresses.
    const auto [vertices, indices] = r.node_gpu_buffers(7, d);
    ASSERT_TRUE(vertices && indices);
    EXPECT_EQ(vertices.label(), "Vertex Buffer");
    // A vertex is 3 + 4 + 3 + 2 floats for position, colour, normal and tex_coords, which makes 48
    // bytes. The three 32-bit indices below take 12.
    EXPECT_EQ(vertices.size(), 3u * 48);
    EXPECT_EQ(indices.label(), "Index Buffer");
    EXPECT_EQ(indices.size(), 12u);
    const auto again = r.node_gpu_buffers(7, d);
    EXPECT_TRUE(again.first == vertices && again.second == indices);
    // Equal contents in a new allocation make new buffers.
    RenderData rebuilt = d;
    const auto fresh = r.node_gpu_buffers(7, rebuilt);
    EXPECT_FALSE(fresh.first == vertices);
    // GPU-resident vertices are used as they are; nothing at all gives nothing and no entry.
    gpu::Buffer resident = r.device.create_buffer({"resident", 480, gpu::BufferUsage::Vertex});
    RenderData on_gpu;
    on_gpu.gpu_vertices = GpuVertexBuffer{wrap_gpu_buffer(resident), 10, std::nullopt};
    EXPECT_TRUE(r.node_gpu_buffers(8, on_gpu).first == resident);
    EXPECT_FALSE(r.node_gpu_buffers(9, RenderData{}).first);
    EXPECT_EQ(r.node_buffer_cache.count(9), 0u);
}

TEST(PlotRenderer, BackgroundIsTheOverrideElseTheTheme) {
    PlotRenderer r = make_renderer(4, 4);
    r.background_override = Rgba{0, 0, 0, 1};
    EXPECT_EQ(r.background_color(), (Rgba{0, 0, 0, 1}));
    // The config is checked after background_color() has run, since assigning the override field
    // cannot update it.
    EXPECT_EQ(r.config.background_color, (Rgba{0, 0, 0, 1}));
    r.background_override.reset();
    EXPECT_EQ(r.background_color(), styling::ThemeConfig{}.build_theme().background_color());
}

TEST(PlotRenderer, ViewportsBeyondTheSurfaceDrawNothing) {
    PlotRenderer r = make_renderer(1000, 600);
    r.scene.add_node(triangle_node(1, 0, {1, 0, 0, 1}, true));
    // The listener is made before any drawing, so an empty list after the first call shows that no
    // pass was begun.
    LogLines ready("render_pass_ready");
    gpu::CommandEncoder encoder = r.device.create_command_encoder("viewports");
    r.set_msaa_samples(4);
    const gpu::TextureView color = r.msaa_color_view();
    PlotRenderConfig cfg = r.config;
    // x = 1000 is the first column past a surface 1000 wide, so nothing is left after clipping.
    // The stats report 0 vertices even though the scene holds a visible triangle.
    const SceneRenderStats outside =
        r.camera_to_target_viewport(encoder, color, {}, {1000, 0, 100, 100}, cfg, Camera::default_2d(), 0, true);
    EXPECT_EQ(outside.vertex_count, 0u);
    EXPECT_EQ(r.axes_uniform_buffers.size(), 1u);  // the uniforms were written all the same
    EXPECT_TRUE(ready.lines.empty());
    // 900 + 300 reaches 1200 and is cut at 1000, which leaves a width of 100. The height already
    // fits and is unchanged.
    r.camera_to_target_viewport(encoder, color, {}, {900, 0, 300, 600}, cfg, Camera::default_2d(), 0, true);
    ASSERT_EQ(ready.lines.size(), 1u);
    EXPECT_NE(ready.lines[0].find("viewport=(900, 0, 100, 600)"), std::string::npos) << ready.lines[0];
    // Submitting and waiting runs the recorded pass on the device, so a viewport outside the
    // attachment would be caught here and not just in the log.
    r.queue.submit({encoder.finish()});
    EXPECT_TRUE(r.device.poll(true));
}

TEST(PlotRenderer, SingleAxesDrawsGpuVerticesIndirectly) {
    PlotRenderer r = make_renderer(8, 8);
    const Rgba green{0, 1, 0, 1};
    // The default camera shows x from -5 on, so a triangle reaching 10 units out fills the middle
    // of the view, where the pixel is checked.
    const std::vector<Vertex> tri{flat_vertex({-10, -10, 0}, green), flat_vertex({10, -10, 0}, green),
                                  flat_vertex({0, 10, 0}, green)};
    gpu::Buffer vertices = r.device.create_buffer_init("packed", gpu::as_bytes(std::span<const Vertex>(tri)),
                                                       gpu::BufferUsage::Vertex | gpu::BufferUsage::Storage);
    // The order is vertex count, instance count, first vertex and first instance: one instance of
    // three vertices, starting at 0.
    const std::uint32_t args[4] = {3, 1, 0, 0};
    gpu::Buffer indirect = r.device.create_buffer_init("args", gpu::as_bytes(std::span<const std::uint32_t>(args)),
                                                       gpu::BufferUsage::Indirect);
    SceneNode n;
    n.id = 1;
    RenderData d;
    d.pipeline = PipelineType::Triangles;
    d.gpu_vertices = GpuVertexBuffer{wrap_gpu_buffer(vertices), 3, GpuIndirectArgs{wrap_gpu_buffer(indirect), 0}};
    d.draw_calls = {vertex_draw_call(0)};  // the count comes from the arguments
    n.render_data = d;
    r.scene.add_node(n);
    SceneRenderStats stats;
    const auto pixels = draw_scene(r, &stats);
    EXPECT_EQ(testing::pixel_at(pixels, 8, 4, 4), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(stats.vertex_count, 3u);
    // The node has neither CPU vertices nor indices, and its GPU vertices count as vertices but
    // add no triangles.
    EXPECT_EQ(stats.triangle_count, 0u);
}

TEST(PlotRenderer, SubplotPathIsolatesAxesAndCountsEveryNode) {
    PlotRenderer r = make_renderer(40, 20);
    plots::Figure f;
    f.subplot_cols = 2;
    f.ensure_axes(2);
    r.figure = std::make_shared<plots::Figure>(f);
    // One camera per axes, both showing 0 to 1. The 40 x 20 target splits into two cells of 20 x
    // 20, so x below 20 belongs to axes 0.
    r.axes_cameras = {Camera::fitted_2d(0, 1, 0, 1), Camera::fitted_2d(0, 1, 0, 1)};
    r.scene.add_node(triangle_node(1, 0, {1, 0, 0, 1}, false));
    r.scene.add_node(triangle_node(2, 1, {0, 0, 1, 1}, true));
    SceneNode point = triangle_node(3, 1, {0, 0, 1, 1}, false);
    point.render_data->vertices.resize(1);
    point.render_data->vertices[0].position = {2, 3, 0};
    // The draw call has to be replaced along with the vertices, as the one from triangle_node
    // still asks for three where only one is left.
    point.render_data->draw_calls = {vertex_draw_call(1)};
    point.visible = false;
    r.scene.add_node(point);
    SceneRenderStats stats;
    const auto pixels = draw_scene(r, &stats);
    // The blue triangle starts at x = -1 of its own view, which is 20 pixels left of its cell.
    // Unclipped it would reach this pixel, at (5.5 - 20) / 20 = -0.725, so red here shows that
    // each axes stays in its cell.
    EXPECT_EQ(testing::pixel_at(pixels, 40, 5, 10), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(testing::pixel_at(pixels, 40, 35, 10), (Pixel{0, 0, 255, 255}));
    // Every node counts, hidden or not; a triangle list without indices by its vertices.
    EXPECT_EQ(stats.vertex_count, 7u);
    // The first node gives 3 vertices / 3 = 1 triangle, the second 3 indices / 3 = 1, and the
    // single hidden vertex rounds down to 0.
    EXPECT_EQ(stats.triangle_count, 2u);
    // Drawing must leave the nodes' visible flags as they were, so the hidden node is still hidden
    // and the others still shown.
    EXPECT_FALSE(r.scene.node(3)->visible);
    EXPECT_TRUE(r.scene.node(1)->visible && r.scene.node(2)->visible);
    // The last axes' data box with a 4 % margin: x -1..3, y -1..3.
    ASSERT_TRUE(stats.data_bounds);
    // The x span is 4, and 4 % of it is 0.16, so the lower edge is -1 - 0.16 = -1.16.
    EXPECT_NEAR(stats.data_bounds->x_min, -1.16, 1e-6);

    // A single point: the box's spans are raised to 0.1.
    r.scene.node(2)->visible = false;
    r.scene.node(1)->visible = false;
    r.scene.node(3)->visible = true;
    draw_scene(r, &stats);
    ASSERT_TRUE(stats.data_bounds);
    // The raised span only sets the margin: 0.1 * 0.04 = 0.004 on either side of the point at (2,
    // 3). The box is not widened to 0.1 itself.
    EXPECT_NEAR(stats.data_bounds->x_min, 1.996, 1e-6);
    EXPECT_NEAR(stats.data_bounds->y_max, 3.004, 1e-6);
}

TEST(PlotRenderer, SubplotGridWithoutNodesRecordsNoPass) {
    PlotRenderer r = make_renderer(16, 16);
    plots::Figure f;
    f.subplot_rows = 2;
    f.ensure_axes(2);
    r.figure = std::make_shared<plots::Figure>(f);
    SceneNode hidden = triangle_node(1, 0, {1, 0, 0, 1}, true);
    hidden.visible = false;
    r.scene.add_node(hidden);
    // The path gives up when no axes has a visible node, and logs that once for the whole figure.
    // Since no pass is recorded, the background is not painted either.
    LogLines none("axes_to_viewports.no_active_axes");
    SceneRenderStats stats;
    const auto pixels = draw_scene(r, &stats);
    EXPECT_EQ(none.lines.size(), 1u);
    // The hidden node's three vertices are still counted, so a nonzero count does not mean that
    // something was drawn.
    EXPECT_EQ(stats.vertex_count, 3u);
    EXPECT_EQ(testing::pixel_at(pixels, 16, 8, 8), (Pixel{0, 0, 0, 0}));  // the fresh target, never drawn to
}

}  // namespace
}  // namespace marvex_plot::core
