// Cameras: look-at view, orthographic and perspective projections, orbit, fit, projection to pixels.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "marvex/marvex-plot/core/renderer.hpp"

namespace marvex_plot::plots {
struct AxesMetadata;
}

namespace marvex_plot::core {

// 4 x 4 matrix stored column by column: element (r, c) at index 4c + r.
using Mat4 = std::array<float, 16>;

Mat4 mat4_multiply(const Mat4& a, const Mat4& b);

struct Perspective {
    float fov_y = 0.7853982f;
    float near = 0.1f;
    float far = 100.0f;
};
struct Orthographic {
    float left = -5, right = 5, bottom = -5, top = 5, near = -10, far = 10;
};

struct Projection {
    enum class Kind : std::uint8_t { Perspective, Orthographic } kind = Kind::Perspective;
    Perspective perspective;
    Orthographic orthographic;
};

struct Camera {
    Mat4 view_matrix{};
    Mat4 projection_matrix{};
    Vec3 position{3.5f, 3.5f, 3.5f};
    Vec3 target{0, 0, 0};
    Vec3 up{0, 0, 1};
    float aspect_ratio = 16.0f / 9.0f;
    Projection projection;
    bool reversed_depth = true;
    bool dirty = false;

    // The default camera with its matrices computed.
    static Camera make();
    void update_matrices();
    Mat4 view_proj();
    void set_view_angles(float azimuth_deg, float elevation_deg);
    void fit_bounds(const Vec3& min, const Vec3& max);
    // Pixel of a point in a W x H image (y downwards); none on the eye plane or for non-finite results.
    std::optional<std::array<float, 2>> project_to_pixel(const Vec3& point, std::uint32_t width,
                                                         std::uint32_t height);

    // The standard cameras of the renderer.
    static Camera default_2d();
    static Camera fitted_2d(float x_min, float x_max, float y_min, float y_max);
    static Camera fitted_3d(const Vec3& min, const Vec3& max);
};

// How a 3-D axes of an export shows its data: the model transform, which scales and moves each axis on
// its own onto the camera's world (the unit cube of the axes' ranges), and the camera looking at it.
struct ModelView {
    Mat4 model{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Camera camera;
    // A data point in the camera's world, and back (the model is diagonal with a translation).
    Vec3 to_world(const Vec3& p) const;
    Vec3 to_data(const Vec3& p) const;
};

// Projected point; the vertex of the software rasteriser. Pixels from the top-left, y downwards.
struct ScreenVertex {
    float x = 0, y = 0, depth = 0;
    std::uint32_t color = 0;
    static ScreenVertex lerp(const ScreenVertex& a, const ScreenVertex& b, float t);
};

struct PixelRect {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
};

Mat4 look_at(const Vec3& position, const Vec3& target, const Vec3& up);
Mat4 projection_matrix(const Projection& projection, float aspect_ratio, bool reversed_depth);

// The camera of axes `index` for the software export: the given camera when present, else one looking
// at the box from (1, -1, 0.8), orbited to the axes' view angles.
Camera camera_for_axes(const std::vector<plots::AxesMetadata>& axes, std::size_t index,
                       const std::optional<std::vector<Camera>>& cameras, const Vec3& box_min, const Vec3& box_max);

std::optional<ScreenVertex> project_point_with_camera(const Vec3& point, const PixelRect& viewport,
                                                      const Camera& camera, std::uint32_t color);
// The two halves of project_point_with_camera, for projecting many points with one camera: the
// camera's view-projection at the viewport's aspect ratio, and the projection through it.
Mat4 viewport_view_proj(const Camera& camera, const PixelRect& viewport);
std::optional<ScreenVertex> project_point_with_matrix(const Vec3& point, const PixelRect& viewport,
                                                      const Mat4& view_proj, std::uint32_t color);

}  // namespace marvex_plot::core
