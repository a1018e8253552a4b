/*
 * Checks how polylines, stems, stairs and error bars turn into vertex lists, and what pipeline,
 * width, indices and bounds go with those lists. The free geometry functions come first:
 * perpendiculars, dash patterns, then whole tubes. The plot tests fill public fields, call
 * line_vertices() for the geometry and render_data() for the draw. The built list is kept behind a
 * `dirty` flag, so a test that changes fields after a build sets the flag by hand. Where a GPU
 * buffer is attached, the host list stays empty and the count comes from a separate field.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "marvex/marvex-plot/geometry/stroke3d.hpp"
#include "marvex/marvex-plot/plots/errorbar.hpp"
#include "marvex/marvex-plot/plots/line3.hpp"
#include "marvex/marvex-plot/plots/stairs.hpp"
#include "marvex/marvex-plot/plots/stem.hpp"

namespace marvex_plot {
namespace {

using core::LineStyle;
using core::PipelineType;
using core::Rgba;
using core::Vec3;
using core::Vertex;

constexpr Rgba kRed{1, 0, 0, 1};
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

// Drops colour and normal so that a test can compare geometry alone, with order and duplicates
// still counting.
std::vector<Vec3> positions(const std::vector<Vertex>& v) {
    std::vector<Vec3> out;
    for (const Vertex& x : v) out.push_back(x.position);
    return out;
}

TEST(PerpendicularUnit, PicksTheDocumentedHelpers) {
    // The exact choice matters, not just any perpendicular: the tube test below relies on +z for a
    // line along x to know where ring corner 0 lies.
    EXPECT_EQ(geometry::perpendicular_unit({0, 0, 1}), (Vec3{1, 0, 0}));
    EXPECT_EQ(geometry::perpendicular_unit({1, 0, 0}), (Vec3{0, 0, 1}));
    EXPECT_EQ(geometry::perpendicular_unit({0, 1, 0}), (Vec3{0, 0, 1}));
    const Vec3 p = geometry::perpendicular_unit({0.6f, 0.0f, 0.8f});
    // A slanted input is held to two properties only, a zero dot product and unit length. The y
    // term is left out because the input's y is 0.
    EXPECT_NEAR(p[0] * 0.6f + p[2] * 0.8f, 0.0f, 1e-6f);
    EXPECT_NEAR(p[0] * p[0] + p[1] * p[1] + p[2] * p[2], 1.0f, 1e-6f);
}

TEST(SegmentRules, PatternsAndDrawability) {
    struct Case {
        LineStyle style;
        const char* kept;  // segments 0..11
    };
    // Dashed and Dotted repeat every 4 segments and DashDot every 6, so 12 segments show three and
    // two full periods.
    for (const Case c : {Case{LineStyle::Solid, "111111111111"}, Case{LineStyle::Dashed, "110011001100"},
                         Case{LineStyle::Dotted, "100010001000"}, Case{LineStyle::DashDot, "110100110100"}}) {
        for (int i = 0; i < 12; ++i) EXPECT_EQ(geometry::keeps_segment(i, c.style), c.kept[i] == '1') << c.kept << i;
    }
    // Keeping segment 1 rules out Dotted, and dropping segment 2 below rules out Solid.
    EXPECT_TRUE(geometry::keeps_segment(1, std::uint32_t{7}));  // unknown codes dash
    EXPECT_FALSE(geometry::keeps_segment(2, std::uint32_t{7}));
    // The shortest drawable length lies between 0.0005 and 0.01. A NaN in one coordinate is enough
    // to reject a segment.
    EXPECT_FALSE(geometry::segment_is_drawable({0, 0, 0}, {0.0005f, 0, 0}));
    EXPECT_TRUE(geometry::segment_is_drawable({0, 0, 0}, {0.01f, 0, 0}));
    EXPECT_FALSE(geometry::segment_is_drawable({0, 0, 0}, {1, kNaNf, 0}));
    EXPECT_EQ(geometry::sequential_indices(4), (std::vector<std::uint32_t>{0, 1, 2, 3}));
}

TEST(StrokePolyline3d, TwoPointsMakeOneClosedTube) {
    const float r = 0.5f;
    const auto v = geometry::stroke_polyline_3d({{0, 0, 0}, {1, 0, 0}}, kRed, r, LineStyle::Solid);
    // 32 triangles of 3 vertices. Sides fill 0 to 47, the start cap 48 to 71 and the end cap 72 to
    // 95, which the indices 48 and 72 below depend on.
    ASSERT_EQ(v.size(), 96u);  // 16 side and 2 x 8 cap triangles
    float lo = 1e9f, hi = -1e9f;
    for (const Vertex& x : v) {
        lo = std::min(lo, x.position[0]);
        hi = std::max(hi, x.position[0]);
        EXPECT_EQ(x.color, kRed);
        // The normal is the same +z all round the tube; it does not follow the surface.
        EXPECT_EQ(x.normal, (Vec3{0, 0, 1}));
        // An upper bound rather than equality, because the cap centres lie on the axis itself.
        EXPECT_LE(x.position[1] * x.position[1] + x.position[2] * x.position[2], r * r + 1e-6f);
    }
    EXPECT_EQ(lo, -r);  // the ends lie r beyond the points
    EXPECT_EQ(hi, 1 + r);
    // Frame: N = +z, B = -y; ring corner 0 of the first ring, then its neighbours on the next ring.
    EXPECT_EQ(v[0].position, (Vec3{-0.5f, 0, 0.5f}));
    EXPECT_EQ(v[1].position, (Vec3{1.5f, 0, 0.5f}));
    // Eight corners stand 45 degrees apart, so corner 1 is at y = -0.5 x 0.7071, about -0.354; the
    // sign comes from B = -y.
    EXPECT_NEAR(v[2].position[1], -0.5f * std::sin(3.14159265f / 4), 1e-6f);
    EXPECT_EQ(v[48].position, (Vec3{-0.5f, 0, 0}));  // first start-cap triangle at the cap centre
    EXPECT_EQ(v[72].position, (Vec3{1.5f, 0, 0}));   // first end-cap triangle
}

TEST(StrokePolyline3d, RunsFollowThePatternAndBreakAtBadPoints) {
    std::vector<Vec3> line;
    // Nine points give segments 0 to 7, two full periods of the dotted pattern.
    for (int i = 0; i < 9; ++i) line.push_back({static_cast<float>(i), 0, 0});
    const auto dotted = geometry::stroke_polyline_3d(line, kRed, 0.1f, LineStyle::Dotted);
    ASSERT_EQ(dotted.size(), 192u);  // segments 0 and 4
    for (const Vertex& x : dotted) {
        const float px = x.position[0];
        // Segment 0 spans x 0 to 1 and segment 4 spans 4 to 5, each lengthened by the half width
        // 0.1 at both ends.
        EXPECT_TRUE((px >= -0.1f && px <= 1.1f) || (px >= 3.9f && px <= 5.1f)) << px;
    }
    // The NaN point belongs to both segments, so neither can be drawn and no gap is bridged from 0
    // to 2.
    EXPECT_TRUE(geometry::stroke_polyline_3d({{0, 0, 0}, {1, kNaNf, 0}, {2, 0, 0}}, kRed, 0.1f, LineStyle::Solid)
                    .empty());
    // An unbroken bent run of three points: two segments, one pair of caps.
    const auto bent = geometry::stroke_polyline_3d({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, kRed, 0.1f, LineStyle::Solid);
    // 48 side vertices for each segment plus 48 for the caps make 144. Two separate runs would
    // give 192.
    EXPECT_EQ(bent.size(), 2u * 48 + 48);
    for (const Vertex& x : bent) EXPECT_TRUE(std::isfinite(x.position[0]) && std::isfinite(x.position[2]));
    // A zero half width is raised to 1e-6.
    const auto thin = geometry::stroke_polyline_3d({{0, 0, 0}, {1, 0, 0}}, kRed, 0.0f, LineStyle::Solid);
    EXPECT_EQ(thin[0].position, (Vec3{-1e-6f, 0, 1e-6f}));
}

plots::Line3Plot line3(std::vector<double> x, float width) {
    plots::Line3Plot l;
    // y and z take their length from `x`, so both must be filled before `x` is moved away below.
    l.y_data.assign(x.size(), 0.0);
    l.z_data.assign(x.size(), 1.0);
    l.x_data = std::move(x);
    l.line_width = width;
    l.color = kRed;
    return l;
}

TEST(Line3Plot, ThinListsThickTubesAndSinglePoints) {
    auto thin = line3({0, 1, 2}, 0.5f);
    // A line list needs both ends of each segment, so the middle point appears twice: 3 points, 2
    // segments, 4 vertices.
    EXPECT_EQ(positions(thin.line_vertices()), (std::vector<Vec3>{{0, 0, 1}, {1, 0, 1}, {1, 0, 1}, {2, 0, 1}}));
    // Building the list clears the flag.
    EXPECT_FALSE(thin.dirty);

    auto thick = line3({0, 1}, 1.0f);
    const auto& tube = thick.line_vertices();
    ASSERT_EQ(tube.size(), 96u);
    // The width is scaled by 4/3 and halved, and the tube starts that far before the first point
    // at x = 0.
    EXPECT_EQ(tube[0].position[0], 0.0f - (4.0f / 3.0f) / 2.0f);  // half width 0.6666667

    auto single = line3({3}, 2.0f);
    const auto& point = single.line_vertices();
    ASSERT_EQ(point.size(), 1u);
    // One point has no segment, so it becomes a single vertex, and normal[2] carries a value 16/3
    // times the line width of 2.
    EXPECT_FLOAT_EQ(point[0].normal[2], 10.666667f);
    EXPECT_EQ(point[0].position, (Vec3{3, 0, 1}));
}

TEST(Line3Plot, RenderDataPipelinesAndIndices) {
    auto single = line3({3}, 2.0f);
    EXPECT_EQ(single.render_data().pipeline, PipelineType::Scatter3);

    // 0.75 scales to exactly 1.0 and still gives thin lines, while 1.0 below scales to 1.3333 and
    // gives tubes.
    auto lines = line3({0, 1, 2}, 0.75f);
    auto rd = lines.render_data();
    EXPECT_EQ(rd.pipeline, PipelineType::Lines);
    EXPECT_EQ(rd.material.width, 1.0f);
    EXPECT_FALSE(rd.indices.has_value());
    EXPECT_EQ(rd.draw_calls.at(0).vertex_count, 4u);

    auto tubes = line3({0, 1, 2}, 1.0f);
    rd = tubes.render_data();
    EXPECT_EQ(rd.pipeline, PipelineType::Triangles);
    EXPECT_EQ(rd.material.width, 1.3333334f);
    ASSERT_TRUE(rd.indices.has_value());
    // The indices are the plain sequence 0 to n - 1, so their count matches the vertices and the
    // last one is n - 1.
    EXPECT_EQ(rd.indices->size(), rd.vertices.size());
    EXPECT_EQ(rd.indices->back(), rd.vertices.size() - 1);
    // Bounds follow the data points and leave out the tube's half width of 0.667.
    EXPECT_EQ(rd.bounds, (core::Bounds3{{0, 0, 1}, {2, 0, 1}}));

    auto on_gpu = line3({0, 1}, 1.0f);
    // With a GPU buffer set, no host vertices or indices are made, and the draw count is taken
    // from gpu_vertex_count.
    on_gpu.gpu_vertices = core::GpuVertexBuffer{std::make_shared<core::GpuBuffer>(), 96, {}};
    on_gpu.gpu_vertex_count = 96;
    rd = on_gpu.render_data();
    EXPECT_TRUE(rd.vertices.empty());
    EXPECT_FALSE(rd.indices.has_value());
    EXPECT_EQ(rd.draw_calls.at(0).vertex_count, 96u);
    EXPECT_EQ(rd.gpu_vertices->buffer, on_gpu.gpu_vertices->buffer);
}

TEST(StemPlot, BaselineThenOneStemPerPoint) {
    plots::StemPlot s;
    s.x_data = {1, 3, std::numeric_limits<double>::quiet_NaN()};
    s.y_data = {2, -1, 5};
    s.baseline_color = {0, 0, 0, 1};
    s.color = kRed;
    const auto& v = s.line_vertices();
    // The baseline runs from the smallest to the largest finite x, 1 to 3. Then each stem rises
    // from 0 to its y; the point with NaN x gives none.
    EXPECT_EQ(positions(v), (std::vector<Vec3>{{1, 0, 0}, {3, 0, 0}, {1, 0, 0}, {1, 2, 0}, {3, 0, 0}, {3, -1, 0}}));
    EXPECT_EQ(v[0].color, (Rgba{0, 0, 0, 1}));
    EXPECT_EQ(v[2].color, kRed);

    s.line_style = LineStyle::Dotted;
    s.baseline_visible = false;
    // The list built above is still held, so it has to be marked stale for the new style to show.
    s.dirty = true;
    // Stems are counted like segments: Dotted keeps index 0 and drops index 1, the stem at x = 3.
    EXPECT_EQ(positions(s.line_vertices()), (std::vector<Vec3>{{1, 0, 0}, {1, 2, 0}}));

    const auto rd = s.render_data();
    EXPECT_EQ(rd.pipeline, PipelineType::Lines);
    EXPECT_EQ(rd.material.width, s.line_width);
    EXPECT_EQ(rd.material.edge_color, (std::array<float, 4>{0, 0, 0, 0}));
    // The bounds still reach x = 3 and y = -1 although that stem is not drawn. The NaN point's y
    // of 5 does not count.
    EXPECT_EQ(rd.bounds, (core::Bounds3{{1, -1, 0}, {3, 2, 0}}));
}

TEST(StairsPlot, TreadsAndRisers) {
    plots::StairsPlot s;
    s.x_data = {0, 1, 2};
    s.y_data = {0, 2, 1};
    // Each step is a tread at the old y, then a riser at the new x: (0,0) to (1,2) gives
    // (0,0)-(1,0) and (1,0)-(1,2).
    EXPECT_EQ(positions(s.line_vertices()),
              (std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 2, 0}, {1, 2, 0}, {2, 2, 0}, {2, 2, 0}, {2, 1, 0}}));
    const auto rd = s.render_data();
    EXPECT_EQ(rd.material.width, 0.5f);
    EXPECT_EQ(rd.draw_calls.at(0).vertex_count, 8u);

    s.gpu_vertices = core::GpuVertexBuffer{std::make_shared<core::GpuBuffer>(), 8, {}};
    s.dirty = true;
    // The attached buffer replaces the host list, even after a forced rebuild.
    EXPECT_TRUE(s.line_vertices().empty());
    EXPECT_EQ(s.render_data().draw_calls.at(0).vertex_count, 0u);  // no GPU count recorded
}

TEST(ErrorBarPlot, CapsBarsAndOrientations) {
    // Without a viewport the cap size is taken in data units, so half of 6 is 3 on both axes.
    EXPECT_EQ(plots::ErrorBarPlot::cap_half_widths(6, {}, std::nullopt), (std::array<float, 2>{3, 3}));
    // Three pixels along each axis: 10 units over 600 pixels along x, 4 over 400 along y.
    const auto caps = plots::ErrorBarPlot::cap_half_widths(6, {{0, 0, 0}, {10, 4, 0}}, std::array<std::uint32_t, 2>{600, 400});
    // 3 x 10 / 600 = 0.05 along x, and 3 x 4 / 400 = 0.03 along y.
    EXPECT_FLOAT_EQ(caps[0], 0.05f);
    EXPECT_FLOAT_EQ(caps[1], 0.03f);

    auto e = plots::ErrorBarPlot::create({1}, {2}, {0.5}, {1}).value();
    // The bar runs from 2 - 0.5 to 2 + 1, followed by the lower and the upper cap, each 3 units to
    // either side of x = 1.
    EXPECT_EQ(positions(e.line_vertices()),
              (std::vector<Vec3>{{1, 1.5f, 0}, {1, 3, 0}, {-2, 1.5f, 0}, {4, 1.5f, 0}, {-2, 3, 0}, {4, 3, 0}}));

    // The NaN lower error removes the vertical bar only. The horizontal bar has its own errors and
    // stays, and a cap size of 0 leaves out the caps.
    auto both = plots::ErrorBarPlot::create({1}, {2}, {std::numeric_limits<double>::quiet_NaN()}, {1}).value();
    both.orientation = plots::ErrorBarOrientation::Both;
    both.x_neg_error = {0.5};
    both.x_pos_error = {0.5};
    both.cap_size = 0;
    EXPECT_EQ(positions(both.line_vertices()), (std::vector<Vec3>{{0.5f, 2, 0}, {1.5f, 2, 0}}));

    auto rd = e.render_data();
    EXPECT_EQ(rd.pipeline, PipelineType::Lines);
    EXPECT_EQ(rd.material.color, (Rgba{0, 0, 0, 1}));
    EXPECT_EQ(rd.vertices.size(), 6u);
}

}  // namespace
}  // namespace marvex_plot
