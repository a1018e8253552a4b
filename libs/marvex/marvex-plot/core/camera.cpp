/*
 * Turns a camera's position, target and projection into column-major matrices, and data points
 * into pixels through them. The view and projection matrices are cached in the camera:
 * set_view_angles and fit_bounds only change the inputs and set dirty, and view_proj recomputes
 * before multiplying when it finds the flag set. A point then goes through clip space, the divide
 * by w and a flip of y to reach pixels counted from the top. For drawing into a rectangle,
 * viewport_view_proj works on a copy of the camera with that rectangle's aspect ratio, and its
 * matrix can serve many points.
 */
#include "marvex/marvex-plot/core/camera.hpp"

#include <cmath>

#include "marvex/marvex-plot/geometry/vec3.hpp"
#include "marvex/marvex-plot/plots/figure.hpp"

namespace marvex_plot::core {

using geometry::add;
using geometry::cross;
using geometry::dot;
using geometry::length;
using geometry::scale;
using geometry::sub;

namespace {
Vec3 normalize(const Vec3& a) { return scale(a, 1.0f / length(a)); }

// M x (p, 1).
std::array<float, 4> transform_point(const Mat4& m, const Vec3& p) {
    std::array<float, 4> out{};
    for (int r = 0; r < 4; ++r) out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
    return out;
}
}  // namespace

// The product a x b applies b first, which is why view_proj passes the projection on the left and
// the view on the right.
Mat4 mat4_multiply(const Mat4& a, const Mat4& b) {
    Mat4 out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a[4 * k + r] * b[4 * c + k];
            out[4 * c + r] = s;
        }
    return out;
}

// The rows are the camera's right, up and backward axes, so the camera looks down its negative z.
// From (0, 0, 1) towards the origin with y up, s is (1, 0, 0), u is (0, 1, 0), and the origin
// lands at z = -1. The up vector must not be parallel to the view direction, or the cross product
// has no length to normalise.
Mat4 look_at(const Vec3& position, const Vec3& target, const Vec3& up) {
    const Vec3 f = normalize(sub(target, position));
    const Vec3 s = normalize(cross(f, up));
    const Vec3 u = cross(s, f);
    return {s[0], u[0], -f[0], 0, s[1], u[1], -f[1], 0, s[2], u[2], -f[2], 0,
            -dot(s, position), -dot(u, position), dot(f, position), 1};
}

// Depth runs from 0 to 1, not from -1 to 1. The orthographic branch puts near at 0 and far at 1
// whatever reversed_depth says.
Mat4 projection_matrix(const Projection& projection, float aspect_ratio, bool reversed_depth) {
    Mat4 m{};
    if (projection.kind == Projection::Kind::Orthographic) {
        const auto& o = projection.orthographic;
        m[0] = 2.0f / (o.right - o.left);
        m[5] = 2.0f / (o.top - o.bottom);
        m[10] = 1.0f / (o.near - o.far);
        m[12] = -(o.left + o.right) / (o.right - o.left);
        m[13] = -(o.top + o.bottom) / (o.top - o.bottom);
        m[14] = o.near / (o.near - o.far);
        m[15] = 1;
        return m;
    }
    const auto& p = projection.perspective;
    const float h = 0.5f * p.fov_y;
    // Reversed depth puts the near plane at 1 and the far plane at 0: at z = -near both clip z and
    // w equal near, and at z = -far the two terms of clip z cancel.
    if (reversed_depth) {
        const float c = 1.0f / std::tan(h);
        const float a = std::max(aspect_ratio, 1e-6f);
        const float d = std::max(p.far - p.near, 1e-6f);
        m[0] = c / a;
        m[5] = c;
        m[10] = p.near / d;
        m[11] = -1;
        m[14] = p.near * p.far / d;
    } else {
        const float c = std::cos(h) / std::sin(h);
        m[0] = c / aspect_ratio;
        m[5] = c;
        m[10] = p.far / (p.near - p.far);
        m[11] = -1;
        m[14] = p.near * p.far / (p.near - p.far);
    }
    return m;
}

Camera Camera::make() {
    Camera c;
    c.update_matrices();
    return c;
}

