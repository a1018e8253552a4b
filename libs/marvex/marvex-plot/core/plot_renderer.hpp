// The GPU renderer of one figure at a time: the figure's render data as scene nodes, cached attachments
// and pipelines, per-axes uniforms and cameras, and the passes that draw the figure into a colour target.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-plot/core/camera.hpp"
#include "marvex/marvex-plot/core/renderer.hpp"
#include "marvex/marvex-plot/gpu/gpu.hpp"
#include "marvex/marvex-plot/styling/config.hpp"

namespace marvex_plot::plots {
struct Figure;
}

namespace marvex_plot::core {

struct PlotRenderConfig {
    styling::PlotStylingConfig style;  // carried; no step of the GPU path reads it
    Rgba background_color{0.08f, 0.09f, 0.11f, 1.0f};
    float near_min = 0.02f;
    float near_scale = 0.8f;
    float far_scale = 1.2f;
    float far_max = 1e9f;
    bool depth_fit_enabled = true;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t msaa_samples = 4;  // as requested; see map_msaa_request
    bool show_grid = true;           // the figure's grid flag
    bool show_axes = true;           // false: the per-axes pass adds no guides (grid, grid plane, triad)
    bool show_title = true;          // whether the figure has a title text
    bool reversed_depth = true;      // depth 1 at the near plane, test greater-or-equal, cleared to 0
};

struct SceneNode {
    std::uint64_t id = 0;
    std::uint64_t axes_index = 0;
    std::string name;
    Mat4 transform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    bool visible = true;
    Bounds3 bounds = Bounds3::empty();
    std::optional<RenderData> render_data;
};

// A culling plane (a, b, c, d): a box passes when its most positive corner has a x + b y + c z + d <= 0.
using Plane = std::array<float, 4>;

struct Scene {
    std::unordered_map<std::uint64_t, SceneNode> nodes;
    std::vector<std::uint64_t> order;  // the nodes' iteration order: as added
    std::optional<std::array<Plane, 6>> frustum;

    void add_node(SceneNode node);
    SceneNode* node(std::uint64_t id);
    void clear();
    // Visible nodes with render data whose box passes the frustum (a NaN test counts as a pass).
    std::vector<const SceneNode*> visible_nodes() const;
};

struct SubplotViewport {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const SubplotViewport&) const = default;
};

// x_min, x_max, y_min, y_max.
struct DataBounds {
    double x_min = 0, x_max = 0, y_min = 0, y_max = 0;
    bool operator==(const DataBounds&) const = default;
};

struct SceneRenderStats {
    std::optional<DataBounds> data_bounds;
    std::uint64_t vertex_count = 0;
    std::uint64_t triangle_count = 0;
    double render_time_ms = 0;
    bool success = true;
};

// Uniform blocks, byte for byte as the shaders declare them.
struct CameraUniforms {
    Mat4 view_proj{};
    Mat4 model{};
    std::array<float, 12> normal_matrix{};  // three columns of four
};
struct DirectUniforms {
    std::array<float, 2> data_min{};
    std::array<float, 2> data_max{};
    std::array<float, 2> viewport_min{};
    std::array<float, 2> viewport_max{};
    std::array<float, 2> viewport_px{};
};
struct PointStyleUniforms {
    Rgba face_color{};
    Rgba edge_color{};
    float edge_thickness_px = 0;
    std::uint32_t marker_shape = 0;
    std::array<float, 2> _pad{};
};
struct MarkerScreenUniforms {
    std::array<float, 2> viewport_px{};
    std::array<float, 2> _pad{};
};
struct GridParams {
    float major_step = 0, minor_step = 0, fade_start = 0, fade_end = 0;
    Vec3 camera_pos{};
    float _pad0 = 0;
    Vec3 target_pos{};
    float _pad1 = 0;
    Rgba major_color{};
    Rgba minor_color{};
};
static_assert(sizeof(CameraUniforms) == 176 && sizeof(DirectUniforms) == 40 && sizeof(PointStyleUniforms) == 48 &&
              sizeof(MarkerScreenUniforms) == 16 && sizeof(GridParams) == 80);

