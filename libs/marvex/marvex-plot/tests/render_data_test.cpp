/*
 * Builds small plots and checks the geometry they hand to the renderer: vertex and index counts,
 * key coordinates, material fields and pipeline. The first tests call render_data on a single
 * plot. The later ones go through Figure::collect_render_data, which returns pairs of axes index
 * and render data, with markers or edges following the entry they belong to. Figures hold their
 * own plots, so state left behind by a collection is read back through f.plots rather than from
 * the local variable.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "marvex/marvex-plot/plots/figure.hpp"

namespace marvex_plot::plots {
namespace {

using core::PipelineType;

TEST(RenderData, BarsSkipNonFiniteSlotsAndHonourGroups) {
    BarChart b = BarChart::create({"a", "b", "c"}, {1, NAN, 3}).value();
    RenderData rd = PlotElement(b).render_data();
    // Two finite bars give 4 corners and 6 indices apiece; the NaN bar adds neither.
    ASSERT_EQ(rd.vertices.size(), 8u);
    EXPECT_EQ(rd.indices->size(), 12u);
    EXPECT_FLOAT_EQ(rd.vertices[0].position[0], 0.6f);
    // The second bar drawn keeps its own slot, centered at 3 and 0.8 wide, so it starts at 3 - 0.4
    // = 2.6 and not at 1.6.
    EXPECT_FLOAT_EQ(rd.vertices[4].position[0], 2.6f);
    EXPECT_FLOAT_EQ(rd.vertices[6].position[1], 3.0f);
    EXPECT_EQ(rd.pipeline, PipelineType::Triangles);
    EXPECT_EQ(rd.draw_calls[0].index_count, 12u);

    b.group_count = 2;
    b.group_index = 1;
    b.orientation = BarOrientation::Horizontal;
    b.stack_offsets = std::vector<double>{1, 0, 0};
    b.values = std::vector<double>{-2, NAN, 3};
    // Fields were changed directly, so the flag is set by hand; render_data clears it after
    // rebuilding.
    b.dirty = true;
    rd = b.render_data();
    // Two groups split the 0.8 wide slot into 0.4 apiece, and the horizontal orientation puts
    // slots on y and values on x.
    EXPECT_NEAR(rd.vertices[0].position[1], 1.0f, 1e-6);  // slot 0, second series: 1.0 .. 1.4
    EXPECT_NEAR(rd.vertices[2].position[1], 1.4f, 1e-6);
    EXPECT_FLOAT_EQ(rd.vertices[0].position[0], 1.0f);  // from the base 1 ...
    EXPECT_FLOAT_EQ(rd.vertices[1].position[0], -1.0f);  // ... to -1
    EXPECT_FALSE(b.dirty);
}

TEST(RenderData, AreaQuiverAndPieGeometry) {
    AreaPlot a;
    a.x_data = {0, 1, 2};
    a.y_data = {1, NAN, 2};
    RenderData rd = a.render_data();
    EXPECT_EQ(rd.vertices.size(), 4u);
    // The two finite points give vertex pairs 0/1 and 2/3, and the two triangles join them
    // directly, so the area bridges the NaN at x = 1.
    EXPECT_EQ(*rd.indices, (std::vector<std::uint32_t>{0, 1, 3, 0, 3, 2}));

    QuiverPlot q;
    q.x_data = {0, 5};
    q.y_data = {0, 5};
    q.u_data = {0, 1};
    q.v_data = {0, 0};
    q.head_size = 2;
    rd = q.render_data();
    ASSERT_EQ(rd.vertices.size(), 2u + 6u);  // a zero arrow has no barbs
    // Vertices 0 and 1 belong to the zero arrow, 2 and 3 to the second shaft, 4 to 7 to its two
    // barbs. Index 5 is thus the far end of the first barb, 0.25 off the shaft.
    EXPECT_FLOAT_EQ(rd.vertices[5].position[0], 5.5f);  // barbs 0.5 back from the tip at x = 6
    EXPECT_FLOAT_EQ(rd.vertices[5].position[1], 5.25f);

    PieChart p;
    p.values = {1, 1, 2};
    rd = p.render_data();
    // A slice with n rim segments is a fan of n triangles over n + 2 vertices: the center and n +
    // 1 rim points. The quarters have 32 segments and the half has 63.
    EXPECT_EQ(rd.vertices.size(), 34u + 34u + 65u);
    EXPECT_EQ(rd.indices->size(), 3u * (32 + 32 + 63));
    EXPECT_FALSE(rd.bounds);
    p.values = {1, -1, NAN, 1};
    p.dirty = true;
    rd = p.render_data();
    // Skipped values take no slice and do not shift the later ones: two halves, the last one ending at 2 pi.
    EXPECT_EQ(rd.vertices.size(), 2u * (63 + 2));
    EXPECT_NEAR(rd.vertices.back().position[0], 1.0f, 1e-5);
    EXPECT_NEAR(rd.vertices.back().position[1], 0.0f, 1e-5);
}

TEST(RenderData, SurfaceTrianglesWireframeAndScatterAlphas) {
    SurfacePlot s = SurfacePlot::create({0, 1}, {0, 1, 2}, {{0, 1, 2}, {3, 4, 5}}).value();
    RenderData rd = s.render_data();
    EXPECT_EQ(rd.vertices.size(), 6u);
    // The 2 x 3 grid has two cells of two triangles, hence 12 indices. As a wireframe it has 3
    // edges along x and 4 along y, hence 7 * 2 = 14.
    EXPECT_EQ(rd.indices->size(), 12u);
    EXPECT_EQ(rd.vertices[5].tex_coords, (std::array<float, 2>{1.0f, 1.0f}));
    s.with_wireframe();
    rd = s.render_data();
    EXPECT_EQ(rd.pipeline, PipelineType::Lines);
    EXPECT_EQ(rd.indices->size(), 14u);

    ScatterPlot sc;
    sc.x_data = {0, 1, 2};
    sc.y_data = {0, 1, 2};
    sc.point_size = 0.5f;
    rd = sc.render_data();
    // The marker size travels in normal[2] and is raised to at least 1, so 0.5 becomes 1.
    EXPECT_FLOAT_EQ(rd.vertices[2].normal[2], 1.0f);
    EXPECT_FLOAT_EQ(rd.material.color[3], 1.0f);
    sc.colors = std::vector<Rgba>{{1, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}};
    sc.sizes = std::vector<float>{4, NAN};
    sc.point_size = 6;
    sc.dirty = true;
    rd = sc.render_data();
    // Per-point colors turn the material alpha to 0; without them it was 1 above.
    EXPECT_FLOAT_EQ(rd.material.color[3], 0.0f);
    EXPECT_EQ(rd.vertices[0].normal[2], 4);
    // A NaN size falls to the minimum of 1, while the third point, past the end of sizes, takes
    // point_size.
    EXPECT_EQ(rd.vertices[1].normal[2], 1);
    EXPECT_EQ(rd.vertices[2].normal[2], 6);
}

TEST(CollectRenderData, EntriesOrderAxesAndMarkers) {
    Figure f;
    EXPECT_TRUE(f.collect_render_data(ViewportPx{100, 100}, std::nullopt, std::nullopt).empty());

    LinePlot l = LinePlot::create({0, 1}, {0, 1}).value();
    l.marker = MarkerStyle{{0, 0, 0, 1}, {1, 0, 0, 1}, 6, 1, false};
    f.add_plot(l, 0);
    LinePlot hidden = LinePlot::create({0, 100}, {0, 100}).value();
    hidden.visible = false;
    f.add_plot(hidden, 0);
    ErrorBarPlot e = ErrorBarPlot::create({1, 2}, {1, 2}, {0.5, 0.5}, {1, 1}).value();
    e.marker = MarkerStyle{{0, 0, 0, 1}, {1, 0, 0, 0.9989f}, 4, 0, true};
    f.add_plot(e, 0);
    // Index 2 is the error bar plot: the hidden line still occupies slot 1 although it yields no
    // entry.
    f.plot_axes_indices[2] = 7;  // beyond the grid
    StemPlot stem;
    stem.x_data = {NAN};
    stem.y_data = {NAN};
    stem.marker = MarkerStyle{};
    f.plots.push_back(stem);  // no axes index: axes 0

    auto out = f.collect_render_data(ViewportPx{100, 100}, std::nullopt, std::nullopt);
    ASSERT_EQ(out.size(), 5u);  // line, markers, error bars, their markers, stem lines (all-NaN: no markers)
    EXPECT_EQ(out[1].second.pipeline, PipelineType::Points);
    EXPECT_FLOAT_EQ(out[1].second.material.color[3], 0.0f);  // unfilled
    EXPECT_FLOAT_EQ(out[1].second.material.style_code, 1.0f);
    EXPECT_EQ(out[2].first, 7u);  // reported unchanged
    // The alpha of 0.9989 is close to 1 but already counts as see-through.
    EXPECT_EQ(out[3].second.material.transparency, 2);
    EXPECT_EQ(out[4].first, 0u);
    EXPECT_EQ(out[4].second.pipeline, PipelineType::Lines);
    EXPECT_FALSE(f.plots[0].as<LinePlot>()->marker_dirty);
}

TEST(CollectRenderData, ThickStrokesFollowTheViewport) {
    Figure f;
    ErrorBarPlot e = ErrorBarPlot::create({0, 10}, {0, 5}, {0, 0}, {0, 0}).value();
    e.line_width = 2;
    f.add_plot(e, 0);
    const auto thin = f.collect_render_data(std::nullopt, std::nullopt, std::nullopt);
    // A width of 2 needs a viewport to become quads; without one the bars stay a line list.
    EXPECT_EQ(thin[0].second.pipeline, PipelineType::Lines);
    const auto thick = f.collect_render_data(ViewportPx{100, 100}, std::nullopt, std::nullopt);
    EXPECT_EQ(thick[0].second.pipeline, PipelineType::Triangles);
    EXPECT_EQ(thick[0].second.vertices.size() % 6, 0u);

    PatchPlot p;
    p.vertices = {{0, 0, 0}, {1, 0, 0}};
    p.faces = {{0, 1}};
    p.edge_width = 1;
    p.edge_alpha = 0.5f;
    Figure g;
    g.add_plot(p, 0);
    auto out = g.collect_render_data(ViewportPx{100, 100}, std::nullopt, std::nullopt);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].second.vertices.size(), 12u);  // a, b, a: two ribbons
    EXPECT_EQ(out[1].second.indices->size(), 12u);
    EXPECT_EQ(out[1].second.material.transparency, 2);
    // The dirty flag is not set here, yet the edges follow the new width: 0.7 gives a line list
    // where 1 gave ribbons.
    g.plots[0].as<PatchPlot>()->edge_width = 0.7f;
    out = g.collect_render_data(ViewportPx{100, 100}, std::nullopt, std::nullopt);
    EXPECT_EQ(out[1].second.pipeline, PipelineType::Lines);
}

TEST(CollectRenderData, ReferenceLineSpansAndSurfaceColormaps) {
    Figure f;
    ReferenceLine r;
    r.value = 3;
    r.orientation = ReferenceOrientation::Vertical;
    f.add_plot(r, 0);
    auto out = f.collect_render_data(std::nullopt, std::nullopt, std::nullopt);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_TRUE(out[0].second.bounds);
    // Nothing else on these axes supplies a y range, so the vertical line spans the default 0 to
    // 1.
    EXPECT_FLOAT_EQ(out[0].second.bounds->min[1], 0.0f);
    EXPECT_FLOAT_EQ(out[0].second.bounds->max[1], 1.0f);

    f.set_axes_colormap(0, core::ColorMapKind::Gray);
    f.set_axes_color_limits(0, Limits{0, 10});
    f.add_plot(SurfacePlot::create({0, 1}, {0, 1}, {{0, 0}, {0, 10}}).value(), 0);
    out = f.collect_render_data(std::nullopt, std::nullopt, std::nullopt);
    const auto& sv = out.back().second.vertices;
    // With limits 0 to 10 on a gray map, z = 0 becomes 0 and the last vertex, z = 10, becomes 1.
    // The surface was added last, so it is out.back().
    EXPECT_FLOAT_EQ(sv[0].color[0], 0.0f);
    EXPECT_FLOAT_EQ(sv[3].color[0], 1.0f);
}

TEST(CollectRenderData, PieBoundsCoverExplodedSlices) {
    Figure f;
    PieChart p;
    p.values = {1, 1};
    p.explode = {true, false};
    f.add_plot(p, 0);
    auto out = f.collect_render_data(std::nullopt, std::nullopt, std::nullopt);
    const Bounds3 b = *f.plots[0].as<PieChart>()->cached_bounds;
    EXPECT_LE(b.min[0], -1.0f);
    // The first half slice covers 0 to pi, so exploding it moves it up along y. The height then
    // exceeds the diameter of 2 that unmoved slices would have.
    EXPECT_GT(b.max[1] - b.min[1], 2.0f);
    const auto legend = Figure::legend_entries(f.plots);
    EXPECT_TRUE(legend.empty());
}

}  // namespace
}  // namespace marvex_plot::plots
