// The renderer record and its construction, the scene, multisampling and the cached attachments.
#include "marvex/marvex-plot/core/plot_renderer.hpp"

#include <cmath>

#include "marvex/marvex-plot/core/plot_log.hpp"
#include "marvex/marvex-plot/styling/theme.hpp"

namespace marvex_plot::core {

namespace {

constexpr Mat4 kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// CopyDst lets the blocks be overwritten after creation, so the buffers and their bind groups can
// be kept while the values change.
constexpr std::uint32_t kUniformUsage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst;

// One uniform buffer at binding 0. bind_whole fills the same binding, so the two have to change
// together.
gpu::BindGroupLayout uniform_layout(gpu::Device& device, const char* label, std::uint32_t visibility) {
    return device.create_bind_group_layout({label, {{0, visibility, gpu::BindingType::UniformBuffer}}});
}

template <class Block>
gpu::Buffer uniform_buffer_of(gpu::Device& device, const std::string& label, const Block& block) {
    return device.create_buffer_init(label, gpu::bytes_of(block), kUniformUsage);
}

gpu::BindGroup bind_whole(gpu::Device& device, const std::string& label, const gpu::BindGroupLayout& layout,
                          const gpu::Buffer& buffer) {
    return device.create_bind_group({label, layout, {gpu::BindGroupEntry::whole_buffer(0, buffer)}});
}

// Starting values of the grid block; members not set here keep the defaults of GridParams.
GridParams initial_grid_params() {
    GridParams g;
    g.major_step = 1.0f;
    g.minor_step = 0.1f;
    g.fade_start = 10.0f;
    g.fade_end = 15.0f;
    g.major_color = {0.9f, 0.92f, 0.96f, 0.3f};
    g.minor_color = {0.82f, 0.84f, 0.88f, 0.18f};
    return g;
}

}  // namespace

// ---- uniform blocks and small helpers ----

CameraUniforms camera_uniforms(const Mat4& view_proj) {
    // The uniforms for data already in world space: the model and the normal matrix are both
    // identity. The normal matrix is stored as three columns of four floats, the fourth being
    // padding.
    CameraUniforms u;
    u.view_proj = view_proj;
    u.model = kIdentity;
    u.normal_matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    return u;
}

// Normals need the inverse transpose, since a model that scales the axes unequally would otherwise
// tilt them off their surface. With a scale of (2, 1, 1) the determinant is 2 and the diagonal
// becomes 0.5, 1, 1.
CameraUniforms camera_uniforms(const Mat4& view_proj, const Mat4& m) {
    CameraUniforms u = camera_uniforms(view_proj);
    u.model = m;
    // Cofactors of the upper 3 x 3 (element (r, c) at 4c + r) over its determinant: the inverse transpose.
    auto at = [&](int r, int c) { return m[4 * c + r]; };
    std::array<float, 9> cof{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Taking the next two rows and columns cyclically builds the cofactor's sign into the
            // difference, so no alternating factor is needed. For r = 0, c = 1 it gives m12 m20 -
            // m10 m22.
            const int r0 = (r + 1) % 3, r1 = (r + 2) % 3, c0 = (c + 1) % 3, c1 = (c + 2) % 3;
            cof[3 * r + c] = at(r0, c0) * at(r1, c1) - at(r0, c1) * at(r1, c0);
        }
    const float det = at(0, 0) * cof[0] + at(0, 1) * cof[1] + at(0, 2) * cof[2];
    // A flattened model has no inverse; the identity normal matrix set by the call above is kept
    // rather than dividing by zero.
    if (det == 0.0f || !std::isfinite(det)) return u;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) u.normal_matrix[4 * c + r] = cof[3 * r + c] / det;
    return u;
}

// The data range is mapped onto the whole of clip space, -1 to 1 on both axes.
DirectUniforms direct_uniforms(std::array<float, 2> data_min, std::array<float, 2> data_max,
                               std::array<float, 2> viewport_px) {
    return DirectUniforms{data_min, data_max, {-1.0f, -1.0f}, {1.0f, 1.0f}, viewport_px};
}

// A point material carries its edge thickness in width and its marker shape in style_code.
PointStyleUniforms point_style_uniforms(const Material& m) {
    PointStyleUniforms u;
    u.face_color = m.color;
    u.edge_color = m.edge_color;
    u.edge_thickness_px = m.width;
    u.marker_shape = marker_shape_code(m.style_code);
    return u;
}