CameraUniforms camera_uniforms(const Mat4& view_proj);
// The block with a model transform: its normal matrix is the inverse transpose of the model's upper 3 x 3
// (the identity when that is singular).
CameraUniforms camera_uniforms(const Mat4& view_proj, const Mat4& model);
DirectUniforms direct_uniforms(std::array<float, 2> data_min, std::array<float, 2> data_max,
                               std::array<float, 2> viewport_px);
// The point-style block of a point item: colours and edge from its material, the style code as the
// marker shape (negative or NaN gives 0, beyond the 32-bit range saturates).
PointStyleUniforms point_style_uniforms(const Material& material);

// The eight pipeline slots, in cache order.
enum class PipelineSlot : std::uint8_t { PointBillboard, Line, Triangle, DirectLine, DirectTriangle, DirectPoint, Image, GridPlane };

// 0 and 1 give 1, 2 gives 2, 8 and 16 give 8, anything else 4.
std::uint32_t map_msaa_request(std::uint32_t requested);
// The largest count of the device's mask (bit k: 2^k samples) not above `count`.
std::uint32_t supported_sample_count(std::uint32_t count, std::uint32_t mask);

// The 48-byte vertex record at slot 0: position, colour, normal, texture coordinates at locations 0-3.
gpu::VertexBufferLayout vertex_buffer_layout();
// Six vertices per point: the corners of two triangles in tex_coords, the rest copied.
std::vector<Vertex> expand_point_billboards(const std::vector<Vertex>& vertices);
// One rectangle per cell of a rows x cols grid over a width x height target, row 0 at the top.
std::vector<SubplotViewport> subplot_viewports(std::uint32_t width, std::uint32_t height, std::uint64_t rows,
                                               std::uint64_t cols);

// Guides of the per-axes pass.
// Near and far planes for the nearest and farthest visible depths; none when they are unusable.
std::optional<std::pair<float, float>> fit_near_far(float nearest, float farthest, const PlotRenderConfig& config);
// The 3-D major grid step for a scale in pixels per data unit: about 120 pixels, a 1-2-5 multiple.
double major_grid_step_3d(double pixels_per_unit);
// The minor step: a tenth of the major one, or the major step when over 180 would cross the patch.
double minor_grid_step_3d(double major_step, double extent_x, double extent_y);
// Major and minor grid-plane colours from the theme's background and grid colours.
std::pair<Rgba, Rgba> grid_plane_colors(const Rgba& background, const Rgba& grid);
// The coloured x, y, z axes from the origin with their ticks, as a line list.
std::vector<Vertex> axes_triad_vertices(double major_step, double extent);
// The 2-D grid step over a span: 0.2, 0.5, 1 or 2 times its decade.
double grid_step_2d(double span);
// Grid segments of a 2-D view rectangle as a line list.
std::vector<Vertex> grid_lines_2d(float left, float right, float bottom, float top);

// The figure-level texts, flags and legend the renderer keeps for presentation layers
// (export/native_surface.hpp).
struct FigurePresentation;

using AxesViewBounds = std::vector<std::optional<ViewBounds>>;

// What a figure asks of one axes' camera; a change refits the cameras.
struct AxesViewEntry {
    std::optional<std::pair<double, double>> x_limits, y_limits, z_limits;
    std::optional<float> view_azimuth, view_elevation;
    std::uint64_t view_revision = 0;
    bool axis_equal = false, x_log = false, y_log = false, has_3d = false;
    bool operator==(const AxesViewEntry&) const = default;
};
struct ViewContract {
    std::uint64_t rows = 0, cols = 0;
    std::vector<AxesViewEntry> entries;
    bool operator==(const ViewContract&) const = default;
};
struct AppliedView {
    bool applied = false;
    std::uint64_t revision = 0;
};

// GPU buffers made for one scene node, valid while its lists are the same allocations.
struct NodeBuffers {
    bool had_indices = false;
    const void* index_address = nullptr;
    std::size_t index_length = 0;
    gpu::Buffer vertex_buffer;
    const void* vertex_address = nullptr;
    std::size_t vertex_length = 0;
    gpu::Buffer index_buffer;
};

