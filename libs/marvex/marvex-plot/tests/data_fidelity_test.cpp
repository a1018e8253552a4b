// The records an export draws hold the data as shown: strokes of a pixel width along every axis, cuts
// at 3-D limits, surface cells cut through a standing-out corner, the view from above, flat image cells.
#include <gtest/gtest.h>

#include <cmath>

#include "marvex/marvex-plot/export/cpu_surface.hpp"
#include "marvex/marvex-plot/export/export_records.hpp"
#include "marvex/marvex-plot/export/figure_layout.hpp"
#include "marvex/marvex-plot/export/limit_clip.hpp"
#include "marvex/marvex-plot/geometry/vec3.hpp"
#include "marvex/marvex-plot/plots/figure.hpp"

namespace marvex_plot {
namespace {

using core::PipelineType;
using core::RenderData;
using core::Vec3;
using plots::Figure;

constexpr plots::ViewportPx kBox{700, 500};

struct Pixels {
    core::ViewBounds view;
    double x(const Vec3& p) const { return (p[0] - view.x_min) / (view.x_max - view.x_min) * kBox[0]; }
    double y(const Vec3& p) const { return (p[1] - view.y_min) / (view.y_max - view.y_min) * kBox[1]; }
    double between(const Vec3& a, const Vec3& b) const { return std::hypot(x(b) - x(a), y(b) - y(a)); }
};

// The one entry of a figure holding `element`, built for the box showing `view`.
RenderData entry_of(plots::PlotElement element, const core::ViewBounds& view) {
    Figure f;
    f.add_plot(std::move(element), 0);
    auto out = f.collect_render_data(kBox, std::nullopt, plots::AxesViewBoundsList{view});
    EXPECT_FALSE(out.empty());
    return out.empty() ? RenderData{} : out[0].second;
}

plots::ErrorBarPlot error_bars(plots::ErrorBarOrientation orientation, float width) {
    auto e = plots::ErrorBarPlot::create({1, 2, 3}, {1, 2, 3}, {0.2, 0.2, 0.2}, {0.2, 0.2, 0.2}).value();
    e.x_neg_error = e.x_pos_error = {0.5, 0.5, 0.5};
    e.orientation = orientation;
    e.line_width = width;
    e.marker.reset();
    return e;
}

// Every quad of a thick line list is as wide in pixels as the line, whether it runs along the axis of
// tiny units or the one of large units.
TEST(PixelStrokes, QuadsAreTheLineWidthAlongEitherAxis) {
    plots::StairsPlot stairs;
    stairs.x_data = {1, 2, 3, 4};
    stairs.y_data = {0.001, 0.002, 0.004, 0.003};
    stairs.line_width = 3;
    plots::StemPlot stem;
    stem.x_data = {1, 2, 3};
    stem.y_data = {500, 900, 700};
    stem.line_width = 3;
    struct Case {
        const char* name;
        plots::PlotElement element;
        core::ViewBounds view;
    };
    const Case cases[] = {
        {"stairs of small values", stairs, {1, 4, 0.001, 0.004}},
        {"stems of large values", stem, {1, 3, 0, 900}},
        {"vertical error bars", error_bars(plots::ErrorBarOrientation::Vertical, 3), {0, 4, 0, 4000}},
        {"both error bars", error_bars(plots::ErrorBarOrientation::Both, 3), {0, 4000, 0, 4}},
    };
    for (const Case& c : cases) {
        const RenderData rd = entry_of(c.element, c.view);
        ASSERT_EQ(rd.pipeline, PipelineType::Triangles) << c.name;
        ASSERT_FALSE(rd.vertices.empty()) << c.name;
        const Pixels px{c.view};
        // Quads are (p0 - o, p0 + o, p1 + o, p0 - o, p1 + o, p1 - o): the first two corners lie across it.
        for (std::size_t q = 0; q + 6 <= rd.vertices.size(); q += 6) {
            const double across = px.between(rd.vertices[q].position, rd.vertices[q + 1].position);
            if (px.between(rd.vertices[q + 1].position, rd.vertices[q + 2].position) > 1e-3) {
                EXPECT_NEAR(across, 3, 1e-3) << c.name << " quad " << q / 6;
            }
        }
    }
}

// A cap is cap_size pixels long in either orientation; without a viewport, pixels count as data units.
TEST(PixelStrokes, CapsAreTheirSizeInPixels) {
    const core::ViewBounds view{0, 4, 0, 0.5};
    const RenderData rd = entry_of(error_bars(plots::ErrorBarOrientation::Both, 1), view);
    ASSERT_EQ(rd.pipeline, PipelineType::Lines);
    ASSERT_EQ(rd.vertices.size(), 3u * 12);  // per point: a bar and two caps, both ways
    const Pixels px{view};
    for (std::size_t k = 0; k < rd.vertices.size(); k += 12)
        for (std::size_t cap : {2u, 4u, 8u, 10u})
            EXPECT_NEAR(px.between(rd.vertices[k + cap].position, rd.vertices[k + cap + 1].position), 6, 1e-3)
                << "point " << k / 12 << " cap " << cap;
    EXPECT_EQ(error_bars(plots::ErrorBarOrientation::Vertical, 1).line_vertices()[3].position[0], 4.0f);  // 1 + 3
}

// In a 3-D axes a tube is built in its camera's world: its rings are round there, whatever the units of
// the data's axes.
TEST(PixelStrokes, TubesAreRoundInTheAxesWorld) {
    plots::Line3Plot line;
    line.x_data = {0, 10};
    line.y_data = {0, 0.001};
    line.z_data = {0, 1000};
    line.line_width = 3;
    core::ModelView view;
    const Vec3 lo{0, 0, 0}, hi{10, 0.001f, 1000};
    for (int k = 0; k < 3; ++k) {
        view.model[5 * k] = 1.0f / (hi[k] - lo[k]);
        view.model[12 + k] = -lo[k] * view.model[5 * k];
    }
    view.camera = core::camera_for_axes({}, 0, std::nullopt, {0, 0, 0}, {1, 1, 1});
    Figure f;
    f.add_plot(line, 0);
    const plots::AxesModelViewList views{view};
    const auto out = f.collect_render_data(kBox, std::nullopt, std::nullopt, nullptr, &views);
    ASSERT_EQ(out.size(), 1u);
    const auto& vertices = out[0].second.vertices;
    ASSERT_FALSE(vertices.empty());
    // Distances of the vertices from the line's axis in the world: the ring radius, or 0 at the caps.
    const Vec3 a = view.to_world({0, 0, 0}), b = view.to_world({10, 0.001f, 1000});
    const Vec3 axis = geometry::normalize_or_zero(geometry::sub(b, a));
    double smallest = INFINITY, largest = 0;
    for (const auto& v : vertices) {
        const Vec3 d = geometry::sub(view.to_world(v.position), a);
        const double r = geometry::length(geometry::sub(d, geometry::scale(axis, geometry::dot(d, axis))));
        if (r < 1e-6) continue;
        smallest = std::min(smallest, r);
        largest = std::max(largest, r);
    }
    EXPECT_GT(smallest, 0);
    EXPECT_NEAR(largest / smallest, 1, 1e-3);
}

// Limits cut triangles and segments at their planes (the cut vertices' colours in proportion) and drop
// points beyond them; an indexed list comes out plain.
TEST(LimitClip, CutsEveryPrimitiveAtTheLimits) {
    const core::Rgba red{1, 0, 0, 1}, blue{0, 0, 1, 1};
    RenderData tri;
    tri.pipeline = PipelineType::Triangles;
    tri.vertices = {core::flat_vertex({0, 0, 0}, red), core::flat_vertex({2, 0, 0}, blue),
                    core::flat_vertex({0, 2, 0}, red)};
    tri.indices = std::vector<std::uint32_t>{0, 1, 2};
    export_::clip_to_limits(tri, {std::pair{0.0f, 1.0f}, std::nullopt, std::nullopt});
    EXPECT_FALSE(tri.indices);
    ASSERT_EQ(tri.vertices.size(), 6u);  // the quad left of x = 1, in two triangles
    for (const auto& v : tri.vertices) {
        EXPECT_LE(v.position[0], 1.0f);
        if (v.position[0] == 1.0f && v.position[1] == 0.0f) {
            EXPECT_FLOAT_EQ(v.color[2], 0.5f);
        }
    }
    EXPECT_EQ(tri.draw_calls.at(0).vertex_count, 6u);

    RenderData seg;
    seg.pipeline = PipelineType::Lines;
    seg.vertices = {core::flat_vertex({0, 0, 5}, red), core::flat_vertex({4, 0, 5}, red),
                    core::flat_vertex({0, 0, 9}, red), core::flat_vertex({4, 0, 9}, red)};
    export_::clip_to_limits(seg, {std::pair{1.0f, 3.0f}, std::nullopt, std::pair{0.0f, 6.0f}});
    ASSERT_EQ(seg.vertices.size(), 2u);  // the second segment lies above z = 6
    EXPECT_EQ(seg.vertices[0].position, (Vec3{1, 0, 5}));
    EXPECT_EQ(seg.vertices[1].position, (Vec3{3, 0, 5}));

    RenderData pts;
    pts.pipeline = PipelineType::Scatter3;
    pts.vertices = {core::flat_vertex({0, 0, 0}, red), core::flat_vertex({0, 5, 0}, red)};
    pts.bounds = core::Bounds3{{0, 0, 0}, {0, 5, 0}};
    export_::clip_to_limits(pts, {std::nullopt, std::pair{-1.0f, 1.0f}, std::nullopt});
    EXPECT_EQ(pts.vertices.size(), 1u);
}

// A cell is cut along the diagonal through a corner that stands out from the other three, so that the
// corner lies on both triangles; a plane keeps the usual cut.
TEST(SurfaceCells, CutThroughACornerThatStandsOut) {
    for (int corner = 0; corner < 4; ++corner) {
        std::vector<std::vector<double>> z{{3, 3}, {3, 3}};
        z[corner / 2][corner % 2] = 0;  // row u is x index u, entry j is y index j: vertex u * 2 + j
        auto s = plots::SurfacePlot::create({1, 2}, {1, 2}, z).value();
        const auto idx = *s.render_data().indices;
        ASSERT_EQ(idx.size(), 6u);
        const auto in_first = std::count(idx.begin(), idx.begin() + 3, corner);
        const auto in_second = std::count(idx.begin() + 3, idx.end(), corner);
        EXPECT_EQ(in_first + in_second, 2) << "corner " << corner;
    }
    auto flat = plots::SurfacePlot::create({1, 2}, {1, 2}, {{1, 1}, {1, 1}}).value();
    EXPECT_EQ(*flat.render_data().indices, (std::vector<std::uint32_t>{0, 2, 1, 2, 3, 1}));
}

// From straight above, x runs to the right and y upwards at azimuth 0; a further azimuth turns the
// picture with it.
TEST(CameraFromAbove, ShowsTheTwoDimensionalAxesAtAzimuthZero) {
    struct Case {
        float azimuth;
        Vec3 right, up;
    };
    for (const Case& c : {Case{0, {1, 0, 0}, {0, 1, 0}}, Case{90, {0, 1, 0}, {-1, 0, 0}}}) {
        core::Camera cam = core::Camera::make();
        cam.position = {0, 0, 5};
        cam.set_view_angles(c.azimuth, 90);
        auto pixel = [&](const Vec3& p) { return *cam.project_to_pixel(p, 400, 400); };
        const auto o = pixel({0, 0, 0}), r = pixel(c.right), u = pixel(c.up);
        EXPECT_GT(r[0] - o[0], 10) << c.azimuth;
        EXPECT_NEAR(r[1], o[1], 1e-3) << c.azimuth;
        EXPECT_LT(u[1] - o[1], -10) << c.azimuth;
        EXPECT_NEAR(u[0], o[0], 1e-3) << c.azimuth;
    }
}

// A flat image shows each value in its own colour about its grid point; an interpolated one blends the
// values, so that a pixel half way between two values has the colour of their mean.
TEST(ImageCells, FlatCellsAndInterpolatedValues) {
    auto s = plots::SurfacePlot::create({1, 2}, {1, 2}, {{0, 0}, {10, 10}}).value();
    s.with_flatten_z().with_image_mode().with_colormap(core::ColorMapKind::Parula).with_shading(3);
    export_::AxesLayout a;
    a.box = {0, 0, 100, 10};
    a.x_range = {1, 2};
    a.y_range = {1, 2};
    auto texel = [](const RenderData& rd, std::uint32_t x) {
        const std::uint8_t* p = &rd.image->pixels[(5 * rd.image->width + x) * 4];
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    };
    const auto range = s.color_range();
    const auto flat = export_::image_surface_record(s, a);
    ASSERT_TRUE(flat && flat->image);
    for (std::uint32_t x : {0u, 20u, 48u})
        EXPECT_EQ(texel(*flat, x), export_::to_packed_rgba8(s.value_color(0, range))) << x;
    for (std::uint32_t x : {51u, 80u, 99u})
        EXPECT_EQ(texel(*flat, x), export_::to_packed_rgba8(s.value_color(10, range))) << x;
    s.with_shading(1);
    const auto smooth = export_::image_surface_record(s, a);
    ASSERT_TRUE(smooth && smooth->image);
    const std::uint32_t got = texel(*smooth, 50), want = export_::to_packed_rgba8(s.value_color(5.05, range));
    for (int k = 0; k < 24; k += 8)  // the pixel centre 50.5: the mean of 0 and 10 and a bit
        EXPECT_NEAR(int(got >> k & 255), int(want >> k & 255), 1) << k;
}

}  // namespace
}  // namespace marvex_plot
