/*
 * Checks the camera's matrices and placement by number: where depth lands at the near and far
 * planes, where the eye goes for given angles or boxes, and which pixel a point maps to. The tests
 * take a camera from a factory, change its fields or call a method, then read the result from the
 * fields, through clip_depth or through project_point_with_camera. Each test makes its own
 * cameras, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "marvex/marvex-plot/core/camera.hpp"
#include "marvex/marvex-plot/plots/figure.hpp"

namespace marvex_plot::core {
namespace {

// Multiplies only the z and w rows of the column-major matrix, where m[4 * k + 2] is row 2 of
// column k, and divides them. The camera is a copy, so the caller's stays untouched; w must not be
// zero.
float clip_depth(Camera cam, const Vec3& p) {
    const Mat4 m = cam.view_proj();
    float z = 0, w = 0;
    for (int k = 0; k < 3; ++k) z += m[4 * k + 2] * p[k], w += m[4 * k + 3] * p[k];
    return (z + m[14]) / (w + m[15]);
}

TEST(Camera, DefaultsAndReversedDepthAtTheNearAndFarPlanes) {
    Camera c = Camera::make();
    EXPECT_EQ(c.position, (Vec3{3.5f, 3.5f, 3.5f}));
    EXPECT_EQ(c.up, (Vec3{0, 0, 1}));
    EXPECT_FLOAT_EQ(c.aspect_ratio, 1.7777778f);
    EXPECT_FLOAT_EQ(c.projection.perspective.fov_y, 0.7853982f);
    EXPECT_TRUE(c.reversed_depth);
    EXPECT_FALSE(c.dirty);
    const float s = 1.0f / std::sqrt(3.0f);
    // Points on the ray from the eye towards the origin. s is one component of the unit vector, so
    // d is the true distance from the eye.
    auto along = [&](float d) { return Vec3{3.5f - d * s, 3.5f - d * s, 3.5f - d * s}; };
    EXPECT_NEAR(clip_depth(c, along(0.1f)), 1.0f, 1e-4);
    EXPECT_NEAR(clip_depth(c, along(100.0f)), 0.0f, 1e-4);
    c.reversed_depth = false;
    c.dirty = true;
    EXPECT_NEAR(clip_depth(c, along(0.1f)), 0.0f, 1e-4);
    EXPECT_NEAR(clip_depth(c, along(100.0f)), 1.0f, 1e-3);
}

TEST(Camera, OrbitKeepsTheDistanceAndClampsIt) {
    Camera c = Camera::make();
    c.position = {0, 0, 5};
    c.set_view_angles(0, 0);
    EXPECT_NEAR(c.position[0], 5, 1e-5);
    EXPECT_NEAR(c.position[1], 0, 1e-5);
    EXPECT_TRUE(c.dirty);
    c.set_view_angles(90, 0);
    EXPECT_NEAR(c.position[0], 0, 1e-5);
    EXPECT_NEAR(c.position[1], 5, 1e-5);
    // An eye 0.01 from the origin is pushed out to a distance of 0.1.
    c.position = {0.01f, 0, 0};
    c.set_view_angles(0, 0);
    EXPECT_NEAR(c.position[0], 0.1f, 1e-6);
}

TEST(Camera, FitsOrthographicAndPerspectiveBoxes) {
    Camera o = Camera::default_2d();
    o.aspect_ratio = 2;
    // The width gains 5 % on either side: 10 becomes 11, from -0.5 to 10.5. At aspect 2 the height
    // is then 5.5 about the centre 0.5, hence -2.25 to 3.25.
    o.fit_bounds({0, 0, 0}, {10, 1, 0});
    EXPECT_NEAR(o.projection.orthographic.left, -0.5f, 1e-5);
    EXPECT_NEAR(o.projection.orthographic.right, 10.5f, 1e-5);
    EXPECT_NEAR(o.projection.orthographic.bottom, -2.25f, 1e-5);
    EXPECT_NEAR(o.projection.orthographic.top, 3.25f, 1e-5);

    Camera p = Camera::make();
    p.fit_bounds({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f});
    EXPECT_NEAR(std::sqrt(p.position[0] * p.position[0] * 3), 2.0f, 1e-5);
    EXPECT_FLOAT_EQ(p.projection.perspective.near, 0.01f);
    EXPECT_NEAR(p.projection.perspective.far, 2.0f + 2.0f * std::sqrt(3.0f), 1e-4);
    EXPECT_EQ(p.target, (Vec3{0, 0, 0}));
}

TEST(Camera, CameraForAxesLooksAtTheBoxOrTakesTheGivenCamera) {
    const std::vector<plots::AxesMetadata> axes(1);
    // Index 3 is past the end of both one-element lists, so the view falls back to defaults aimed
    // at the box centre.
    Camera c = camera_for_axes(axes, 3, std::vector<Camera>(1), {0, 0, 0}, {2, 2, 2});
    EXPECT_EQ(c.target, (Vec3{1, 1, 1}));
    const float d = std::hypot(c.position[0] - 1, c.position[1] - 1, c.position[2] - 1);
    // The half diagonal is sqrt(3) and 0.3926991 is half the default field of view. That gives
    // 4.18 against 4.33, so the larger wins and d is about 4.55.
    EXPECT_NEAR(d, 1.05f * std::max(std::sqrt(3.0f) / std::tan(0.3926991f), 2.5f * std::sqrt(3.0f)), 1e-3);
    EXPECT_NEAR((c.position[0] - 1) / d, 0.6154574f, 1e-5);

    Camera given = Camera::default_2d();
    EXPECT_EQ(camera_for_axes(axes, 0, std::vector<Camera>{given}, {}, {}).projection.kind,
              Projection::Kind::Orthographic);

    std::vector<plots::AxesMetadata> viewed(1);
    viewed[0].view_azimuth = 0;
    viewed[0].view_elevation = 90;
    Camera top = camera_for_axes(viewed, 0, std::nullopt, {0, 0, 0}, {2, 2, 2});
    EXPECT_NEAR(top.position[2] - 1, d, 1e-3);
}

TEST(Camera, ProjectsPointsToPixels) {
    const Camera cam = Camera::fitted_2d(0, 10, 0, 10);
    // The middle of the data falls in the middle of the rectangle: 10 + 100 / 2 and 20 + 50 / 2.
    auto v = project_point_with_camera({5, 5, 0}, {10, 20, 100, 50}, cam, 7);
    ASSERT_TRUE(v);
    EXPECT_NEAR(v->x, 60, 1e-4);
    EXPECT_NEAR(v->y, 45, 1e-4);
    EXPECT_NEAR(v->depth, 0.775f, 1e-6);  // clip depth 0.55 one unit in front of the eye, x 0.5 + 0.5
    EXPECT_EQ(v->color, 7u);
    auto corner = project_point_with_camera({0, 10, 0}, {0, 0, 0, 0}, cam, 0);  // a 0 x 0 rect counts as 1 x 1
    ASSERT_TRUE(corner);
    EXPECT_NEAR(corner->x, 0, 1e-5);
    EXPECT_NEAR(corner->y, 0, 1e-5);
    EXPECT_FALSE(project_point_with_camera({5, 5, 50}, {0, 0, 10, 10}, cam, 0));  // depth far outside

    Camera persp = Camera::make();
    EXPECT_FALSE(project_point_with_camera({3.5f, 3.5f, 3.5f}, {0, 0, 10, 10}, persp, 0));  // eye plane
}

}  // namespace
}  // namespace marvex_plot::core