struct CachedAttachment {
    gpu::Texture texture;
    gpu::TextureView view;
    std::uint32_t width = 0, height = 0, samples = 0;
};

struct SurfaceConfiguration {
    gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
};

// The GPU layer's buffer behind a plot record's buffer handle, and the other way round.
gpu::Buffer gpu_buffer_of(const GpuBufferHandle& handle);
GpuBufferHandle wrap_gpu_buffer(const gpu::Buffer& buffer);

class PlotRenderer {
public:
    // Made and moved out of line: the record's members are many.
    PlotRenderer();
    PlotRenderer(PlotRenderer&&) noexcept;
    PlotRenderer& operator=(PlotRenderer&&) noexcept;
    ~PlotRenderer();

    // The renderer on a device and queue: its shared uniform resources made, one default 2-D camera,
    // the default configuration at the given size (each at least 1).
    static PlotRenderer create(gpu::Device device, gpu::Queue queue, gpu::TextureFormat format, std::uint32_t width,
                               std::uint32_t height);

    // Renders the figure at the configured size: RGBA8, top row first, no row padding.
    qv::Result<std::vector<std::uint8_t>, std::string> render_to_rgba(
        const plots::Figure& figure, const std::optional<Camera>& camera_override,
        const std::optional<std::vector<Camera>>& axes_camera_overrides);

    // One axes of an export: the rectangle of the target its records are drawn into, and its camera.
    struct AxesFrame {
        SubplotViewport rect;
        Camera camera;
        Mat4 model{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // data to the camera's world (3-D)
    };
    // The layers of an export: each record drawn into its axes' rectangle with that axes' camera, on a
    // transparent target and without the renderer's own guides; RGBA8 with premultiplied alpha, top row
    // first, no row padding. A frame list shorter than the records' axes leaves the rest undrawn.
    qv::Result<std::vector<std::uint8_t>, std::string> render_records_to_rgba(
        std::vector<std::pair<std::uint64_t, RenderData>> records, std::vector<AxesFrame> frames);

    // Records every pass of the current scene into the encoder; submits nothing.
    SceneRenderStats scene_to_target(gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                                     const PlotRenderConfig& config);
    SceneRenderStats axes_to_viewports(gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                                       const PlotRenderConfig& config);
    // One axes into its rectangle, with its camera, guides and items.
    SceneRenderStats camera_to_target_viewport(gpu::CommandEncoder& encoder, const gpu::TextureView& color_view,
                                               const gpu::TextureView& resolve_target, SubplotViewport viewport,
                                               const PlotRenderConfig& config, const Camera& camera,
                                               std::uint64_t axes_index, bool clear);
    // The override colour, else the theme's background; stored in the configuration.
    Rgba background_color();

    // Multisampling and attachments.
    void set_msaa_samples(std::uint32_t requested);
    gpu::TextureView depth_view();
    gpu::TextureView msaa_color_view();

    // Pipelines.
    const gpu::RenderPipeline& pipeline_for(PipelineType kind) const;
    void ensure_pipeline(PipelineType kind);
    gpu::RenderPipeline create_image_pipeline();
    const gpu::RenderPipeline& ensure_image_pipeline();
    void ensure_direct_line_pipeline();
    void ensure_direct_triangle_pipeline();
    void ensure_direct_point_pipeline();
    void ensure_grid_plane_pipeline();
    // Discards all eight cached pipelines.
    void clear_pipelines();

    // GPU resources of items and axes.
    std::pair<gpu::Buffer, gpu::Buffer> node_gpu_buffers(std::uint64_t node_id, const RenderData& data);
    std::pair<gpu::Buffer, gpu::BindGroup> create_point_style_bind_group(const PointStyleUniforms& style);
    struct ImageBinding {
        gpu::Texture texture;
        gpu::TextureView view;
        gpu::BindGroup bind_group;
    };
    ImageBinding create_image_bind_group(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba);
    void ensure_axes_uniforms(std::uint64_t n);
    void write_axes_direct_uniforms(std::uint64_t axes, std::array<float, 2> data_min, std::array<float, 2> data_max,
                                    std::array<float, 2> viewport_px);