void Camera::update_matrices() {
    view_matrix = look_at(position, target, up);
    projection_matrix = core::projection_matrix(projection, aspect_ratio, reversed_depth);
    dirty = false;
}

Mat4 Camera::view_proj() {
    if (dirty) update_matrices();
    return mat4_multiply(projection_matrix, view_matrix);
}

// Orbits the target at the present distance, but no closer than 0.1. Azimuth 0 and elevation 0 put
// the camera on the +x side of the target.
void Camera::set_view_angles(float azimuth_deg, float elevation_deg) {
    const float d = std::max(length(sub(position, target)), 0.1f);
    const float a = azimuth_deg * 3.14159265f / 180.0f;
    const float e = elevation_deg * 3.14159265f / 180.0f;
    position = add(target, scale(Vec3{std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)}, d));
    up = {0, 0, 1};
    // Straight from above or below, z gives the picture no up: it is turned so that, at azimuth 0, x runs
    // to the right and y upwards as in a 2-D axes (each further degree of azimuth turns it one degree).
    if (std::fabs(std::cos(e)) < 1e-4f) {
        // The cosine of a rounded 90 degrees is not exactly zero, so the position is set exactly
        // on the vertical axis through the target.
        position = add(target, Vec3{0, 0, std::sin(e) > 0 ? d : -d});
        up = {-std::sin(a), std::cos(a), 0};
    }
    dirty = true;
}

void Camera::fit_bounds(const Vec3& min, const Vec3& max) {
    const Vec3 c = scale(add(min, max), 0.5f);
    const Vec3 size = sub(max, min);
    if (projection.kind == Projection::Kind::Orthographic) {
        const float wx = 1.1f * size[0], wy = 1.1f * size[1];
        // Widens whichever side is too short for the aspect ratio. A 10 x 2 box at aspect 2 gives
        // wx = 11 and wy = 2.2, so half_w is 5.5 and half_h 2.75.
        const float half_w = fmax_nan(wx, wy * aspect_ratio) / 2;
        const float half_h = fmax_nan(wy, wx / aspect_ratio) / 2;
        auto& o = projection.orthographic;
        o.left = c[0] - half_w;
        o.right = c[0] + half_w;
        o.bottom = c[1] - half_h;
        o.top = c[1] + half_h;
    } else {
        // Keeps the direction from which the camera sees the box centre and changes only the
        // distance. A unit cube gives d = 2 and r = 3.46, so near is held at 0.01 and far becomes
        // 5.46.
        const Vec3 v = normalize(sub(position, c));
        const float d = 2.0f * fmax_nan(fmax_nan(size[0], size[1]), size[2]);
        position = add(c, scale(v, d));
        const float r = std::max(length(size) / 2, 0.001f) * 4;
        const float dist = std::max(length(sub(position, c)), 0.001f);
        auto& p = projection.perspective;
        p.near = std::max(dist - r, 0.01f);
        p.far = fmax_nan(dist + r, p.near + 1);
    }
    target = c;
    dirty = true;
}

std::optional<std::array<float, 2>> Camera::project_to_pixel(const Vec3& p, std::uint32_t width,
                                                             std::uint32_t height) {
    const auto clip = transform_point(view_proj(), p);
    if (std::fabs(clip[3]) <= 1e-6f) return std::nullopt;
    const float x = clip[0] / clip[3], y = clip[1] / clip[3], z = clip[2] / clip[3];
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return std::nullopt;
    return std::array<float, 2>{static_cast<float>(width) * (x * 0.5f + 0.5f),
                                static_cast<float>(height) * (1.0f - (y * 0.5f + 0.5f))};
}

Vec3 ModelView::to_world(const Vec3& p) const {
    return {p[0] * model[0] + model[12], p[1] * model[5] + model[13], p[2] * model[10] + model[14]};
}

Vec3 ModelView::to_data(const Vec3& p) const {
    return {(p[0] - model[12]) / model[0], (p[1] - model[13]) / model[5], (p[2] - model[14]) / model[10]};
}

