/*
 * Checks how polylines become vertex lists at two levels: the core builders for line lists and for
 * quads with joins and caps, and the line, contour and reference line plots that choose between
 * them. For a line plot, a viewport switches from a line list to triangles that are built in
 * pixels and mapped back to data units; a contour goes by its width alone. Many expected positions
 * rest on a width of 2, which puts the stroke's edges 1 to either side of its center line. Joins
 * and caps follow the quads, so tests skip six vertices per segment to reach them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "marvex/marvex-plot/core/stroke2d.hpp"
#include "marvex/marvex-plot/plots/contour.hpp"
#include "marvex/marvex-plot/plots/line.hpp"
#include "marvex/marvex-plot/plots/reference_line.hpp"

namespace marvex_plot::stroke2d_test {
namespace {

using core::LineCap;
using core::LineJoin;
using core::LineStyle;
using core::PipelineType;
using core::Rgba;
using core::Vec3;
using core::Vertex;
using plots::LinePlot;

constexpr Rgba kBlue{0, 0, 1, 1};

// Starting at from lets a test skip the quads: 12 passes over two segments and leaves the join.
std::vector<Vec3> positions(const std::vector<Vertex>& v, std::size_t from = 0) {
    std::vector<Vec3> out;
    for (std::size_t i = from; i < v.size(); ++i) out.push_back(v[i].position);
    return out;
}

// Ignores z, as the strokes measured here are flat.
float distance(const Vec3& a, const Vec3& b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

LinePlot line(std::vector<double> x, std::vector<double> y, float width = 1, LineStyle style = LineStyle::Solid) {
    LinePlot l = LinePlot::create(std::move(x), std::move(y)).value();
    l.line_width = width;
    l.line_style = style;
    l.color = kBlue;
    return l;
}

TEST(LineLists, SegmentPatternsOfThinLines) {
    struct Case {
        std::size_t points;
        LineStyle style;
        std::size_t vertices;
    };
    // n points make n - 1 segments of two vertices. Solid draws all 3 segments of 4 points, hence
    // 6; dashed and dotted draw two of them, hence 4. A single point has no segment and gives an
    // empty list.
    for (const Case c : {Case{4, LineStyle::Solid, 6}, Case{4, LineStyle::Dashed, 4}, Case{4, LineStyle::Dotted, 4},
                         Case{7, LineStyle::DashDot, 6}, Case{1, LineStyle::Solid, 0}}) {
        std::vector<double> x(c.points), y(c.points);
        for (std::size_t i = 0; i < c.points; ++i) x[i] = static_cast<double>(i), y[i] = static_cast<double>(i % 2);
        LinePlot l = line(x, y, 1, c.style);
        EXPECT_EQ(l.render_data().vertices.size(), c.vertices) << static_cast<int>(c.style) << " " << c.points;
    }
    const auto dd = core::dashed_line_list_vertices({0, 1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, 0, 0}, kBlue,
                                                    LineStyle::DashDot);
    // Of the six segments, 0, 1 and 3 are drawn and 2, 4 and 5 are gaps. The pattern goes by
    // segment index, not by length.
    EXPECT_EQ(positions(dd), (std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}));
}

TEST(LineRenderData, ThinPathIsCachedThickPathIsNot) {
    LinePlot thin = line({0, 1, 2}, {0, 1, 0}, 1.0f);
    auto rd = thin.render_data();
    EXPECT_EQ(rd.pipeline, PipelineType::Lines);
    EXPECT_EQ(rd.material.width, 1.0f);
    EXPECT_TRUE(thin.cached_vertices.has_value());
    EXPECT_FALSE(thin.dirty);
    // The returned vertices equal the cached ones, and dirty is cleared because the cache is now
    // current.
    EXPECT_EQ(rd.vertices, *thin.cached_vertices);
    EXPECT_EQ(rd.bounds, (core::Bounds3{{0, 0, 0}, {2, 1, 0}}));
    EXPECT_EQ(rd.draw_calls.size(), 1u);
    EXPECT_EQ(rd.draw_calls[0].vertex_count, 4u);
    EXPECT_EQ(rd.draw_calls[0].instance_count, 1u);

    // Just above 1 the line counts as thick. Without a viewport it still comes out as a line list,
    // but nothing is cached and dirty stays set.
    LinePlot thick = line({0, 1, 2}, {0, 1, 0}, 1.01f, LineStyle::DashDot);
    thick.line_cap = LineCap::Round;
    thick.line_join = LineJoin::Bevel;
    rd = thick.render_data();
    EXPECT_EQ(rd.pipeline, PipelineType::Lines);
    EXPECT_EQ(rd.material.width, 1.01f);
    EXPECT_EQ(rd.material.style_code, 3.0f);
    // Cap and join travel as codes in the first two slots of edge_color: Round cap is 2, Bevel
    // join is 1.
    EXPECT_EQ(rd.material.edge_color, (std::array<float, 4>{2, 1, -1, 0}));
    EXPECT_FALSE(thick.cached_vertices.has_value());
    EXPECT_TRUE(thick.dirty);

    LinePlot gpu = line({0, 1}, {0, 1}, 3.0f);
    gpu.gpu_vertices = core::GpuVertexBuffer{std::make_shared<core::GpuBuffer>(), 12, {}};
    gpu.gpu_vertex_count = 12;
    rd = gpu.render_data();
    EXPECT_EQ(rd.pipeline, PipelineType::Triangles);
    // Vertices already on the GPU are not repeated on the CPU side; the draw call takes its count
    // from gpu_vertex_count.
    EXPECT_TRUE(rd.vertices.empty());
    EXPECT_EQ(rd.draw_calls[0].vertex_count, 12u);
    // Stroke mode 0 selects the point pipeline for the same buffer, despite the width of 3.
    gpu.stroke_mode = 0;
    EXPECT_EQ(gpu.render_data().pipeline, PipelineType::Points);
}

TEST(Stroke2d, QuadsOfStraightAndDegenerateSegments) {
    const auto quad = core::stroke_polyline_2d({0, 10}, {0, 0}, kBlue, 2.0f, LineJoin::Miter);
    // Two triangles share the diagonal from start right to end left: start right, start left, end
    // left, then start right, end left, end right. Right is y = -1 for a segment along +x.
    EXPECT_EQ(positions(quad),
              (std::vector<Vec3>{{0, -1, 0}, {0, 1, 0}, {10, 1, 0}, {0, -1, 0}, {10, 1, 0}, {10, -1, 0}}));
    EXPECT_EQ(quad[0].normal, (Vec3{0, 0, 1}));
    EXPECT_EQ(quad[0].color, kBlue);
    // Collinear points add no join.
    EXPECT_EQ(core::stroke_polyline_2d({0, 1, 2}, {0, 0, 0}, kBlue, 2.0f, LineJoin::Round).size(), 12u);
    // A zero-length segment keeps six vertices on its end points.
    for (const Vec3& p : positions(core::stroke_segments_2d({{3, 4, 0}, {3, 4, 0}}, kBlue, 2.0f)))
        EXPECT_EQ(p, (Vec3{3, 4, 0}));
    EXPECT_TRUE(core::stroke_polyline_2d({1}, {1}, kBlue, 2.0f, LineJoin::Miter).empty());
    // Running along +y, the right side is +x, so the first vertex is (1, 0). The width is the full
    // one, 2, and the offset is half of it.
    EXPECT_EQ(positions(core::thick_segment_2d({0, 0}, {0, 2}, kBlue, 2.0f), 0)[0], (Vec3{1, 0, 0}));
}

TEST(Stroke2d, JoinsOnTheOuterSideOfARightAngle) {
    // Left (counter-clockwise) turn at (1, 0): the outer side is below and to the right.
    const std::vector<double> x{0, 1, 1}, y{0, 0, 1};
    const auto bevel = core::stroke_polyline_2d(x, y, kBlue, 2.0f, LineJoin::Bevel);
    // Two quads make 12 vertices and the bevel adds one triangle, from the joint to the two outer
    // quad corners.
    ASSERT_EQ(bevel.size(), 15u);
    EXPECT_EQ(positions(bevel, 12), (std::vector<Vec3>{{1, 0, 0}, {1, -1, 0}, {2, 0, 0}}));

    const auto miter = core::stroke_polyline_2d(x, y, kBlue, 2.0f, LineJoin::Miter);
    ASSERT_EQ(miter.size(), 18u);
    // The first triangle is the bevel; the second fills out to (2, -1), where the outer edges y =
    // -1 and x = 2 meet.
    EXPECT_EQ(positions(miter, 12),
              (std::vector<Vec3>{{1, 0, 0}, {1, -1, 0}, {2, 0, 0}, {1, -1, 0}, {2, -1, 0}, {2, 0, 0}}));

    const auto round = core::stroke_polyline_2d(x, y, kBlue, 2.0f, LineJoin::Round);
    ASSERT_EQ(round.size(), 42u);  // ten fan triangles
    // Each fan triangle starts at the joint, followed by two rim points. The rim must stay at
    // radius 1 and in the quarter right of and below the joint, apart from rounding.
    for (std::size_t i = 12; i < round.size(); i += 3) {
        EXPECT_EQ(round[i].position, (Vec3{1, 0, 0}));
        for (int k = 1; k <= 2; ++k) {
            const Vec3& p = round[i + k].position;
            EXPECT_NEAR(distance(p, {1, 0, 0}), 1.0f, 1e-6f);
            EXPECT_GE(p[0], 1.0f - 1e-6f);
            EXPECT_LE(p[1], 1e-6f);
        }
    }
    // The mirrored (clockwise) turn puts the bevel above.
    const auto cw = core::stroke_polyline_2d(x, {0, 0, -1}, kBlue, 2.0f, LineJoin::Bevel);
    EXPECT_EQ(positions(cw, 12), (std::vector<Vec3>{{1, 0, 0}, {1, 1, 0}, {2, 0, 0}}));
}

TEST(Stroke2d, SquareAndRoundCaps) {
    const auto square = core::stroke_polyline_2d_square_caps({0, 10}, {0, 0}, kBlue, 2.0f);
    // Square caps push both ends out by half the width, from 0 to -1 and from 10 to 11, so one
    // longer quad is enough.
    EXPECT_EQ(positions(square),
              (std::vector<Vec3>{{-1, -1, 0}, {-1, 1, 0}, {11, 1, 0}, {-1, -1, 0}, {11, 1, 0}, {11, -1, 0}}));

    const auto round = core::stroke_polyline_2d_round_caps({0, 10}, {0, 0}, kBlue, 2.0f);
    // The two caps take 36 vertices apiece, 12 triangles around the end point: the first at
    // indices 6 to 41, the second from 42 on.
    ASSERT_EQ(round.size(), 6u + 72u);
    for (std::size_t i = 6; i < 42; i += 3) {
        EXPECT_EQ(round[i].position, (Vec3{0, 0, 0}));
        EXPECT_LE(round[i + 1].position[0], 1e-6f);  // half disc behind the first point
        EXPECT_NEAR(distance(round[i + 2].position, {0, 0, 0}), 1.0f, 1e-6f);
    }
    EXPECT_NEAR(round[7].position[1], -1.0f, 1e-6f);  // starts at angle 3pi/2
    for (std::size_t i = 42; i < round.size(); i += 3) EXPECT_GE(round[i + 1].position[0], 10.0f - 1e-5f);
}

TEST(Stroke2d, DashedPolylinesHaveNoJoins) {
    const auto dashed = core::stroke_dashed_polyline_2d({0, 1, 2, 3, 4}, {0, 1, 0, 1, 0}, kBlue, 2.0f,
                                                        LineStyle::Dashed);
    // Segments 0 and 2 of the zigzag are drawn as two bare quads, though the line turns at every
    // inner point.
    EXPECT_EQ(dashed.size(), 12u);
    const auto solid = core::stroke_dashed_polyline_2d({0, 1, 2}, {0, 1}, kBlue, 2.0f, LineStyle::Solid);
    EXPECT_EQ(solid.size(), 6u);  // the shorter list limits the points
}

TEST(LineRenderDataWithViewport, StrokesInPixelsAndMapsBack) {
    LinePlot l = line({0, 10}, {0, 10}, 2.0f);
    auto rd = l.render_data_with_viewport(plots::ViewportPx{100, 50}, std::nullopt);
    EXPECT_EQ(rd.pipeline, PipelineType::Triangles);
    ASSERT_EQ(rd.vertices.size(), 6u);
    // Bounds describe the data points and leave out the stroke's width, which reaches past them.
    EXPECT_EQ(rd.bounds, (core::Bounds3{{0, 0, 0}, {10, 10, 0}}));
    // Pixel direction (100, 50); one pixel of half width is 0.1 data units in x and 0.2 in y.
    const float nx = -50.0f / std::hypot(100.0f, 50.0f), ny = 100.0f / std::hypot(100.0f, 50.0f);
    // Vertex 0 is the start minus the unit normal (nx, ny), offset by one pixel and then scaled to
    // data units on each axis. Vertex 2 is the end plus that normal, hence the opposite sign.
    EXPECT_NEAR(rd.vertices[0].position[0], -nx * 0.1f, 1e-6f);
    EXPECT_NEAR(rd.vertices[0].position[1], -ny * 0.2f, 1e-6f);
    EXPECT_NEAR(rd.vertices[2].position[0], 10 + nx * 0.1f, 1e-5f);
    EXPECT_TRUE(l.cached_vertices == std::nullopt);

    // A view range doubles the data size of a pixel; a degenerate view is ignored.
    rd = l.render_data_with_viewport(plots::ViewportPx{100, 50}, core::ViewBounds{0, 20, 20, 0});
    // The y range is given backwards, 20 to 0, and still counts as 20 units over 50 pixels: 0.4
    // per pixel.
    EXPECT_NEAR(rd.vertices[0].position[1], -ny * 0.4f, 1e-6f);
    EXPECT_EQ(rd.bounds, (core::Bounds3{{0, 0, 0}, {10, 10, 0}}));
    // The x range from 0 to 0 has no width, so the line's own bounds are used as if no view were
    // given.
    const auto ignored = l.render_data_with_viewport(plots::ViewportPx{100, 50}, core::ViewBounds{0, 0, 0, 20});
    const auto own = l.render_data_with_viewport(plots::ViewportPx{100, 50}, std::nullopt);
    EXPECT_EQ(ignored.vertices, own.vertices);

    // A 0 x 0 viewport counts as 1 x 1; dashed lines go through the dash builder.
    LinePlot dashed = line({0, 1, 2, 3}, {0, 0, 0, 0}, 1.0f, LineStyle::Dashed);
    // Two of the three segments are drawn as quads of six vertices; the thin line list would hold
    // 4. Width 1 doesn't prevent quads once a viewport is given.
    EXPECT_EQ(dashed.render_data_with_viewport(plots::ViewportPx{0, 0}, std::nullopt).vertices.size(), 12u);
    // Without a viewport the thin line list is used.
    EXPECT_EQ(dashed.render_data_with_viewport(std::nullopt, std::nullopt).pipeline, PipelineType::Lines);
}

TEST(EffectiveLineBounds, UsesOnlyUsableViews) {
    const core::Bounds3 b{{0, 0, -1}, {1, 1, 2}};
    // Reversed ends are put in order, so x runs from -5 to 5, and z is kept from b because a view
    // has no depth.
    EXPECT_EQ(plots::effective_line_bounds(b, core::ViewBounds{5, -5, 2, 3}), (core::Bounds3{{-5, 2, -1}, {5, 3, 2}}));
    EXPECT_EQ(plots::effective_line_bounds(b, core::ViewBounds{0, 1e-13, 0, 1}), b);
    // 1e300 is finite as a double but beyond the float range that Bounds3 stores, so the view is
    // dropped.
    EXPECT_EQ(plots::effective_line_bounds(b, core::ViewBounds{0, 1e300, 0, 1}), b);
    EXPECT_EQ(plots::effective_line_bounds(b, core::ViewBounds{0, std::nan(""), 0, 1}), b);
    EXPECT_EQ(plots::effective_line_bounds(b, std::nullopt), b);
}

TEST(ReferenceLine, SpansAndDegenerateRanges) {
    struct Case {
        double a, b, lo, hi;
    };
    // Equal ends are widened by half their magnitude, but by no less than 0.5: 3 gives 1.5 to 4.5,
    // while 0.25 gives -0.25 to 0.75. Reversed ends are swapped, and a NaN falls back to 0 to 1.
    for (const Case c : {Case{3, 3, 1.5, 4.5}, Case{0, 0, -0.5, 0.5}, Case{5, 2, 2, 5}, Case{0.25, 0.25, -0.25, 0.75},
                         Case{std::nan(""), 1, 0, 1}, Case{-10, -10, -15, -5}}) {
        EXPECT_EQ(plots::expand_degenerate_range(c.a, c.b), (std::pair{c.lo, c.hi})) << c.a << " " << c.b;
    }
    plots::ReferenceLine h;
    h.value = 2.5;
    h.label = "limit";
    auto rd = h.render_data({0, 1}, {0, 1}, std::nullopt);
    EXPECT_EQ(rd.pipeline, PipelineType::Lines);
    // The line spans the x range at its own value. 2.5 lies outside the y range of 0 to 1 and is
    // neither clipped nor moved.
    EXPECT_EQ(positions(rd.vertices), (std::vector<Vec3>{{0, 2.5f, 0}, {1, 2.5f, 0}}));

    plots::ReferenceLine v;
    v.orientation = plots::ReferenceOrientation::Vertical;
    v.value = -1;
    v.line_width = 3;
    rd = v.render_data({0, 1}, {-2, 2}, plots::ViewportPx{200, 100});
    EXPECT_EQ(rd.pipeline, PipelineType::Triangles);
    EXPECT_EQ(rd.vertices.size(), 6u);
    // As for lines, the bounds ignore the stroke width, so x has no extent here.
    EXPECT_EQ(rd.bounds, (core::Bounds3{{-1, -2, 0}, {-1, 2, 0}}));
}

TEST(ContourRenderData, ThinListsAndThickQuads) {
    plots::ContourPlot c;
    c.cached_vertices = std::vector<Vertex>{core::flat_vertex({0, 0, 0}, kBlue), core::flat_vertex({1, 0, 0}, kBlue),
                                            core::flat_vertex({5, 5, 5}, kBlue)};
    auto rd = c.render_data();
    EXPECT_EQ(rd.pipeline, PipelineType::Lines);
    // The thin path passes the cached list through as it is, including the third vertex that has
    // no partner.
    EXPECT_EQ(rd.vertices.size(), 3u);
    EXPECT_EQ(rd.bounds, core::Bounds3::empty());
    EXPECT_EQ(rd.material.color, (Rgba{1, 1, 1, 1}));

    c.line_width = 2;
    rd = c.render_data();  // no stored bounds: 3-D quads of half width 0.02
    // Thick segments are made from vertex pairs, so the leftover vertex at (5, 5, 5) yields
    // nothing.
    ASSERT_EQ(rd.vertices.size(), 6u);
    EXPECT_EQ(rd.pipeline, PipelineType::Triangles);
    EXPECT_FLOAT_EQ(rd.vertices[0].position[1], -0.02f);
    EXPECT_FLOAT_EQ(rd.bounds->max[1], 0.02f);

    c.bounds = core::Bounds3{{0, 0, 0}, {1, 1, 0}};
    rd = c.render_data();  // flat stored bounds: 2-D quads of half width 1 in data units
    EXPECT_EQ(rd.vertices[0].position, (Vec3{0, -1, 0}));
    // Here the bounds do include the width: the stored y range of 0 to 1 becomes -1 to 1.
    EXPECT_EQ(rd.bounds, (core::Bounds3{{0, -1, 0}, {1, 1, 0}}));
    // Overrides the flat bounds and brings back the 3-D quads.
    c.force_3d = true;
    EXPECT_FLOAT_EQ(c.render_data().vertices[0].position[1], -0.02f);
}

TEST(ThickSegment3d, SideVectorAndMinimumHalfWidth) {
    // A half width of 0 is raised to 1e-4, so the quad keeps an area. A segment along z still
    // needs a side vector at right angles to it; here that is y.
    const auto along_z = core::thick_segment_3d({0, 0, 0}, {0, 0, 1}, kBlue, 0.0f);
    EXPECT_EQ(positions(along_z), (std::vector<Vec3>{{0, 1e-4f, 0}, {0, 1e-4f, 1}, {0, -1e-4f, 1}, {0, 1e-4f, 0},
                                                     {0, -1e-4f, 1}, {0, -1e-4f, 0}}));
    const auto along_x = core::thick_segment_3d({0, 0, 0}, {2, 0, 0}, kBlue, 0.5f);
    // The argument is a half width, unlike the full width taken by thick_segment_2d: 0.5 moves the
    // edge by 0.5.
    EXPECT_EQ(along_x[0].position, (Vec3{0, -0.5f, 0}));
}

}  // namespace
}  // namespace marvex_plot::stroke2d_test
