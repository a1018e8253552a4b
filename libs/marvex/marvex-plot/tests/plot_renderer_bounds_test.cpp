// Scene visibility, per-axes data bounds with limits and axis-equal, the camera fit, and which elements
// make an axes 3-D.
#include <gtest/gtest.h>

#include <cmath>

#include "marvex/marvex-plot/core/plot_renderer.hpp"
#include "marvex/marvex-plot/plots/figure.hpp"

namespace marvex_plot::core {
namespace {

// with_bounds fills the bounds of the render data, not those of the node, which the culling test
// sets by hand. Without it, the data range has to come from the vertices.
SceneNode node(std::uint64_t id, std::uint64_t axes, std::vector<Vec3> points, bool with_bounds = false) {
    SceneNode n;
    n.id = id;
    n.axes_index = axes;
    RenderData d;
    for (const Vec3& p : points) d.vertices.push_back(flat_vertex(p, {1, 1, 1, 1}));
    if (with_bounds) d.bounds = points_bounds(points);
    n.render_data = std::move(d);
    return n;
}

TEST(RendererBounds, VisibleNodesSkipHiddenEmptyAndCulledNodes) {
    Scene scene;
    scene.add_node(node(3, 0, {{0, 0, 0}}));
    SceneNode hidden = node(1, 0, {{0, 0, 0}});
    hidden.visible = false;
    scene.add_node(hidden);
    SceneNode bare;
    bare.id = 2;
    scene.add_node(bare);
    SceneNode far = node(4, 0, {{5, 0, 0}});
    far.bounds = Bounds3{{5, 0, 0}, {6, 1, 0}};
    scene.add_node(far);
    auto ids = [&] {
        std::vector<std::uint64_t> out;
        for (const SceneNode* n : scene.visible_nodes()) out.push_back(n->id);
        return out;
    };
    EXPECT_EQ(ids(), (std::vector<std::uint64_t>{3, 4}));  // in the order added
    // The plane x - 2 <= 0 culls node 4's box (x 5..6); node 3's box is empty, its test NaN: a pass.
    const Plane open{0, 0, 0, -1};
    scene.frustum = std::array<Plane, 6>{Plane{1, 0, 0, -2}, open, open, open, open, open};
    EXPECT_EQ(ids(), (std::vector<std::uint64_t>{3}));
}

TEST(RendererBounds, AxesBoundsApplyLimitsAndAxisEqual) {
    PlotRenderer r;
    plots::Figure f;
    f.ensure_axes(3);
    f.axes_metadata[0].axis_equal = true;
    f.axes_metadata[1].axis_equal = true;
    f.axes_metadata[2].x_limits = plots::Limits{-1, 1};
    // The renderer gets a copy of f. The limits and axis-equal flags must be set before this line,
    // since later changes to f would not reach it.
    r.figure = std::make_shared<plots::Figure>(f);
    r.scene.add_node(node(1, 0, {{0, 0, 0}, {4, 1, 0}}));
    r.scene.add_node(node(2, 1, {{3, 3, 0}}));
    r.scene.add_node(node(3, 2, {{5, 0, 0}, {6, 2, 0}}, true));
    auto expect_bounds = [](std::optional<DataBounds> got, DataBounds want) {
        ASSERT_TRUE(got);
        EXPECT_NEAR(got->x_min, want.x_min, 1e-6);
        EXPECT_NEAR(got->x_max, want.x_max, 1e-6);
        EXPECT_NEAR(got->y_min, want.y_min, 1e-6);
        EXPECT_NEAR(got->y_max, want.y_max, 1e-6);
    };
    // Axes 0 spans 4 in x and 1 in y, so y grows to 4 around its middle of 0.5, giving -1.5 to
    // 2.5. Axes 1 holds a single point, and its zero spans widen to 0.1 around 3. In axes 2 the
    // limits replace the x range of the data, while y keeps 0 to 2.
    expect_bounds(r.axes_bounds_2d(0), {0, 4, -1.5, 2.5});
    expect_bounds(r.axes_bounds_2d(1), {2.95, 3.05, 2.95, 3.05});
    expect_bounds(r.axes_bounds_2d(2), {-1, 1, 0, 2});
    EXPECT_FALSE(r.axes_bounds_2d(5));

    r.axes_cameras = {Camera::default_2d(), Camera::default_2d(), Camera::default_2d(), Camera::default_2d()};
    // The result is true although the fourth camera has no data to fit.
    EXPECT_TRUE(r.fit_axes_cameras());
    // The left edge is the lower x limit itself, without a margin.
    EXPECT_EQ(r.axes_cameras[2].projection.orthographic.left, -1);
    EXPECT_EQ(r.axes_cameras[3].projection.orthographic.left, -5);  // no data: unchanged
}

TEST(RendererBounds, ThreeDimensionalBoundsNeedFiniteData) {
    PlotRenderer r;
    plots::Figure f;
    plots::Line3Plot l;
    l.x_data = {0, 1};
    l.y_data = {0, INFINITY};
    l.z_data = {0, 1};
    f.add_plot(l, 0);
    r.figure = std::make_shared<plots::Figure>(f);
    r.scene.add_node(node(1, 0, {{0, 0, 0}, {1, INFINITY, 1}}));
    EXPECT_TRUE(r.axes_is_3d(0));
    EXPECT_FALSE(r.axes_bounds_3d(0));
    EXPECT_FALSE(r.fit_axes_cameras());
    // The limits go to the renderer's own figure. They replace the infinite y range, and with x
    // and z finite already, the bounds exist and the camera can be fitted.
    r.figure->axes_metadata[0].y_limits = plots::Limits{0, 2};
    const auto b = r.axes_bounds_3d(0);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->max[1], 2);
    EXPECT_TRUE(r.fit_axes_cameras());
    EXPECT_EQ(r.axes_cameras[0].projection.kind, Projection::Kind::Perspective);
}

TEST(RendererBounds, ElementsThatMakeAnAxesThreeDimensional) {
    plots::PatchPlot flat, lifted, forced;
    // Depth is judged with a tolerance: a z spread of 1e-9 still counts as flat, while 1e-5 does
    // not.
    flat.vertices = {{1, 1, 0}, {2, 3, 1e-9f}};
    lifted.vertices = {{1, 1, 0}, {2, 3, 1e-5f}};
    forced.force_3d = true;
    plots::SurfacePlot image = plots::SurfacePlot::create({0, 1}, {0, 1}, {{0, 0}, {0, 0}}).value();
    // The surface is copied before image mode is switched on, so the same data is tested once as a
    // 3-D surface and once as a flat image.
    plots::SurfacePlot surface = image;
    image.with_image_mode();
    // A contour without bounds counts as 3-D; only bounds with no z extent make it flat.
    plots::ContourPlot no_bounds, level, tilted;
    level.bounds = Bounds3{{0, 0, 0}, {1, 1, 0}};
    tilted.bounds = Bounds3{{0, 0, 0}, {1, 1, 1e-3f}};
    const std::pair<plots::PlotElement, bool> cases[] = {
        {flat, false},      {lifted, true},  {forced, true},   {plots::PatchPlot{}, false},
        {surface, true},    {image, false},  {no_bounds, true}, {level, false},
        {tilted, true},     {plots::Line3Plot{}, true},        {plots::Scatter3Plot{}, true},
        {plots::LinePlot{}, false},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(cases[k].first.is_3d(), cases[k].second) << k;
}

}  // namespace
}  // namespace marvex_plot::core