    // Per-axes data bounds and the camera fit.
    bool axes_is_3d(std::uint64_t axes) const;
    std::optional<Bounds3> axes_scene_bounds(std::uint64_t axes) const;
    std::optional<DataBounds> axes_bounds_2d(std::uint64_t axes) const;
    std::optional<Bounds3> axes_bounds_3d(std::uint64_t axes) const;
    bool fit_axes_cameras();
    // The stored figure's subplot rows and columns (1 and 1 without a figure), and whether axes i draws
    // grid lines (its own setting, else the figure's).
    std::pair<std::uint64_t, std::uint64_t> subplot_grid() const;
    bool axes_grid_enabled(std::uint64_t axes) const;

    // GPU core.
    gpu::Device device;
    gpu::Queue queue;
    SurfaceConfiguration surface;

    // Shared uniform resources.
    gpu::BindGroupLayout uniform_bind_group_layout, direct_uniform_bind_group_layout, image_bind_group_layout,
        point_style_bind_group_layout, marker_screen_bind_group_layout, grid_uniform_bind_group_layout;
    gpu::Buffer uniform_buffer, direct_uniform_buffer, marker_screen_uniform_buffer, grid_uniform_buffer;
    gpu::BindGroup uniform_bind_group, direct_uniform_bind_group, marker_screen_bind_group, grid_uniform_bind_group;
    gpu::Sampler image_sampler;

    // Pipeline cache, by PipelineSlot, made with the sample count and depth convention below.
    std::array<gpu::RenderPipeline, 8> pipelines;
    std::uint32_t sample_count = 1;
    bool reversed_depth = true;
    CachedAttachment depth_attachment, msaa_color_attachment;

    // Per-axes uniform sets, by axes index.
    std::vector<gpu::Buffer> axes_uniform_buffers, axes_direct_uniform_buffers, axes_grid_uniform_buffers,
        axes_marker_screen_buffers;
    std::vector<gpu::BindGroup> axes_uniform_bind_groups, axes_direct_bind_groups, axes_grid_bind_groups,
        axes_marker_screen_bind_groups;
    std::unordered_map<std::uint64_t, NodeBuffers> node_buffer_cache;
    bool node_buffer_cache_busy = false;

    // Scene.
    Scene scene;
    std::uint64_t next_node_id = 1;
    Bounds3 scene_bounds = Bounds3::empty();
    std::optional<DataBounds> data_bounds;

    // Cameras and the figure intake.
    std::vector<Camera> axes_cameras{Camera::default_2d()};
    std::shared_ptr<plots::Figure> figure;  // a copy of the figure last handed in
    std::shared_ptr<const FigurePresentation> presentation;
    bool figure_grid_enabled = true;
    std::optional<ViewContract> view_contract;
    bool camera_auto_fit = true;
    std::vector<bool> axes_interacted;
    std::vector<AppliedView> axes_applied_views;

    // Export rectangles, one per axes: when set, every axes with nodes is drawn into its own rectangle.
    std::optional<std::vector<SubplotViewport>> axes_rects;
    // Model transforms of the 3-D axes of an export, by axes index; the identity beyond the list.
    std::vector<Mat4> axes_models;

    std::optional<Rgba> background_override;
    styling::ThemeConfig theme;
    PlotRenderConfig config;

private:
    const gpu::RenderPipeline& ensure_slot(PipelineSlot slot);
    // The render data of the stored figure as scene nodes, long 2-D lines thinned at pixel resolution.
    // A provisional collection (for the camera fit only) may leave stand-ins: then it returns true and
    // the scene must be collected again before drawing.
    bool collect_scene(const AxesViewBounds& view_bounds, bool provisional = false);
    // The records as scene nodes, their axes indices bounded to the last of `axes_count`.
    void add_scene_nodes(std::vector<std::pair<std::uint64_t, RenderData>> items, std::uint64_t axes_count);
    // Draws the scene into a new target of the configured size and reads it back.
    qv::Result<std::vector<std::uint8_t>, std::string> draw_and_read_back();
    AxesViewBounds camera_view_bounds() const;
};

}  // namespace marvex_plot::core
