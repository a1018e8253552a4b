// Device packing of 2-D lines, 3-D lines and error bars on lavapipe, and the GPU branch of the
// figure's render-data assembly: counts, hidden segments, the line's packing cache and the host lines.
#include <gtest/gtest.h>

#include <cmath>

#include "gpu_test_support.hpp"
#include "marvex/marvex-plot/gpu/line_packers.hpp"
#include "marvex/marvex-plot/gpu/packers.hpp"

namespace marvex_plot::gpu {
namespace {

using core::Vertex;

// Runs each test body twice, with float and with double device columns. The helpers turn host
// vectors into device buffers and a line that carries them with its box. A test packs that record,
// reads the vertices back, and checks them against worked numbers or the host path's own vertices.
struct LinePackTest : ::testing::TestWithParam<bool> {
    Device& device = testing::shared_lavapipe();
    // Members initialise in declaration order, so shared_lavapipe() has run before the shared
    // context is dereferenced here.
    Queue queue = export_::shared_gpu_context()->queue;
    bool f64 = GetParam();

    // Device inputs of the values, with the record's precision flag.
    plots::GpuInputs inputs(const std::vector<std::vector<double>>& columns) {
        plots::GpuInputs in;
        for (const auto& c : columns) {
            // The float copy is replaced by the doubles when f64 is set, so the element type in
            // the buffer agrees with the double_precision flag set below.
            AxisData data = std::vector<float>(c.begin(), c.end());
            if (f64) data = c;
            in.buffers.push_back(core::wrap_gpu_buffer(*axis_data_buffer(device, "test-axis", data, f64)));
            // Each column overwrites the count, so the last one decides it; columns of one record
            // must have equal lengths.
            in.point_count = c.size();
        }
        in.double_precision = f64;
        return in;
    }
    plots::LinePlot device_line(const std::vector<double>& x, const std::vector<double>& y, core::Bounds3 box) {
        plots::LinePlot line;
        line.color = {1, 0, 0, 1};
        line.line_width = 2.0f;
        line.gpu_inputs = inputs({x, y});
        line.gpu_bounds = box;
        return line;
    }
};

TEST_P(LinePackTest, TwoPointLineIsOneQuadOfTheStrokeWidth) {
    // 100 x 100 pixels over x 0..1, y -1..1: the 2-pixel stroke is 0.02 data units wide in y.
    plots::LinePlot line = device_line({0, 1}, {0, 0}, {{0, -1, 0}, {1, 1, 0}});
    pack_line_gpu(line, {100, 100}, std::nullopt, device, queue);
    ASSERT_TRUE(line.gpu_vertices);
    EXPECT_EQ(line.gpu_vertices->vertex_count, 6u);
    EXPECT_EQ(line.gpu_vertex_count, 6u);
    EXPECT_EQ(line.stroke_mode, 2);
    const auto got = testing::read_vertices(*line.gpu_vertices);
    // One pixel is 2 / 100 = 0.02 in y, so the stroke's edges lie one pixel either side of y = 0.
    // The two triangles share the diagonal from the start's upper corner to the end's lower one,
    // and the order of the corners is part of the check.
    const std::array<float, 2> want[6] = {{0, 0.02f}, {1, 0.02f}, {1, -0.02f}, {0, 0.02f}, {1, -0.02f}, {0, -0.02f}};
    for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(got[k].position[0], want[k][0], 1e-6) << k;
        EXPECT_NEAR(got[k].position[1], want[k][1], 1e-6) << k;
        EXPECT_EQ(got[k].color, line.color);
    }
    EXPECT_EQ(line.render_data().pipeline, core::PipelineType::Triangles);
}

TEST_P(LinePackTest, DashedSegmentsAndZeroLengthSegmentsAreInvisible) {
    std::vector<double> x(10), y(10);
    for (int i = 0; i < 10; ++i) x[i] = y[i] = i;
    y[9] = 8;
    x[9] = 8;  // segment 8 has no length
    // The box runs to 9 although the data now stop at 8, which keeps the scale at 90 / 9 = 10
    // pixels per unit.
    plots::LinePlot line = device_line(x, y, {{0, 0, 0}, {9, 9, 0}});
    line.line_style = core::LineStyle::Dashed;
    pack_line_gpu(line, {90, 90}, std::nullopt, device, queue);
    ASSERT_TRUE(line.gpu_vertices);
    const auto got = testing::read_vertices(*line.gpu_vertices);
    // Nine segments of six vertices: hidden segments keep their slots and are blanked through
    // alpha, so segment s starts at vertex 6 * s.
    ASSERT_EQ(got.size(), 54u);
    for (int s = 0; s < 9; ++s) {
        // The dash hides segments 2, 3, 6 and 7. Segment 8 would be drawn by the pattern, as 8 % 4
        // is 0, so its missing length alone hides it.
        const bool hidden = s % 4 >= 2 || s == 8;
        for (int k = 0; k < 6; ++k) EXPECT_EQ(got[s * 6 + k].color[3], hidden ? 0.0f : 1.0f) << s;
    }
    // The zero-length segment: six vertices at its first point, in pixels.
    EXPECT_EQ(got[48].position, (core::Vec3{80, 80, 0}));
}

TEST_P(LinePackTest, PackingIsCachedByViewportAndBounds) {
    plots::LinePlot line = device_line({0, 1, 2}, {0, 1, 0}, {{0, 0, 0}, {2, 1, 0}});
    pack_line_gpu(line, {800, 600}, std::nullopt, device, queue);
    ASSERT_TRUE(line.gpu_vertices);
    // A repacked line gets another buffer, so comparing this one tells a cache hit from a new
    // packing.
    const auto first = line.gpu_vertices->buffer;
    pack_line_gpu(line, {800, 600}, std::nullopt, device, queue);
    EXPECT_EQ(line.gpu_vertices->buffer, first);
    // A view too narrow to use leaves the line's own bounds: still cached.
    pack_line_gpu(line, {800, 600}, core::ViewBounds{0, 1e-13, 0, 1}, device, queue);
    EXPECT_EQ(line.gpu_vertices->buffer, first);
    // One pixel more in width is enough to repack: the stroke is given in pixels but stored in
    // data units, so its geometry depends on the viewport.
    pack_line_gpu(line, {801, 600}, std::nullopt, device, queue);
    EXPECT_NE(line.gpu_vertices->buffer, first);
    const auto second = line.gpu_vertices->buffer;
    pack_line_gpu(line, {801, 600}, core::ViewBounds{-1, 3, 0, 1}, device, queue);
    EXPECT_NE(line.gpu_vertices->buffer, second);
    // A usable view takes the place of the line's own bounds in the key, whose lower x was 0.
    EXPECT_EQ(line.packing_key->bounds.min[0], -1.0f);
}

TEST_P(LinePackTest, LinesThatCannotPackKeepNoVertices) {
    // A single point makes no segment.
    plots::LinePlot one = device_line({1}, {1}, {{1, 1, 0}, {1, 1, 0}});
    pack_line_gpu(one, {10, 10}, std::nullopt, device, queue);
    EXPECT_FALSE(one.gpu_vertices);
    plots::LinePlot unbounded = device_line({0, 1}, {0, 1}, {});
    // The helper always sets a box; without one there is no scale from pixels to data units.
    unbounded.gpu_bounds.reset();
    pack_line_gpu(unbounded, {10, 10}, std::nullopt, device, queue);
    EXPECT_FALSE(unbounded.gpu_vertices);
}

TEST_P(LinePackTest, ThinLine3MatchesTheHostLineList) {
    plots::Line3Plot host;
    host.x_data = {0, 1, 2, 2, 3};
    // Points 2 and 3 coincide at (2, 0, 3), which puts a zero-length segment among the dash-dotted
    // ones.
    host.y_data = {0, 1, 0, 0, 5};
    host.z_data = {1, 2, 3, 3, 4};
    host.line_width = 0.5f;
    host.line_style = core::LineStyle::DashDot;
    plots::Line3Plot device_line = host;
    device_line.gpu_inputs = inputs({host.x_data, host.y_data, host.z_data});
    device_line.gpu_bounds = host.bounds();
    pack_line3_gpu(device_line, {50, 50}, device, queue);
    ASSERT_TRUE(device_line.gpu_vertices);
    const auto got = testing::read_vertices(*device_line.gpu_vertices);
    // Five points give four segments of two vertices, hidden ones included. The host list leaves
    // hidden segments out, so they are filtered by alpha before the comparison, which is exact and
    // in order.
    ASSERT_EQ(got.size(), 8u);
    std::vector<Vertex> visible;
    for (const Vertex& v : got)
        if (v.color[3] != 0.0f) visible.push_back(v);
    EXPECT_EQ(visible, host.line_vertices());
}

TEST_P(LinePackTest, ErrorBarsMatchTheHostSegments) {
    plots::ErrorBarPlot host;
    host.x_data = {1, 2, 3, 4, 5};
    host.y_data = {2, 3, 1, 4, 2};
    host.y_neg_error = {0.5, 0.5, 1, 1, 0.25};
    host.y_pos_error = {1, 0.5, 0.5, 1, 0.25};
    host.x_neg_error = {0.1, 0.2, 0.3, 0.4, 0.5};
    host.x_pos_error = {0.5, 0.4, 0.3, 0.2, 0.1};
    host.orientation = plots::ErrorBarOrientation::Both;
    // Point 2's bar reaches down to 1 - 1 = 0, below this box, and is still expected whole: the
    // box sets the scale of the caps and does not clip.
    const core::Bounds3 box{{0.9f, 1.0f, 0}, {5.1f, 5.0f, 0}};
    for (std::uint32_t style : {0u, 2u}) {
        host.line_style = style;
        plots::ErrorBarPlot bars = host;
        // The columns are told apart by position alone: x, y, then the negative and positive
        // errors of y, then those of x.
        bars.gpu_inputs = inputs({host.x_data, host.y_data, host.y_neg_error, host.y_pos_error, host.x_neg_error,
                                  host.x_pos_error});
        bars.gpu_bounds = box;
        pack_errorbar_gpu(bars, {200, 100}, std::nullopt, device, queue);
        ASSERT_TRUE(bars.gpu_vertices);
        const auto got = testing::read_vertices(*bars.gpu_vertices);
        // Twelve vertices for each of the five points, whatever the style; slots not drawn hold a
        // default Vertex, unlike the lines' zero alpha.
        ASSERT_EQ(got.size(), 60u);
        // Must use the same box and viewport as the packing above, or the cap ends would differ.
        const auto cap = plots::ErrorBarPlot::cap_half_widths(host.cap_size, box, plots::ViewportPx{200, 100});
        std::vector<Vertex> want = host.segment_vertices(cap[0], cap[1]), drawn;
        for (const Vertex& v : got)
            if (!(v == Vertex{})) drawn.push_back(v);
        ASSERT_EQ(drawn.size(), want.size()) << "style " << style;
        for (std::size_t k = 0; k < want.size(); ++k)
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(drawn[k].position[c], want[k].position[c], 1e-5) << k;
        if (style == 2) {
            EXPECT_EQ(drawn.size(), 24u);  // points 0 and 4 only
        }
    }
}

TEST_P(LinePackTest, RenderDataTakesTheDeviceBranchWithAContext) {
    plots::Figure figure;
    figure.add_plot(plots::PlotElement(device_line({0, 1, 2, 3}, {1, 0, 1, 0}, {{0, 0, 0}, {3, 1, 0}})), 0);
    plots::Line3Plot thick;
    thick.line_width = 1.0f;  // 4/3 pixel: stays on the host
    // This record has device inputs and bounds as well, so its width is what keeps it from being
    // packed.
    thick.gpu_inputs = inputs({{0, 1}, {0, 1}, {0, 1}});
    thick.gpu_bounds = core::Bounds3{{0, 0, 0}, {1, 1, 1}};
    figure.add_plot(plots::PlotElement(thick), 0);
    DevicePacking packing(device, queue);
    auto items = figure.collect_render_data(plots::ViewportPx{64, 48}, std::nullopt, std::nullopt, &packing);
    ASSERT_EQ(items.size(), 2u);
    const core::RenderData& line = items[0].second;
    ASSERT_TRUE(line.gpu_vertices);
    EXPECT_EQ(line.pipeline, core::PipelineType::Triangles);
    // Four points make three segments, 3 * 6 = 18 vertices.
    EXPECT_EQ(line.draw_calls.at(0).vertex_count, 18u);
    EXPECT_FALSE(items[1].second.gpu_vertices);
    // Without a context nothing packs.
    plots::Figure host_figure;
    host_figure.add_plot(plots::PlotElement(device_line({0, 1}, {0, 1}, {{0, 0, 0}, {1, 1, 0}})), 0);
    // The packing argument is left out: the line still yields an item, but one without device
    // vertices, even though its inputs are on the device.
    EXPECT_FALSE(host_figure.collect_render_data(plots::ViewportPx{64, 48}, std::nullopt, std::nullopt)[0]
                     .second.gpu_vertices);
}

// The parameter is the fixture's f64 flag; the generator names the two runs f32 and f64 in the
// test output.
INSTANTIATE_TEST_SUITE_P(Precision, LinePackTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "f64" : "f32"; });

}  // namespace
}  // namespace marvex_plot::gpu