// Reduces any request to 1, 2, 4 or 8 samples: 0 gives 1, 16 gives 8, and odd requests such as 3
// or 32 give 4.
std::uint32_t map_msaa_request(std::uint32_t requested) {
    if (requested <= 1) return 1;
    if (requested == 2) return 2;
    if (requested == 8 || requested == 16) return 8;
    return 4;
}

// Each bit of the mask stands for the sample count equal to its value. With a mask of 5 (1 and 4),
// a count of 8 is halved to 4, while 2 falls to 1.
std::uint32_t supported_sample_count(std::uint32_t count, std::uint32_t mask) {
    while (count > 1 && !(mask & count)) count /= 2;
    return std::max<std::uint32_t>(count, 1);
}

// The offsets follow from the sizes before them: three floats end at 12, four more at 28, three
// more at 40. They must match the order of the members of Vertex, and the last number of each
// entry the shader's input locations.
gpu::VertexBufferLayout vertex_buffer_layout() {
    detail::log_trace("marvex_plot", "vertex layout: size={}, stride={}", sizeof(Vertex), sizeof(Vertex));
    return {sizeof(Vertex),
            false,
            {{gpu::VertexFormat::Float32x3, 0, 0},
             {gpu::VertexFormat::Float32x4, 12, 1},
             {gpu::VertexFormat::Float32x3, 28, 2},
             {gpu::VertexFormat::Float32x2, 40, 3}}};
}

// Each point becomes two triangles that share the diagonal from (-1, -1) to (1, 1). All six copies
// keep the point's position and differ only in tex_coords, which names the corner, so the texture
// coordinates the point came with are lost.
std::vector<Vertex> expand_point_billboards(const std::vector<Vertex>& vertices) {
    static constexpr std::array<std::array<float, 2>, 6> kCorners{
        {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}}};
    std::vector<Vertex> out;
    reserve_vertices(out, vertices.size() * 6);
    for (const Vertex& v : vertices)
        for (const auto& corner : kCorners) {
            Vertex c = v;
            c.tex_coords = corner;
            out.push_back(c);
        }
    return out;
}

// Splits the image into a grid listed row by row from the top left, so cell (r, c) is at index r *
// cols + c. A grid without rows or columns gives an empty list.
std::vector<SubplotViewport> subplot_viewports(std::uint32_t width, std::uint32_t height, std::uint64_t rows,
                                               std::uint64_t cols) {
    const std::uint32_t w = std::max<std::uint32_t>(width, 1), h = std::max<std::uint32_t>(height, 1);
    std::vector<SubplotViewport> out;
    if (rows == 0 || cols == 0) return out;
    const std::uint32_t cw = std::max<std::uint32_t>(static_cast<std::uint32_t>(w / cols), 1);
    const std::uint32_t ch = std::max<std::uint32_t>(static_cast<std::uint32_t>(h / rows), 1);
    for (std::uint64_t r = 0; r < rows; ++r)
        for (std::uint64_t c = 0; c < cols; ++c) {
            SubplotViewport v;
            v.x = static_cast<std::uint32_t>(c * cw);
            v.y = static_cast<std::uint32_t>(r * ch);
            // The last column and row take what the division left over: 10 pixels in 3 columns
            // give widths 3, 3 and 4. The comparison keeps the unsigned subtraction from wrapping
            // when there are more cells than pixels.
            v.width = c + 1 == cols ? (w > v.x ? w - v.x : 0) : cw;
            v.height = r + 1 == rows ? (h > v.y ? h - v.y : 0) : ch;
            v.width = std::max<std::uint32_t>(v.width, 1);
            v.height = std::max<std::uint32_t>(v.height, 1);
            out.push_back(v);
        }
    return out;
}

// The reverse of wrap_gpu_buffer. The cast is unchecked, so native must hold a gpu::BufferState,
// as wrap_gpu_buffer stores it; the returned buffer shares ownership with the handle.
gpu::Buffer gpu_buffer_of(const GpuBufferHandle& handle) {
    if (!handle || !handle->native) return {};
    return gpu::Buffer{std::static_pointer_cast<gpu::BufferState>(handle->native)};
}

