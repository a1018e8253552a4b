// The eight render pipelines, the per-node vertex and index buffers, per-item bind groups and the
// per-axes uniform sets.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <tuple>

#include "marvex/marvex-plot/core/plot_log.hpp"
#include "marvex/marvex-plot/core/plot_renderer.hpp"
#include "marvex/marvex-plot/core/plot_shaders.hpp"

namespace marvex_plot::core {

namespace {

// Builds render pipelines on first use and supplies the buffers and bind groups that the draw
// passes bind to them. A request for a slot goes to the renderer's own array, then to a map shared
// through the device, and lastly to the recipe table, from which a new pipeline is made and stored
// in both. Group names what a pipeline expects at a bind group index, so the recipes and the
// set_bind_group calls of the passes must agree. Pipelines have to be ensured before drawing,
// because pipeline_for merely reads the array. Node buffers are cached by node id, while the
// per-axes uniform sets grow on demand.
enum class Group : std::uint8_t { None, Camera, Direct, PointStyle, MarkerScreen, Grid, Image };

struct PipelineRecipe {
    const char* label;
    const char* shader_label;
    PlotShader shader;
    const char* layout_label;
    // Position is the bind group index, so Camera, PointStyle, MarkerScreen means groups 0, 1 and
    // 2. A shorter list is filled up with None, the enum's zero value. None must stay at the end,
    // because ensure_slot skips it and groups after it would move down an index.
    std::array<Group, 3> groups;
    gpu::PrimitiveTopology topology;
    // Off for the direct and image rows, where draw order alone decides what is on top, and for
    // the grid plane, which is tested against depth but leaves none behind.
    bool depth_write;
    bool camera_compare;  // else always
};

using gpu::PrimitiveTopology;

// By PipelineSlot.
constexpr std::array<PipelineRecipe, 8> kRecipes{{
    {"Point Billboard Pipeline", "Point Billboard Shader", PlotShader::PointBillboard, "Point Pipeline Layout",
     {Group::Camera, Group::PointStyle, Group::MarkerScreen}, PrimitiveTopology::TriangleList, true, true},
    {"Line Pipeline", "Line Shader", PlotShader::Line, "Line Pipeline Layout", {Group::Camera},
     PrimitiveTopology::LineList, true, true},
    {"Triangle Pipeline", "Triangle Shader", PlotShader::Triangle, "Triangle Pipeline Layout", {Group::Camera},
     PrimitiveTopology::TriangleList, true, true},
    {"Direct Line Pipeline", "Direct Line Shader", PlotShader::DirectLine, "Direct Line Pipeline Layout",
     {Group::Direct}, PrimitiveTopology::LineList, false, false},
    {"Direct Triangle Pipeline", "Direct Triangle Shader", PlotShader::DirectLine, "Direct Triangle Pipeline Layout",
     {Group::Direct}, PrimitiveTopology::TriangleList, false, false},
    {"Direct Point Pipeline", "Direct Point Shader", PlotShader::DirectPoint, "Direct Point Pipeline Layout",
     {Group::Direct, Group::PointStyle}, PrimitiveTopology::TriangleList, false, false},
    {"Image Pipeline", "Image Direct Shader", PlotShader::ImageDirect, "Image Pipeline Layout",
     {Group::Direct, Group::Image}, PrimitiveTopology::TriangleList, false, false},
    {"Grid Plane Pipeline", "Grid Plane Shader", PlotShader::GridPlane, "Grid Plane Pipeline Layout",
     {Group::Camera, Group::Grid}, PrimitiveTopology::TriangleList, false, true},
}};

// Pipelines live as long as the device: lavapipe compiles each one at its first draw, so renderers
// made one per export share them. Keyed by slot, sample count, depth convention and target format.
struct SharedPipelines {
    std::mutex mutex;
    // A new setting that alters a pipeline has to join this key, or renderers that differ in it
    // would be handed each other's pipelines.
    std::map<std::tuple<int, std::uint32_t, bool, int>, gpu::RenderPipeline> pipelines;
};

[[noreturn]] void invariant_violation(const char* what) {
    std::fprintf(stderr, "marvex_plot: %s\n", what);
    std::abort();
}

template <class Block>
gpu::Buffer uniform_copy(gpu::Device& device, const std::string& label, const Block& block) {
    return device.create_buffer_init(label, gpu::bytes_of(block), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst);
}

}  // namespace

// Empties the renderer's own handles but not the device-wide map. It is needed when a part of the
// key such as the depth convention changes, since ensure_slot returns a filled slot without
// comparing keys. Switching back later finds the earlier pipeline in the map.
void PlotRenderer::clear_pipelines() {
    for (gpu::RenderPipeline& p : pipelines) p = {};
}

const gpu::RenderPipeline& PlotRenderer::ensure_slot(PipelineSlot slot) {
    gpu::RenderPipeline& p = pipelines[static_cast<std::size_t>(slot)];
    if (p) return p;
    // The cast isn't checked, so this slot name must stay bound to SharedPipelines alone.
    auto shared = std::static_pointer_cast<SharedPipelines>(device.shared_slot(
        "marvex_plot::core::plot_renderer pipelines", [] { return std::make_shared<SharedPipelines>(); }));
    const auto key = std::make_tuple(static_cast<int>(slot), sample_count, reversed_depth, static_cast<int>(surface.format));
    std::lock_guard lock(shared->mutex);
    if (auto it = shared->pipelines.find(key); it != shared->pipelines.end()) return p = it->second;

    const PipelineRecipe& recipe = kRecipes[static_cast<std::size_t>(slot)];
    std::vector<gpu::BindGroupLayout> layouts;
    // The layouts come from the renderer that builds first, and others with the same key reuse the
    // result with their own bind groups, so these layouts must be defined alike in each renderer.
    for (Group g : recipe.groups) {
        switch (g) {
        case Group::Camera: layouts.push_back(uniform_bind_group_layout); break;
        case Group::Direct: layouts.push_back(direct_uniform_bind_group_layout); break;
        case Group::PointStyle: layouts.push_back(point_style_bind_group_layout); break;
        case Group::MarkerScreen: layouts.push_back(marker_screen_bind_group_layout); break;
        case Group::Grid: layouts.push_back(grid_uniform_bind_group_layout); break;
        case Group::Image: layouts.push_back(image_bind_group_layout); break;
        case Group::None: break;
        }
    }
    gpu::RenderPipelineDescriptor d;
    d.label = recipe.label;
    d.module = device.create_shader_module({recipe.shader_label, plot_shader_spirv(recipe.shader)});
    d.layout = device.create_pipeline_layout({recipe.layout_label, std::move(layouts)});
    d.buffers = {vertex_buffer_layout()};
    d.primitive.topology = recipe.topology;
    gpu::DepthStencilState depth;
    depth.format = gpu::TextureFormat::Depth32Float;
    depth.depth_write_enabled = recipe.depth_write;
    // Reversed depth puts the far plane at 0, so nearer fragments have the greater value, and the
    // passes clear depth to 0 or 1 to match. The equal case lets a later draw at the same depth
    // win.
    depth.depth_compare = !recipe.camera_compare ? gpu::CompareFunction::Always
                          : reversed_depth     ? gpu::CompareFunction::GreaterEqual
                                               : gpu::CompareFunction::LessEqual;
    d.depth_stencil = depth;
    d.multisample.count = sample_count;
    gpu::BlendState blend;
    blend.color = {gpu::BlendFactor::SrcAlpha, gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add};
    // The source factor is One so that coverage adds up: alpha 0.25 over 0.5 gives 0.25 + 0.5 *
    // 0.75 = 0.625.
    blend.alpha = {gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add};
    d.targets = {{surface.format, blend, gpu::ColorWrite::All}};
    p = device.create_render_pipeline(d);
    // A failed build isn't stored, so the next call for this slot tries again.
    if (p) shared->pipelines[key] = p;
    return p;
}

// Gives the camera pipelines, except for Textured, which has its direct image pipeline. It builds
// nothing: without an earlier ensure_pipeline of the same kind the result is an empty handle. The
// default case takes both point kinds.
const gpu::RenderPipeline& PlotRenderer::pipeline_for(PipelineType kind) const {
    switch (kind) {
    case PipelineType::Lines: return pipelines[static_cast<std::size_t>(PipelineSlot::Line)];
    case PipelineType::Triangles: return pipelines[static_cast<std::size_t>(PipelineSlot::Triangle)];
    case PipelineType::Textured: return pipelines[static_cast<std::size_t>(PipelineSlot::Image)];
    default: return pipelines[static_cast<std::size_t>(PipelineSlot::PointBillboard)];
    }
}

void PlotRenderer::ensure_pipeline(PipelineType kind) {
    switch (kind) {
    case PipelineType::Lines: ensure_slot(PipelineSlot::Line); break;
    case PipelineType::Triangles: ensure_slot(PipelineSlot::Triangle); break;
    case PipelineType::Textured: ensure_image_pipeline(); break;
    default: ensure_slot(PipelineSlot::PointBillboard); break;
    }
}

// Gets an image pipeline without changing what the slot holds. The slot is emptied so that
// ensure_slot can't return early, and is put back afterwards; the shared map can still supply the
// result.
gpu::RenderPipeline PlotRenderer::create_image_pipeline() {
    gpu::RenderPipeline saved = std::move(pipelines[static_cast<std::size_t>(PipelineSlot::Image)]);
    pipelines[static_cast<std::size_t>(PipelineSlot::Image)] = {};
    // A copy, because ensure_slot returns a reference to the slot that the next line overwrites.
    gpu::RenderPipeline made = ensure_slot(PipelineSlot::Image);
    pipelines[static_cast<std::size_t>(PipelineSlot::Image)] = std::move(saved);
    return made;
}

const gpu::RenderPipeline& PlotRenderer::ensure_image_pipeline() {
    gpu::RenderPipeline& slot = pipelines[static_cast<std::size_t>(PipelineSlot::Image)];
    if (!slot) slot = create_image_pipeline();
    return slot;
}

void PlotRenderer::ensure_direct_line_pipeline() { ensure_slot(PipelineSlot::DirectLine); }
void PlotRenderer::ensure_direct_triangle_pipeline() { ensure_slot(PipelineSlot::DirectTriangle); }
void PlotRenderer::ensure_direct_point_pipeline() { ensure_slot(PipelineSlot::DirectPoint); }
void PlotRenderer::ensure_grid_plane_pipeline() { ensure_slot(PipelineSlot::GridPlane); }

// Returns the vertex and index buffers of a node, reusing the cached pair while its data stays at
// the same address with the same length; the contents aren't compared. The index buffer is empty
// for unindexed data, and both are empty when there are no vertices, which callers use to skip the
// node.
std::pair<gpu::Buffer, gpu::Buffer> PlotRenderer::node_gpu_buffers(std::uint64_t node_id, const RenderData& data) {
    // Catches a nested call, not a second thread: the flag is a plain bool.
    if (node_buffer_cache_busy) invariant_violation("node buffer cache entered twice");
    node_buffer_cache_busy = true;
    struct Release {
        bool& busy;
        ~Release() { busy = false; }
    } release{node_buffer_cache_busy};

    const void* v_address = data.vertices.data();
    const std::size_t v_length = data.vertices.size();
    const void* i_address = data.indices ? data.indices->data() : nullptr;
    const std::size_t i_length = data.indices ? data.indices->size() : 0;
    if (auto it = node_buffer_cache.find(node_id); it != node_buffer_cache.end()) {
        const NodeBuffers& e = it->second;
        // had_indices tells a missing index list from an empty one, since both have length 0 and
        // may have a null address.
        const bool same_indices = e.had_indices == data.indices.has_value() &&
                                  (!e.had_indices || (e.index_address == i_address && e.index_length == i_length));
        if (e.vertex_address == v_address && e.vertex_length == v_length && same_indices)
            return {e.vertex_buffer, e.index_buffer};
    }
    NodeBuffers entry;
    if (data.gpu_vertices) {
        entry.vertex_buffer = gpu_buffer_of(data.gpu_vertices->buffer);
    } else {
        // Leaves before the cache is written, so nothing is stored for a node without vertices.
        if (v_length == 0) return {};
        entry.vertex_buffer =
            device.create_buffer_init("Vertex Buffer", gpu::as_bytes(std::span<const Vertex>(data.vertices)),
                                      gpu::BufferUsage::Vertex);
    }
    if (data.indices)
        entry.index_buffer = device.create_buffer_init(
            "Index Buffer", gpu::as_bytes(std::span<const std::uint32_t>(*data.indices)), gpu::BufferUsage::Index);
    entry.had_indices = data.indices.has_value();
    entry.index_address = i_address;
    entry.index_length = i_length;
    entry.vertex_address = v_address;
    entry.vertex_length = v_length;
    std::pair<gpu::Buffer, gpu::Buffer> out{entry.vertex_buffer, entry.index_buffer};
    node_buffer_cache[node_id] = std::move(entry);
    return out;
}

// The passes keep just the group and drop the returned buffer, so they depend on the group holding
// on to it.
std::pair<gpu::Buffer, gpu::BindGroup> PlotRenderer::create_point_style_bind_group(const PointStyleUniforms& style) {
    gpu::Buffer buffer = uniform_copy(device, "Point Style Uniform Buffer", style);
    gpu::BindGroup group = device.create_bind_group(
        {"Point Style Bind Group", point_style_bind_group_layout, {gpu::BindGroupEntry::whole_buffer(0, buffer)}});
    return {std::move(buffer), std::move(group)};
}

PlotRenderer::ImageBinding PlotRenderer::create_image_bind_group(std::uint32_t width, std::uint32_t height,
                                                                 const std::vector<std::uint8_t>& rgba) {
    // A linear format: the texels are the image's colour values as they are, as the software path draws
    // them (an sRGB texture would be decoded to linear and written darker into the linear target).
    ImageBinding out;
    out.texture = device.create_texture({"Image Texture", width, height, 1, gpu::TextureFormat::Rgba8Unorm,
                                         gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst});
    // The empty bind_group in this result tells the draw loops to skip the item.
    if (!out.texture) return out;
    out.view = out.texture.create_view();
    // 4 * width is the row length in bytes, without padding: a 3 by 2 image has rows of 12 bytes
    // and 24 bytes in rgba.
    queue.write_texture(out.texture, rgba, 4 * width, width, height);
    out.bind_group = device.create_bind_group(
        {"Image Bind Group",
         image_bind_group_layout,
         {gpu::BindGroupEntry::of_sampler(0, image_sampler), gpu::BindGroupEntry::of_view(1, out.view)}});
    return out;
}

// Makes sure that indices 0 to n - 1 exist in the four per-axes sets; existing entries stay as
// they are. The axes have buffers of their own because they are recorded into one encoder, where a
// shared block would be rewritten for the next axes before the earlier pass runs. Growth can move
// the vectors, so take references to their elements afterwards.
void PlotRenderer::ensure_axes_uniforms(std::uint64_t n) {
    auto grow = [&](std::vector<gpu::Buffer>& buffers, std::vector<gpu::BindGroup>& groups, const char* buffer_label,
                    const char* group_label, const gpu::BindGroupLayout& layout, auto make_block) {
        while (buffers.size() < n) {
            const std::string i = std::to_string(buffers.size());
            gpu::Buffer b = uniform_copy(device, buffer_label + i, make_block());
            groups.push_back(
                device.create_bind_group({group_label + i, layout, {gpu::BindGroupEntry::whole_buffer(0, b)}}));
            buffers.push_back(std::move(b));
        }
    };
    grow(axes_uniform_buffers, axes_uniform_bind_groups, "Axes Uniform Buffer ", "axes_uniform_bind_group_",
         uniform_bind_group_layout, [] { return camera_uniforms({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}); });
    grow(axes_direct_uniform_buffers, axes_direct_bind_groups, "Axes Direct Uniform Buffer ",
         "axes_direct_uniform_bind_group_", direct_uniform_bind_group_layout,
         [] { return direct_uniforms({0, 0}, {1, 1}, {1, 1}); });
    grow(axes_grid_uniform_buffers, axes_grid_bind_groups, "Axes Grid Uniform Buffer ", "axes_grid_uniform_bind_group_",
         grid_uniform_bind_group_layout, [] {
             GridParams g;
             g.major_step = 1.0f;
             g.minor_step = 0.1f;
             g.fade_start = 10.0f;
             g.fade_end = 15.0f;
             g.major_color = {0.9f, 0.92f, 0.96f, 0.3f};
             g.minor_color = {0.82f, 0.84f, 0.88f, 0.18f};
             return g;
         });
    grow(axes_marker_screen_buffers, axes_marker_screen_bind_groups, "Axes Marker Screen Uniform Buffer ",
         "axes_marker_screen_bind_group_", marker_screen_bind_group_layout,
         [] { return MarkerScreenUniforms{{1.0f, 1.0f}, {0.0f, 0.0f}}; });
}

void PlotRenderer::write_axes_direct_uniforms(std::uint64_t axes, std::array<float, 2> data_min,
                                              std::array<float, 2> data_max, std::array<float, 2> viewport_px) {
    ensure_axes_uniforms(axes + 1);
    queue.write_buffer(axes_direct_uniform_buffers[axes], 0,
                       gpu::bytes_of(direct_uniforms(data_min, data_max, viewport_px)));
}

}  // namespace marvex_plot::core
