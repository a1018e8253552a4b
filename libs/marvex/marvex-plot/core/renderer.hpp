// Geometry records shared by the plot library: vertices, render data, bounds, stroke codes and colormaps.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marvex_plot::core {

using Rgba = std::array<float, 4>;
using Vec3 = std::array<float, 3>;

// Twelve floats in the order the GPU packers and the render pipelines share.
struct Vertex {
    Vec3 position{};
    Rgba color{};
    Vec3 normal{};
    std::array<float, 2> tex_coords{};
    bool operator==(const Vertex&) const = default;
};
static_assert(sizeof(Vertex) == 48, "Vertex is twelve packed floats");

enum class PipelineType : std::uint8_t { Points = 0, Lines = 1, Triangles = 2, Scatter3 = 3, Textured = 4 };

struct Material {
    Rgba color{};
    std::array<float, 4> edge_color{};
    float width = 0.0f;
    float style_code = 0.0f;
    std::uint8_t transparency = 0;  // 0 opaque, 2 alpha-blended
    std::uint8_t aux_flag = 0;
    bool operator==(const Material&) const = default;
};

// The marker shape of a point record's style code: converted with saturation, negative or NaN as 0.
inline std::uint32_t marker_shape_code(float style_code) {
    return !(style_code > 0.0f) ? 0u : style_code >= 4294967295.0f ? 4294967295u : static_cast<std::uint32_t>(style_code);
}

struct DrawCall {
    std::optional<std::uint64_t> index_offset;
    std::optional<std::uint64_t> index_count;
    std::uint64_t vertex_offset = 0;
    std::uint64_t vertex_count = 0;
    std::uint64_t instance_count = 1;
    bool operator==(const DrawCall&) const = default;
};

// A GPU buffer as the plot records see it: an opaque resource behind a shared handle. The last holder
// of a handle releases it.
struct GpuBuffer {
    std::string label;
    std::uint64_t size = 0;
    std::shared_ptr<void> native;  // the GPU layer's buffer (core::wrap_gpu_buffer); empty without a device
};
using GpuBufferHandle = std::shared_ptr<GpuBuffer>;

struct GpuIndirectArgs {
    GpuBufferHandle buffer;
    std::uint64_t offset = 0;
};

// Vertices resident on the GPU in the Vertex layout; copies share the buffers.
struct GpuVertexBuffer {
    GpuBufferHandle buffer;
    std::uint64_t vertex_count = 0;
    std::optional<GpuIndirectArgs> indirect;
};

struct RenderImage {
    std::vector<std::uint8_t> pixels;  // RGBA8, row by row
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct ViewBounds {
    double x_min = 0, x_max = 0, y_min = 0, y_max = 0;
};

struct Bounds3 {
    Vec3 min{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
             std::numeric_limits<float>::infinity()};
    Vec3 max{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
             -std::numeric_limits<float>::infinity()};

    static Bounds3 empty() { return {}; }
    static Bounds3 zero() { return {{0, 0, 0}, {0, 0, 0}}; }
    bool operator==(const Bounds3&) const = default;
};

struct RenderData {
    std::optional<GpuVertexBuffer> gpu_vertices;
    std::optional<RenderImage> image;
    Material material;
    std::optional<std::vector<std::uint32_t>> indices;
    std::vector<Vertex> vertices;
    std::vector<DrawCall> draw_calls;
    std::optional<Bounds3> bounds;
    PipelineType pipeline = PipelineType::Lines;
};

enum class LineStyle : std::uint8_t { Solid = 0, Dashed = 1, Dotted = 2, DashDot = 3 };
enum class LineJoin : std::uint8_t { Miter = 0, Bevel = 1, Round = 2 };
enum class LineCap : std::uint8_t { Butt = 0, Square = 1, Round = 2 };

enum class ColorMapKind : std::uint8_t {
    Jet, Hot, Cool, Spring, Summer, Autumn, Winter, Gray, Bone, Copper,
    Pink, Lines, Viridis, Plasma, Inferno, Magma, Turbo, Parula, Custom,
};

struct ColorMap {
    ColorMapKind variant = ColorMapKind::Parula;
    Rgba from{};  // Custom only
    Rgba to{};    // Custom only

    ColorMap() = default;
    ColorMap(ColorMapKind kind) : variant(kind) {}
    static ColorMap custom(Rgba from_color, Rgba to_color) {
        ColorMap m(ColorMapKind::Custom);
        m.from = from_color;
        m.to = to_color;
        return m;
    }
    // RGB of the normalised scalar t (styling/theme.cpp).
    std::array<float, 3> map_value(float t) const;
    bool operator==(const ColorMap&) const = default;
};

// Minimum and maximum that ignore a NaN operand (a NaN is replaced by the other value).
inline float fmin_nan(float a, float b) { return (b < a || a != a) ? b : a; }
inline float fmax_nan(float a, float b) { return (b > a || a != a) ? b : a; }

// Widens the box by one point, NaN coordinates ignored.
inline void extend_bounds(Bounds3& box, const Vec3& p) {
    for (int k = 0; k < 3; ++k) {
        box.min[k] = fmin_nan(box.min[k], p[k]);
        box.max[k] = fmax_nan(box.max[k], p[k]);
    }
}

// Component-wise box of the points; the empty box for no points.
Bounds3 points_bounds(const std::vector<Vec3>& points);

// The vertex builders' common form: normal (0, 0, 1), texture coordinates (0, 0).
inline Vertex flat_vertex(const Vec3& position, const Rgba& color) {
    return Vertex{position, color, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f}};
}

// Reserves room for n vertices. Large lists ask for huge pages before they are first touched, which
// spares most of the page faults of filling them.
void reserve_vertices(std::vector<Vertex>& list, std::size_t n);
// A copy of the list, reserved as above.
std::vector<Vertex> copy_vertices(const std::vector<Vertex>& list);

// One draw call over `count` vertices from 0, one instance.
DrawCall vertex_draw_call(std::uint64_t count);

}  // namespace marvex_plot::core