GpuBufferHandle wrap_gpu_buffer(const gpu::Buffer& buffer) {
    // An empty buffer still gives a handle that is not null, so its fields can be read without a
    // test.
    if (!buffer) return std::make_shared<GpuBuffer>();
    return std::make_shared<GpuBuffer>(GpuBuffer{buffer.label(), buffer.size(), buffer.impl});
}

// ---- scene ----

void Scene::add_node(SceneNode node) {
    // The id is read first because the node is moved from on the next line.
    const std::uint64_t id = node.id;
    // The insertion reports true only for a new id. Replacing a node therefore keeps its place in
    // the drawing order, and order never holds an id twice.
    if (nodes.insert_or_assign(id, std::move(node)).second) order.push_back(id);
}

SceneNode* Scene::node(std::uint64_t id) {
    auto it = nodes.find(id);
    return it == nodes.end() ? nullptr : &it->second;
}

void Scene::clear() {
    nodes.clear();
    order.clear();
}

// Goes through order rather than nodes, so the result follows the sequence in which ids were first
// added. The pointers lead into nodes and do not outlive a clear().
std::vector<const SceneNode*> Scene::visible_nodes() const {
    std::vector<const SceneNode*> out;
    for (std::uint64_t id : order) {
        auto it = nodes.find(id);
        if (it == nodes.end() || !it->second.visible || !it->second.render_data) continue;
        const SceneNode& n = it->second;
        bool passes = true;
        if (frustum)
            for (const Plane& p : *frustum) {
                const float x = p[0] >= 0 ? n.bounds.max[0] : n.bounds.min[0];
                const float y = p[1] >= 0 ? n.bounds.max[1] : n.bounds.min[1];
                const float z = p[2] >= 0 ? n.bounds.max[2] : n.bounds.min[2];
                const float s = p[0] * x + p[1] * y + p[2] * z + p[3];
                if (s > 0.0f) passes = false;  // NaN compares false: a pass
            }
        if (passes) out.push_back(&n);
    }
    return out;
}

// ---- construction ----

PlotRenderer::PlotRenderer() = default;
PlotRenderer::PlotRenderer(PlotRenderer&&) noexcept = default;
PlotRenderer& PlotRenderer::operator=(PlotRenderer&&) noexcept = default;
PlotRenderer::~PlotRenderer() = default;

// Builds the resources that do not depend on what is drawn. For each uniform block the layout and
// buffer come before the bind group, which refers to both.
PlotRenderer PlotRenderer::create(gpu::Device device, gpu::Queue queue, gpu::TextureFormat format, std::uint32_t width,
                                  std::uint32_t height) {
    using gpu::ShaderStage;
    PlotRenderer r;
    r.device = std::move(device);
    r.queue = std::move(queue);
    r.surface = {format, std::max<std::uint32_t>(width, 1), std::max<std::uint32_t>(height, 1)};
    // The parameter has been moved from by now, so everything below must go through the renderer's
    // own device.
    gpu::Device& d = r.device;

    r.uniform_buffer = uniform_buffer_of(d, "Uniform Buffer", camera_uniforms(kIdentity));
    r.uniform_bind_group_layout = uniform_layout(d, "uniform_bind_group_layout", ShaderStage::Vertex | ShaderStage::Fragment);
    r.uniform_bind_group = bind_whole(d, "uniform_bind_group", r.uniform_bind_group_layout, r.uniform_buffer);

    // A unit data range and a one pixel viewport, so the block holds valid numbers with no zero
    // extents from the start.
    r.direct_uniform_buffer = uniform_buffer_of(d, "Direct Uniform Buffer", direct_uniforms({0, 0}, {1, 1}, {1, 1}));
    r.direct_uniform_bind_group_layout =
        uniform_layout(d, "direct_uniform_bind_group_layout", ShaderStage::Vertex | ShaderStage::Fragment);
    r.direct_uniform_bind_group =
        bind_whole(d, "direct_uniform_bind_group", r.direct_uniform_bind_group_layout, r.direct_uniform_buffer);

    // Only the layout and the sampler are made here, as a bind group also needs an actual texture.
    // The sampler is declared as filtering because the one below uses linear filters.
    r.image_bind_group_layout = d.create_bind_group_layout(
        {"Image Bind Group Layout",
         {{0, ShaderStage::Fragment, gpu::BindingType::FilteringSampler},
          {1, ShaderStage::Fragment, gpu::BindingType::FloatTexture}}});
    gpu::SamplerDescriptor sampler;
    sampler.label = "Image Sampler";
    sampler.mag_filter = gpu::FilterMode::Linear;
    sampler.min_filter = gpu::FilterMode::Linear;
    sampler.mipmap_filter = gpu::FilterMode::Nearest;
    r.image_sampler = d.create_sampler(sampler);

    r.point_style_bind_group_layout =
        uniform_layout(d, "Point Style Bind Group Layout", ShaderStage::Vertex | ShaderStage::Fragment);

    r.marker_screen_bind_group_layout = uniform_layout(d, "Marker Screen Bind Group Layout", ShaderStage::Vertex);
    r.marker_screen_uniform_buffer =
        uniform_buffer_of(d, "Marker Screen Uniform Buffer", MarkerScreenUniforms{{1.0f, 1.0f}, {0.0f, 0.0f}});
    r.marker_screen_bind_group =
        bind_whole(d, "Marker Screen Bind Group", r.marker_screen_bind_group_layout, r.marker_screen_uniform_buffer);

    r.grid_uniform_buffer = uniform_buffer_of(d, "Grid Uniform Buffer", initial_grid_params());
    r.grid_uniform_bind_group_layout =
        uniform_layout(d, "grid_uniform_bind_group_layout", ShaderStage::Vertex | ShaderStage::Fragment);
    r.grid_uniform_bind_group =
        bind_whole(d, "grid_uniform_bind_group", r.grid_uniform_bind_group_layout, r.grid_uniform_buffer);

    // Copied from the surface, which already has the lower limit of 1 applied, so both records
    // agree on the size.
    r.config.width = r.surface.width;
    r.config.height = r.surface.height;
    r.reversed_depth = r.config.reversed_depth;
    return r;
}