Camera Camera::default_2d() {
    Camera c = make();
    c.position = {0, 0, 1};
    c.target = {0, 0, 0};
    c.up = {0, 1, 0};
    c.projection.kind = Projection::Kind::Orthographic;
    c.projection.orthographic = Orthographic{};
    return c;
}

Camera Camera::fitted_2d(float x_min, float x_max, float y_min, float y_max) {
    Camera c = default_2d();
    c.projection.orthographic = Orthographic{x_min, x_max, y_min, y_max, -10, 10};
    return c;
}

Camera Camera::fitted_3d(const Vec3& min, const Vec3& max) {
    Camera c = make();
    c.target = scale(add(min, max), 0.5f);
    // Only the direction of this offset matters, as fit_bounds sets the distance.
    c.position = add(c.target, Vec3{1, -1, 1});
    c.up = {0, 0, 1};
    c.fit_bounds(min, max);
    return c;
}


Camera camera_for_axes(const std::vector<plots::AxesMetadata>& axes, std::size_t index,
                       const std::optional<std::vector<Camera>>& cameras, const Vec3& box_min, const Vec3& box_max) {
    if (cameras && index < cameras->size()) return (*cameras)[index];
    Camera cam = Camera::make();
    // Half the box diagonal, the radius of a sphere around the box. At the default fov_y, rho /
    // tan(h) is 2.41 rho, so the 2.5 rho floor wins and the camera stands 2.625 rho away.
    const float rho = std::max(length(sub(box_max, box_min)), 0.001f) * 0.5f;
    const float h = std::max(cam.projection.perspective.fov_y, 0.2f) * 0.5f;
    const float delta = fmax_nan(rho / std::tan(h), 2.5f * rho) * 1.05f;
    cam.target = scale(add(box_min, box_max), 0.5f);
    // The vector has unit length, so delta is the true distance, and set_view_angles below keeps
    // it while turning the camera.
    cam.position = add(cam.target, scale(Vec3{0.6154574f, -0.6154574f, 0.49236593f}, delta));
    cam.up = {0, 0, 1};
    if (index < axes.size() && axes[index].view_azimuth && axes[index].view_elevation)
        cam.set_view_angles(*axes[index].view_azimuth, *axes[index].view_elevation);
    return cam;
}

Mat4 viewport_view_proj(const Camera& camera, const PixelRect& rect) {
    Camera copy = camera;
    copy.aspect_ratio = static_cast<float>(std::max<std::uint32_t>(rect.width, 1)) /
                        static_cast<float>(std::max<std::uint32_t>(rect.height, 1));
    // The copied matrices belong to the old aspect ratio; without the flag view_proj would return
    // them unchanged.
    copy.dirty = true;
    return copy.view_proj();
}

std::optional<ScreenVertex> project_point_with_matrix(const Vec3& p, const PixelRect& rect, const Mat4& view_proj,
                                                      std::uint32_t color) {
    const float w = static_cast<float>(std::max<std::uint32_t>(rect.width, 1));
    const float h = static_cast<float>(std::max<std::uint32_t>(rect.height, 1));
    const auto clip = transform_point(view_proj, p);
    if (std::fabs(clip[3]) <= 1e-6f) return std::nullopt;
    const float nz = clip[2] / clip[3];
    // Only depth is tested, with some slack beyond the 0 to 1 range; points left, right, above or
    // below the rectangle are still returned, with pixels outside it.
    if (std::fabs(nz) > 1.2f) return std::nullopt;
    ScreenVertex v;
    v.x = (clip[0] / clip[3] * 0.5f + 0.5f) * w + static_cast<float>(rect.x);
    v.y = (1.0f - (clip[1] / clip[3] * 0.5f + 0.5f)) * h + static_cast<float>(rect.y);
    v.depth = nz * 0.5f + 0.5f;
    v.color = color;
    return v;
}

std::optional<ScreenVertex> project_point_with_camera(const Vec3& p, const PixelRect& rect, const Camera& camera,
                                                      std::uint32_t color) {
    return project_point_with_matrix(p, rect, viewport_view_proj(camera, rect), color);
}

}  // namespace marvex_plot::core
