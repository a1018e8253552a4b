/*
 * Checks the plot types without a device: builders that return a plot or an error text, setters
 * that drop stale caches, bounding boxes, pie slices and the common PlotElement wrapper. Many
 * tests fill fields by hand to reach a state, such as caches present and dirty false, then call
 * one method and look at what is left. bounds() keeps its result, so a test that edits a field
 * directly after calling it must set dirty before asking again. Bounds given by the GPU side take
 * precedence over the CPU data.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "marvex/marvex-plot/plots/plot_element.hpp"

namespace marvex_plot::plots {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The handle is default-made with no device behind it, which is enough where a test asks only
// whether a cache is present. The third member, the indirect arguments, is left empty.
GpuVertexBuffer gpu_buffer(std::uint64_t n) { return {std::make_shared<core::GpuBuffer>(), n, {}}; }

TEST(PlotBuilders, RefuseBadInputWithTheirTexts) {
    EXPECT_EQ(LinePlot::create({}, {}).error(), "Cannot create line plot with empty data");
    EXPECT_EQ(LinePlot::create({1, 2}, {1}).error(), "Data length mismatch: x_data has 2 points, y_data has 1 points");
    EXPECT_EQ(BarChart::create({"a", "b"}, {1, 2, 3}).error(), "Data length mismatch: 2 labels, 3 values");
    // Both lists have length 0 and so agree with each other; emptiness needs its own check.
    // ErrorBarPlot below covers both cases with one text.
    EXPECT_EQ(BarChart::create({}, {}).error(), "Cannot create bar chart with empty data");
    EXPECT_EQ(ErrorBarPlot::create({1, 2}, {1, 2}, {1}, {1, 2}).error(),
              "errorbar: input vectors must have equal non-zero length");
    EXPECT_EQ(ErrorBarPlot::create({}, {}, {}, {}).error(), "errorbar: input vectors must have equal non-zero length");
    // There are three rows for three x values, so the row count passes. Rows 1 and 2 both have a
    // wrong length, and the text names the first of them.
    EXPECT_EQ(SurfacePlot::create({1, 2, 3}, {1, 2}, {{1, 2}, {1, 2, 3}, {1}}).error(),
              "Z data row 1 length (3) must match Y data length (2)");
    EXPECT_EQ(SurfacePlot::create({1, 2}, {1}, {{1}}).error(), "Z data rows (1) must match X data length (2)");
}

TEST(PlotBuilders, StartWithTheirDefaults) {
    const LinePlot l = LinePlot::create({1}, {2}).value();
    EXPECT_EQ(l.color, (Rgba{0, 0.5f, 1, 1}));
    EXPECT_EQ(l.line_width, 1.0f);
    // 255 is also the value with_style puts back after a change, as the setter test shows.
    EXPECT_EQ(l.stroke_mode, 255);
    EXPECT_TRUE(l.dirty && l.marker_dirty && l.visible);

    const BarChart b = BarChart::create({"a", "b"}, {3, -1}).value();
    EXPECT_EQ(b.bar_count, 2u);
    EXPECT_EQ(b.bar_width, 0.8f);
    EXPECT_EQ(b.group_count, 1u);

    const ErrorBarPlot e = ErrorBarPlot::create({1, 2}, {1, 2}, {0.5, 0.5}, {1, 1}).value();
    // Built from four lists, the error bars are vertical only: the x errors exist but are zeros,
    // one per point.
    EXPECT_EQ(e.x_neg_error, (std::vector<double>{0, 0}));
    EXPECT_EQ(e.cap_size, 6.0f);
    EXPECT_EQ(e.color, (Rgba{0, 0, 0, 1}));
    ASSERT_TRUE(e.marker.has_value());
    EXPECT_EQ(e.marker->size, 6.0f);
    EXPECT_FALSE(e.marker->filled);

    const SurfacePlot s = SurfacePlot::create({1, 2}, {1, 2, 3}, {{1, 2, 3}, {4, 5, 6}}).value();
    // The outer list of z runs along x and the inner ones along y, so two rows of three values
    // give 2 by 3.
    EXPECT_EQ(s.x_len, 2u);
    EXPECT_EQ(s.y_len, 3u);
    EXPECT_EQ(s.colormap.variant, core::ColorMapKind::Viridis);
    EXPECT_EQ(s.shading, 1);
}

TEST(PlotSetters, DropTheCachesTheyInvalidate) {
    BarChart b = BarChart::create({"a"}, {1}).value();
    b.gpu_vertices = gpu_buffer(6);
    b.cached_bounds = Bounds3::zero();
    b.dirty = false;
    // A refused call must change nothing, so the vertices from before are still there on the next
    // line. Only the accepted call drops them and sets dirty.
    EXPECT_EQ(b.set_data({"a"}, {}).error(), "Bar data must be non-empty and label/value lengths must match");
    EXPECT_TRUE(b.gpu_vertices.has_value());
    ASSERT_TRUE(b.set_data({"a", "b"}, {1, 2}));
    EXPECT_EQ(b.bar_count, 2u);
    EXPECT_FALSE(b.gpu_vertices || b.cached_bounds);
    EXPECT_TRUE(b.dirty);

    ScatterPlot sc;
    sc.gpu_vertices = gpu_buffer(3);
    sc.gpu_vertex_count = 3;
    sc.dirty = false;
    // Negative widths are raised to 0. The cached count has to go together with the buffer, as it
    // describes that buffer.
    sc.set_edge_width(-3.0f);
    EXPECT_EQ(sc.edge_width, 0.0f);
    EXPECT_FALSE(sc.gpu_vertices || sc.gpu_vertex_count);
    EXPECT_TRUE(sc.dirty);
    sc.set_edge_width(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(sc.edge_width, 0.0f);

    PatchPlot p;
    p.cached_bounds = Bounds3::zero();
    // An empty list still counts as a cache that is present, so this is enough to see whether the
    // setter drops it.
    p.cached_indices.emplace();
    p.dirty = false;
    // Channels are cleaned one at a time: NaN and infinity become 0 while the finite 0.5 and 1
    // pass through.
    p.set_face_color({std::numeric_limits<float>::quiet_NaN(), 0.5f, std::numeric_limits<float>::infinity(), 1});
    EXPECT_EQ(p.face_color, (Rgba{0, 0.5f, 0, 1}));
    EXPECT_TRUE(p.dirty);
    EXPECT_FALSE(p.cached_bounds || p.cached_indices);

    StairsPlot st;
    st.gpu_vertices = gpu_buffer(4);
    st.gpu_bounds = Bounds3::zero();
    // The width has a floor of 0.5, so 0.2 is raised to it. NaN also ends up at 0.5 below and does
    // not reach the vertices.
    st.with_line({1, 0, 0, 1}, 0.2f);
    EXPECT_EQ(st.line_width, 0.5f);
    EXPECT_FALSE(st.gpu_vertices || st.gpu_bounds);
    st.with_line({1, 0, 0, 1}, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(st.line_width, 0.5f);

    StemPlot stem;
    stem.cached_marker_vertices.emplace(1);
    // Handing over GPU vertices for the stems also makes the cached CPU marker vertices stale, so
    // they are dropped.
    stem.set_gpu_vertices(gpu_buffer(1));
    EXPECT_FALSE(stem.cached_marker_vertices.has_value());
    stem.with_style(std::nullopt);
    EXPECT_FALSE(stem.marker_gpu_vertices.has_value());

    LinePlot l = LinePlot::create({0, 1}, {0, 1}).value();
    l.gpu_vertices = gpu_buffer(2);
    l.marker_gpu_vertices = gpu_buffer(2);
    // A leftover stroke mode from earlier vertices. The new style must reset it along with both
    // vertex buffers and the bounds.
    l.stroke_mode = 2;
    l.cached_bounds = Bounds3::zero();
    l.with_style({1, 0, 0, 1}, 2.0f, LineStyle::Dashed);
    EXPECT_EQ(l.stroke_mode, 255);
    EXPECT_FALSE(l.gpu_vertices || l.marker_gpu_vertices || l.cached_bounds);

    SurfacePlot s = SurfacePlot::create({0}, {0}, {{1}}).value();
    s.gpu_vertices = gpu_buffer(6);
    s.dirty = false;
    s.with_wireframe();
    EXPECT_TRUE(s.wireframe && s.dirty);
    EXPECT_FALSE(s.gpu_vertices.has_value());
}

TEST(PlotBounds, BarCategoryAndValueRanges) {
    BarChart b = BarChart::create({"a", "b"}, {3, -1}).value();
    Bounds3 box = b.bounds();
    // Bars are centred on 1, 2 and so on, and reach half the width to either side: 1 - 0.4 = 0.6
    // and 2 + 0.4 = 2.4. The expected value repeats the float arithmetic, because this comparison
    // is exact.
    EXPECT_EQ(box.min, (Vec3{1.0f - 0.8f / 2.0f, -1, 0}));
    EXPECT_EQ(box.max, (Vec3{2.0f + 0.8f / 2.0f, 3, 0}));
    EXPECT_FLOAT_EQ(box.min[0], 0.6f);
    EXPECT_FLOAT_EQ(box.max[0], 2.4f);

    b.orientation = BarOrientation::Horizontal;
    // The orientation is assigned directly and not through a setter, so without this the box kept
    // from the previous call would be returned.
    b.dirty = true;
    box = b.bounds();
    EXPECT_EQ(box.min[1], 1.0f - 0.4f);
    EXPECT_EQ(box.max[0], 3.0f);

    BarChart h = BarChart::create({"a"}, {5}).value();
    // With edges the bar takes its place from the bin: centre 1, and 2 * 0.8 = 1.6 wide in all,
    // from 0.2 to 1.8. Two groups share that, so group 1 gets the right half, 1.0 to 1.8.
    h.bin_edges = std::vector<double>{0, 2};
    h.group_count = 2;
    h.group_index = 1;
    const auto span = h.bar_span(0);
    ASSERT_TRUE(span.has_value());
    EXPECT_FLOAT_EQ(span->first, 1.0f);
    EXPECT_FLOAT_EQ(span->second, 1.8f);
    EXPECT_FLOAT_EQ(h.bounds().min[0], 1.0f);

    BarChart stacked = BarChart::create({"a", "b"}, {2, kNaN}).value();
    // The first bar ends at 3 + 2 = 5. The second has no finite value, so its offset of 100 must
    // not stretch the box.
    stacked.stack_offsets = std::vector<double>{3, 100};
    box = stacked.bounds();
    EXPECT_EQ(box.min[1], 0.0f);  // the base line is always inside
    EXPECT_EQ(box.max[1], 5.0f);  // the NaN bar's offset is not counted

    BarChart gpu = BarChart::create({"a"}, {1}).value();
    // The GPU bounds are returned although they do not fit the single bar of height 1, and they
    // are stored as the cached box too.
    gpu.gpu_bounds = Bounds3{{1, 2, 3}, {4, 5, 6}};
    EXPECT_EQ(gpu.bounds(), *gpu.gpu_bounds);
    EXPECT_EQ(gpu.cached_bounds, gpu.gpu_bounds);
}

TEST(PlotBounds, LineLikeKinds) {
    StemPlot stem;
    // The third point has no x, so its y of 7 does not count either. The stems start at 0, which
    // pulls the lower edge below the smallest y of 2.
    stem.x_data = {1, 3, kNaN};
    stem.y_data = {2, 5, 7};
    EXPECT_EQ(stem.bounds(), (Bounds3{{1, 0, 0}, {3, 5, 0}}));
    stem.gpu_bounds = Bounds3::zero();
    EXPECT_EQ(stem.bounds(), Bounds3::zero());

    StairsPlot stairs;
    stairs.x_data = {kInf};
    stairs.y_data = {1};
    EXPECT_EQ(stairs.bounds(), Bounds3::zero());
    // Finiteness is judged after the conversion to float: 1e39 is above the largest float, about
    // 3.4e38, and becomes infinity. Only (2, 4) is left, so both corners are equal.
    stairs.x_data = {1e39, 2};  // beyond the 32-bit range: not finite
    stairs.y_data = {1, 4};
    stairs.dirty = true;
    EXPECT_EQ(stairs.bounds(), (Bounds3{{2, 4, 0}, {2, 4, 0}}));

    // The first point spans 1 - 0.5 to 1 + 1. The second has no lower end, but its upper end 2 + 1
    // = 3 still counts.
    ErrorBarPlot e = ErrorBarPlot::create({1, 2}, {1, 2}, {0.5, kNaN}, {1, 1}).value();
    // The caps' pixels do not widen the box.
    EXPECT_EQ(e.bounds(), (Bounds3{{1, 0.5f, 0}, {2, 3, 0}}));

    AreaPlot area;
    area.x_data = {0, 1, 2};
    area.y_data = {2, 3, 1};
    // The lower list covers the first point alone. The bottom of the box comes from the baseline
    // of -1, which lies below that one value.
    area.lower_data = std::vector<double>{1};
    area.baseline = -1;
    EXPECT_EQ(area.bounds(), (Bounds3{{0, -1, 0}, {2, 3, 0}}));

    QuiverPlot q;
    q.x_data = {0, 5};
    q.y_data = {0, 5};
    // The first arrow runs from (0, 0) to (1 * 2, -2 * 2) = (2, -4). The second has a NaN
    // component, so it is left out whole, including its start at (5, 5).
    q.u_data = {1, kNaN};
    q.v_data = {-2, 0};
    q.scale = 2;
    EXPECT_EQ(q.bounds(), (Bounds3{{0, -4, 0}, {2, 0, 0}}));
}

TEST(PlotBounds, ScatterSurfacePatchAndScatter3) {
    ScatterPlot sc;
    sc.x_data = {1, kNaN, 3};
    sc.y_data = {2, 0, -1};
    EXPECT_EQ(sc.bounds(), (Bounds3{{1, -1, 0}, {3, 2, 0}}));
    ScatterPlot on_gpu;
    // Without CPU points there is nothing to measure, so the box is empty() and not zero(). It is
    // not cached, so a later call works it out again.
    on_gpu.gpu_vertices = gpu_buffer(1);
    EXPECT_EQ(on_gpu.bounds(), Bounds3::empty());
    EXPECT_FALSE(on_gpu.cached_bounds.has_value());

    // The axes differ here: an infinite x is kept and becomes the upper edge, while NaN in y and
    // the overflowing 1e39 in z are skipped.
    SurfacePlot s = SurfacePlot::create({0, kInf}, {kNaN, 2}, {{kNaN, 1}, {1e39, -3}}).value();
    EXPECT_EQ(s.bounds(), (Bounds3{{0, 2, -3}, {std::numeric_limits<float>::infinity(), 2, 1}}));
    SurfacePlot no_z = SurfacePlot::create({0}, {0}, {{kNaN}}).value();
    // With no finite z the minimum stays at its starting value of infinity, which marks the range
    // as empty.
    EXPECT_EQ(no_z.bounds().min[2], std::numeric_limits<float>::infinity());

    PatchPlot p;
    // One bad coordinate drops the whole vertex, so neither x = 2 nor z = 9 of the middle one
    // reaches the box.
    p.vertices = {{0, 0, 0}, {2, std::numeric_limits<float>::quiet_NaN(), 9}, {1, 3, -1}};
    EXPECT_EQ(p.bounds(), (Bounds3{{0, 0, -1}, {1, 3, 0}}));
    PatchPlot none;
    EXPECT_EQ(none.bounds(), Bounds3::zero());

    const Bounds3 given{{0, 0, 0}, {1, 1, 1}};
    PointStyle style;
    style.face_color = {1, 0, 0, 1};
    style.edge_color = {0, 0, 1, 1};
    style.marker_shape = 3;
    // Made from a GPU buffer, the plot keeps no points of its own. The style's face colour becomes
    // the single entry of colors, and the bounds have to be passed in.
    Scatter3Plot s3 = Scatter3Plot::create(gpu_buffer(5), 5, style, 8.0f, given);
    EXPECT_EQ(s3.marker_shape, 3);
    EXPECT_TRUE(s3.points.empty());
    EXPECT_EQ(s3.colors, (std::vector<Rgba>{{1, 0, 0, 1}}));
    EXPECT_EQ(s3.edge_color, (Rgba{0, 0, 1, 1}));
    EXPECT_EQ(s3.bounds(), given);
    EXPECT_TRUE(s3.vertices().empty());  // draws only its GPU vertices
}

TEST(Scatter3, VerticesCarryTheirSizeInTheNormal) {
    Scatter3Plot s;
    // Vertices stop at the shorter of points and colours, so three points give two. The size list
    // may be short: the second vertex falls back to point_size, 6. The box below still covers all
    // three points.
    s.points = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    s.colors = {{1, 0, 0, 1}, {0, 1, 0, 1}};
    s.sizes = std::vector<float>{3};
    s.point_size = 6;
    const auto& v = s.vertices();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].normal, (Vec3{0, 0, 3}));
    EXPECT_EQ(v[1].normal, (Vec3{0, 0, 6}));
    EXPECT_EQ(v[1].position, (Vec3{4, 5, 6}));
    EXPECT_EQ(s.bounds(), (Bounds3{{1, 2, 3}, {7, 8, 9}}));
}

TEST(PieSlices, FractionsLabelsAndPositions) {
    PieChart pie;
    pie.values = {1, 1, 2};
    auto slices = slice_labels(pie);
    ASSERT_EQ(slices.size(), 3u);
    EXPECT_EQ(slices[0].fraction, 0.25f);
    EXPECT_EQ(slices[2].fraction, 0.5f);
    EXPECT_EQ(slices[0].label, "25%");
    EXPECT_EQ(slices[2].label, "50%");

    // The sum is 0.5, below 1, so the values are taken as fractions of a full circle and not
    // scaled up to 0.4 and 0.6.
    pie.values = {0.2, 0.3};
    slices = slice_labels(pie);
    EXPECT_EQ(slices[0].fraction, 0.2f);
    EXPECT_EQ(slices[1].label, "30%");

    // The negative value is dropped, which leaves 2 / 4 for each slice. Colours, labels and
    // explode flags keep their original index, so the second slice takes entry 2; there is no
    // label there and the percentage is used.
    pie.values = {2, -1, 2};
    pie.colors = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    pie.slice_labels = {"first"};
    pie.explode = {false, false, true};
    slices = slice_labels(pie);
    ASSERT_EQ(slices.size(), 2u);
    EXPECT_EQ(slices[0].label, "first");
    EXPECT_EQ(slices[1].label, "50%");
    EXPECT_EQ(slices[1].color, (Rgba{0, 0, 1, 1}));
    // The first slice takes 0 to pi and the second pi to 2 pi, so its middle is at 1.5 pi. That
    // points straight down, and the exploded slice moves by 0.12 along it.
    EXPECT_FLOAT_EQ(slices[1].mid_angle, 1.5f * 3.14159265f);
    EXPECT_NEAR(slices[1].offset[1], -0.12f, 1e-6f);
    EXPECT_EQ(slices[0].offset, (Vec3{0, 0, 0}));
}

TEST(PieSlices, LabelFormats) {
    struct Case {
        const char* format;
        const char* label;
    };
    // The share is 1 / 4 = 25 percent. The number is written with the precision in the format, a
    // doubled percent sign becomes one, and text with no placeholder is used as it stands.
    for (const Case c : {Case{"%.1f%%", "25.0%"}, Case{"%.2f%%", "25.00%"}, Case{"Share %.1f%%", "Share 25.0%"},
                         Case{"%.0f of 100 %%", "25 of 100 %"}, Case{"quarter", "quarter"}}) {
        PieChart pie;
        pie.values = {1, 3};
        pie.label_format = c.format;
        EXPECT_EQ(slice_labels(pie)[0].label, c.label) << c.format;
    }
}

TEST(PlotElement, KindsLabelsAndLegendColours) {
    ReferenceLine ref;
    ref.display_name = "shown";
    ref.color = {0.1f, 0.2f, 0.3f, 1};
    const PlotElement r(ref);
    EXPECT_EQ(r.kind(), PlotKind::ReferenceLine);
    // The numeric value is pinned as well, so inserting a kind ahead of this one in the enum fails
    // here.
    EXPECT_EQ(static_cast<int>(r.kind()), 15);
    EXPECT_EQ(r.label(), "shown");
    EXPECT_EQ(r.legend_color(), ref.color);

    PatchPlot patch;
    patch.face_color = {1, 0, 0, 0.8f};
    // The legend's alpha is the colour's alpha times face_alpha, with the latter held to at most
    // 1: 0.8 * 1 = 0.8 here and 0.8 * 0.5 = 0.4 below.
    patch.face_alpha = 2.0f;
    EXPECT_EQ(PlotElement(patch).legend_color(), (Rgba{1, 0, 0, 0.8f}));
    patch.face_alpha = 0.5f;
    EXPECT_EQ(PlotElement(patch).legend_color(), (Rgba{1, 0, 0, 0.4f}));

    // Plots without any data still give a legend colour, so callers need no special case for an
    // empty one.
    EXPECT_EQ(PlotElement(Scatter3Plot{}).legend_color(), (Rgba{1, 1, 1, 1}));
    EXPECT_EQ(PlotElement(ContourFillPlot{}).legend_color(), (Rgba{0.9f, 0.9f, 0.9f, 1}));
    EXPECT_EQ(PlotElement(PieChart{}).legend_color(), (Rgba{1, 1, 1, 1}));
    ScatterPlot sc;
    sc.face_color = {0, 1, 0, 1};
    // Hiding a plot changes is_visible() alone; the legend colour is still the face colour.
    sc.visible = false;
    const PlotElement se(sc);
    EXPECT_EQ(se.legend_color(), sc.face_color);
    EXPECT_FALSE(se.is_visible());
    EXPECT_EQ(se.kind(), PlotKind::Scatter);
    EXPECT_EQ(PlotElement(LinePlot::create({1}, {1}).value().with_label("l")).label(), "l");
}

}  // namespace
}  // namespace marvex_plot::plots