// An override wins over the theme. The result is also written to config, so calling this brings
// the stored colour up to date.
Rgba PlotRenderer::background_color() {
    config.background_color = background_override ? *background_override : theme.build_theme().background_color();
    return config.background_color;
}

// ---- multisampling and attachments ----

void PlotRenderer::set_msaa_samples(std::uint32_t requested) {
    // Devices need not offer every count (lavapipe has 1 and 4): the mapped request is lowered to one the
    // device supports for both attachment formats, since an unsupported count is an invalid pipeline.
    const std::uint32_t count = supported_sample_count(map_msaa_request(requested), device.limits().sample_counts);
    // Compares the lowered count, not the request: on a device with only 1 and 4, going from 4 to
    // 8 ends at 4 again and keeps the pipelines.
    if (count == sample_count) return;
    sample_count = count;
    // Pipelines and attachments are tied to one sample count and must agree within a pass, so they
    // are dropped together. The attachments are made again when depth_view or msaa_color_view is
    // next called.
    clear_pipelines();
    depth_attachment = {};
    msaa_color_attachment = {};
}

namespace {

// Returns the stored view while size and sample count still match, and otherwise replaces texture
// and view. Resizing the surface therefore needs no explicit reset.
gpu::TextureView cached_attachment(gpu::Device& device, CachedAttachment& a, const char* label,
                                   gpu::TextureFormat format, const SurfaceConfiguration& surface,
                                   std::uint32_t sample_count) {
    const std::uint32_t w = std::max<std::uint32_t>(surface.width, 1), h = std::max<std::uint32_t>(surface.height, 1);
    const std::uint32_t s = std::max<std::uint32_t>(sample_count, 1);
    if (!a.view || a.width != w || a.height != h || a.samples != s) {
        gpu::Texture texture =
            device.create_texture({label, w, h, s, format, gpu::TextureUsage::RenderAttachment});
        // If the texture could not be created the view stays empty, and the test above tries again
        // on the next call.
        a.view = texture ? texture.create_view() : gpu::TextureView{};
        a.texture = std::move(texture);
        a.width = w;
        a.height = h;
        a.samples = s;
    }
    return a.view;
}

}  // namespace

// Takes its size and sample count from the same members as msaa_color_view, so the two attachments
// fit together in one render pass.
gpu::TextureView PlotRenderer::depth_view() {
    return cached_attachment(device, depth_attachment, "marvex_depth_texture", gpu::TextureFormat::Depth32Float,
                             surface, sample_count);
}

gpu::TextureView PlotRenderer::msaa_color_view() {
    return cached_attachment(device, msaa_color_attachment, "marvex_msaa_color_plot", surface.format, surface,
                             sample_count);
}

}  // namespace marvex_plot::core
