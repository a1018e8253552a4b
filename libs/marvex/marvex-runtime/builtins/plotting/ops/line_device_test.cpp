// The device paths of plot, semilogy, stem, stairs, plot3 and errorbar on lavapipe through a provider
// that exports its buffers and the shared device: the records keep the device data and draw what the
// host path draws; a refused export, a mixed precision or a mismatched length falls back to the host.
#include "marvex/marvex-plot/plots/errorbar.hpp"
#include "marvex/marvex-plot/plots/line.hpp"
#include "marvex/marvex-plot/plots/line3.hpp"
#include "marvex/marvex-plot/plots/stairs.hpp"
#include "marvex/marvex-plot/plots/stem.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/charts_test_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/device_plot_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace {

using marvex_plot::core::RenderData;
using marvex_plot::core::Vertex;
using marvex_plot::plots::ErrorBarPlot;
using marvex_plot::plots::Line3Plot;
using marvex_plot::plots::LinePlot;
using marvex_plot::plots::StairsPlot;
using marvex_plot::plots::StemPlot;
using Doubles = std::vector<double>;
using LineDeviceTest = FreshRegistry;

// Five points shared by the tests: X runs from 0 to 4 with uneven steps, Y from -1 to 4. Each
// value is exact in single precision too, so the host copies can be compared with == after a trip
// through either precision.
const Doubles kX{0, 1, 2.5, 3, 4}, kY{1, 3, 2, -1, 4};

// Makes an n by 1 device array, the shape matching column() on the host side. The id is the number
// that later shows up in checks such as "export_buffer #1", so it has to be distinct within one
// provider.
Value on_device(ThreadFakeProvider& p, std::uint64_t id, const Doubles& v, bool f64) {
    return Value(device_array(p, id, v, {v.size(), 1}, f64));
}

// Marker vertices: the device packs six per point, the host one; positions, colours and sizes agree.
void expect_same_markers(const RenderData& device, const RenderData& host) {
    const auto got = drawn_vertices(device), want = drawn_vertices(host);
    ASSERT_EQ(got.size(), want.size() * 6);
    for (std::size_t i = 0; i < want.size(); ++i) {
        // Only the first of each six device vertices is compared, which is enough for position,
        // colour and size.
        EXPECT_EQ(got[6 * i].position, want[i].position) << i;
        EXPECT_EQ(got[6 * i].color, want[i].color) << i;
        EXPECT_EQ(got[6 * i].normal[2], want[i].normal[2]) << i;
    }
    EXPECT_EQ(device.material, host.material);
}

// Returns a copy of the first record of type R. If there is none, the failure is recorded but the
// caller goes on with a default R, so callers assert on a device field next.
template <class R>
R first_of(const marvex_plot::plots::Figure& f) {
    for (const auto& e : f.plots)
        if (auto* r = e.as<R>()) return *r;
    ADD_FAILURE() << "no record of the kind";
    return R{};
}

TEST_F(LineDeviceTest, PlotAndSemilogyKeepDeviceSeriesOnTheDevice) {
    for (bool f64 : {false, true}) {
        // A fresh provider for each precision keeps the recorded calls apart, so the
        // provider_called checks below speak of this pass only.
        ThreadFakeProvider p;
        export_lavapipe(p);
        const Value dx = on_device(p, 1, kX, f64), dy = on_device(p, 2, kY, f64);
        // The same plot is made from device arrays and from host columns, and the callback gets
        // the figure with the render data of both. The style "r-o" gives two pieces: the line at
        // index 0 and the markers at index 1.
        device_and_host(
            "plot", {dx, dy, chars("r-o")}, {column(kX), column(kY), chars("r-o")},
            [&](const auto& figure, const auto& device, const auto& host) {
                const auto line = first_of<LinePlot>(figure);
                ASSERT_TRUE(line.gpu_inputs);
                EXPECT_EQ(line.gpu_inputs->point_count, kX.size());
                EXPECT_EQ(line.gpu_inputs->double_precision, f64);
                // Empty host data shows that the series was not gathered: the record holds only
                // the device source.
                EXPECT_TRUE(line.x_data.empty());
                ASSERT_EQ(device.size(), 2u);
                ASSERT_EQ(host.size(), 2u);
                EXPECT_EQ(device[0].bounds, host[0].bounds);
                EXPECT_EQ(device[0].material, host[0].material);
                // Six vertices a segment, centred on the segment's ends.
                const auto quads = drawn_vertices(device[0]);
                // Five points make four segments, so 24 vertices.
                ASSERT_EQ(quads.size(), (kX.size() - 1) * 6);
                for (std::size_t k = 0; k + 1 < kX.size(); ++k)
                    for (int c = 0; c < 2; ++c) {
                        const double from = c == 0 ? kX[k] : kY[k], to = c == 0 ? kX[k + 1] : kY[k + 1];
                        // Vertices 0 and 5 lie on either side of the segment's start, 1 and 2 on
                        // either side of its end. Their mean cancels the line width and leaves the
                        // data point: for the first segment (0, 1) and (1, 3). The tolerance
                        // covers single-precision rounding.
                        EXPECT_NEAR((quads[6 * k].position[c] + quads[6 * k + 5].position[c]) / 2, from, 1e-4);
                        EXPECT_NEAR((quads[6 * k + 1].position[c] + quads[6 * k + 2].position[c]) / 2, to, 1e-4);
                    }
                expect_same_markers(device[1], host[1]);
            });
        EXPECT_TRUE(provider_called(p, "export_buffer #1"));
        EXPECT_TRUE(provider_called(p, "export_buffer #2"));
        EXPECT_TRUE(provider_called(p, "reduce_min #1"));
        // semilogy runs the same body and then sets the y axis logarithmic.
        ASSERT_TRUE(call("semilogy", {dx, dy}));
        const auto figure = figure_copy(1);
        // No style is given here, yet the series must still stay on the device. Only y may turn
        // logarithmic.
        EXPECT_TRUE(first_of<LinePlot>(figure).gpu_inputs);
        EXPECT_TRUE(axes_of(figure, 0).y_log);
        EXPECT_FALSE(axes_of(figure, 0).x_log);
    }
}

TEST_F(LineDeviceTest, PlotGivesWayToTheHostWithTheReason) {
    struct Case {
        const char* what;
        bool y_f64;
        std::uint64_t y_exported;  // the length the provider claims for Y's buffer
        bool decline;
        const char* reason;
    };
    // Each row breaks one condition of the device path and leaves the others intact. The third
    // claims 4 elements for a buffer whose array has 5.
    const Case cases[] = {
        {"declined export", false, 5, true, "plot: unable to export GPU X data"},
        {"mixed precision", true, 5, false, "X and Y gpuArrays must have matching precision"},
        {"short buffer", false, 4, false, "X and Y inputs must have identical lengths"},
    };
    for (const Case& c : cases) {
        ThreadFakeProvider p;
        export_lavapipe(p);
        const Value dx = on_device(p, 1, kX, false), dy = on_device(p, 2, kY, c.y_f64);
        // Changes only what the provider reports about the buffer. The array itself still has five
        // values, which is why the host path succeeds and y_data equals kY below.
        p.exported[p.buffer_id(2)].len = c.y_exported;
        if (c.decline) p.declined.insert("export_buffer");
        LogCapture log;
        // A refused device path is no error for the caller: the call succeeds and the reason goes
        // to the log only.
        ASSERT_TRUE(call("plot", {dx, dy})) << c.what;
        EXPECT_TRUE(log.has("plot GPU path unavailable")) << c.what;
        EXPECT_TRUE(log.has(c.reason)) << c.what;
        EXPECT_TRUE(log.has("falling back to CPU gather path")) << c.what;
        const auto line = records_of<LinePlot>().at(0);
        EXPECT_FALSE(line.gpu_inputs) << c.what;
        EXPECT_EQ(line.x_data, kX) << c.what;
        EXPECT_EQ(line.y_data, kY) << c.what;
    }
    // Lengths that truly differ: the host path's own error, nothing from the device.
    ThreadFakeProvider p;
    export_lavapipe(p);
    // Five X values against two Y values. Comparing with the failure of the host call keeps the
    // test free of the message's wording.
    EXPECT_EQ(failure_of(call("plot", {on_device(p, 1, kX, false), on_device(p, 2, {1, 2}, false)})),
              failure_of(call("plot", {column(kX), column({1, 2})})));
}

TEST_F(LineDeviceTest, StemAndStairsPackTheirLinesOnTheDevice) {
    for (bool f64 : {false, true}) {
        ThreadFakeProvider p;
        export_lavapipe(p);
        const Value dx = on_device(p, 1, kX, f64), dy = on_device(p, 2, kY, f64);
        // Lines one pixel wide, which the host draws as line lists too.
        const Value w = chars("LineWidth");
        // A base value other than zero makes the comparison cover the baseline's position as well
        // as the stems.
        device_and_host("stem", {dx, dy, chars("BaseValue"), num(0.5), w, num(1)},
                        {column(kX), column(kY), chars("BaseValue"), num(0.5), w, num(1)},
                        [&](const auto& figure, const auto& device, const auto& host) {
                            const auto stem = first_of<StemPlot>(figure);
                            // Unlike plot, which keeps gpu_inputs, stem and stairs keep vertices
                            // already packed on the device, with no host copy of X.
                            ASSERT_TRUE(stem.gpu_vertices);
                            EXPECT_TRUE(stem.x_data.empty());
                            ASSERT_EQ(device.size(), 2u);
                            ASSERT_EQ(host.size(), 2u);
                            // Unlike the marker check, this compares the two line lists directly,
                            // without a factor of six.
                            expect_same_vertices(drawn_vertices(device[0]), drawn_vertices(host[0]), "lines");
                            EXPECT_EQ(device[0].bounds, host[0].bounds);
                            EXPECT_EQ(device[0].material, host[0].material);
                            expect_same_markers(device[1], host[1]);  // the host's default markers
                        });
        device_and_host("stairs", {dx, dy, chars("o"), w, num(1)}, {column(kX), column(kY), chars("o"), w, num(1)},
                        [&](const auto& figure, const auto& device, const auto& host) {
                            // The marker "o" is given explicitly here, which yields the second
                            // piece of render data that is compared at the end.
                            const auto stairs = first_of<StairsPlot>(figure);
                            ASSERT_TRUE(stairs.gpu_vertices);
                            EXPECT_TRUE(stairs.x_data.empty());
                            ASSERT_EQ(device.size(), 2u);
                            expect_same_vertices(drawn_vertices(device[0]), drawn_vertices(host[0]), "lines");
                            EXPECT_EQ(device[0].bounds, host[0].bounds);
                            expect_same_markers(device[1], host[1]);
                        });
    }
}

TEST_F(LineDeviceTest, StemWithoutBaselineStillDrawsItsLastStem) {
    ThreadFakeProvider p;
    export_lavapipe(p);
    ASSERT_TRUE(
        call("stem", {on_device(p, 1, kX, false), on_device(p, 2, kY, false), chars("BaseLine"), chars("off")}));
    const auto stem = records_of<StemPlot>().at(0);
    ASSERT_TRUE(stem.gpu_vertices);
    // The two baseline slots stay empty; the count covers every stem after them.
    EXPECT_EQ(stem.gpu_vertex_count, 2 + 2 * kX.size());
    const auto v = packed_vertices(*stem.gpu_vertices);
    // Zero alpha marks the unused baseline slot as invisible. The last vertex is the tip of the
    // last stem, at x 4 and y 4.
    EXPECT_EQ(v[0].color[3], 0.0f);
    EXPECT_EQ(v.back().position, (marvex_plot::core::Vec3{4, 4, 0}));
}

TEST_F(LineDeviceTest, StepPlotsFallBackOnMixedPrecisionOrLength) {
    for (const char* name : {"stem", "stairs"}) {
        ThreadFakeProvider p;
        export_lavapipe(p);
        LogCapture log;
        // X is double and Y single, so the device path gives way but the call still succeeds.
        ASSERT_TRUE(call(name, {on_device(p, 1, kX, true), on_device(p, 2, kY, false)})) << name;
        EXPECT_TRUE(log.has(std::string(name) + " GPU path unavailable: " + name +
                            ": X and Y gpuArrays must share the same precision"));
        const Value short_y = on_device(p, 4, kY, false);
        p.exported[p.buffer_id(4)].len = 4;  // the buffer claims one element less than the array holds
        // New ids 3 and 4 are used, so the altered length belongs to this call's Y alone.
        ASSERT_TRUE(call(name, {on_device(p, 3, kX, false), short_y})) << name;
        EXPECT_TRUE(log.has("X and Y inputs must have identical lengths")) << name;
        const auto fig = figure_copy(1);
        std::size_t host_records = 0;
        for (const auto& e : fig.plots) {
            // One loop serves both plot kinds, as the cast gives null for a record of the other
            // kind. A record counts when it has no device vertices and holds all of X on the host.
            if (auto* s = e.as<StemPlot>()) host_records += !s->gpu_vertices && s->x_data == kX;
            if (auto* s = e.as<StairsPlot>()) host_records += !s->gpu_vertices && s->x_data == kX;
        }
        EXPECT_EQ(host_records, 1u) << name;  // hold is off: the last call's record
    }
}

TEST_F(LineDeviceTest, Plot3KeepsItsDeviceSourceBesideTheHostData) {
    const Doubles z{0, 0.5, 1, 1.5, 2};
    for (bool f64 : {false, true}) {
        ThreadFakeProvider p;
        export_lavapipe(p);
        const Value dx = on_device(p, 1, kX, f64), dy = on_device(p, 2, kY, f64), dz = on_device(p, 3, z, f64);
        // A thin line is packed on the device, as the host draws its line list.
        device_and_host("plot3", {dx, dy, dz, chars("LineWidth"), num(0.5)},
                        {column(kX), column(kY), column(z), chars("LineWidth"), num(0.5)},
                        [&](const auto& figure, const auto& device, const auto& host) {
                            const auto line = first_of<Line3Plot>(figure);
                            ASSERT_TRUE(line.gpu_inputs);
                            // One buffer for each of X, Y and Z.
                            EXPECT_EQ(line.gpu_inputs->buffers.size(), 3u);
                            ASSERT_TRUE(line.gpu_bounds);
                            // The extremes of each coordinate: X from 0 to 4, Y from -1 to 4 and Z
                            // from 0 to 2.
                            EXPECT_EQ(*line.gpu_bounds, (marvex_plot::core::Bounds3{{0, -1, 0}, {4, 4, 2}}));
                            ASSERT_TRUE(device.at(0).gpu_vertices);
                            expect_same_vertices(drawn_vertices(device[0]), drawn_vertices(host.at(0)), "lines");
                        });
        EXPECT_TRUE(provider_called(p, "export_buffer #3"));
        // Mixed precisions: the host values alone, without a line of log above debug.
        LogCapture log;
        // Z takes the opposite precision to X and Y, so both passes of the loop reach the
        // mismatch, once with double Z and once with single.
        ASSERT_TRUE(call("plot3", {dx, dy, on_device(p, 4, z, !f64)}));
        EXPECT_FALSE(records_of<Line3Plot>().at(0).gpu_inputs);
        EXPECT_TRUE(log.has("plot3 GPU path unavailable: plot3: gpuArray precision must match across X, Y, and Z"));
    }
}

TEST_F(LineDeviceTest, ErrorbarKeepsItsFourOrSixBuffers) {
    // The largest errors, 2 below and 1 above, both belong to the last point, where Y is also
    // highest; the lowest Y is at the fourth point.
    const Doubles neg{0.5, 0.5, 1, 0.25, 2}, pos{1, 0.5, 0.5, 0.25, 1};
    for (bool f64 : {false, true}) {
        ThreadFakeProvider p;
        export_lavapipe(p);
        const Value dx = on_device(p, 1, kX, f64), dy = on_device(p, 2, kY, f64);
        const Value dn = on_device(p, 3, neg, f64), dp = on_device(p, 4, pos, f64);
        // Lines one pixel wide, so that the host draws its line list too.
        device_and_host("errorbar", {dx, dy, dn, dp, chars("LineWidth"), num(1)},
                        {column(kX), column(kY), column(neg), column(pos), chars("LineWidth"), num(1)},
                        [&](const auto& figure, const auto& device, const auto& host) {
                            const auto bars = first_of<ErrorBarPlot>(figure);
                            ASSERT_TRUE(bars.gpu_inputs);
                            // X, Y, the negative and the positive errors.
                            EXPECT_EQ(bars.gpu_inputs->buffers.size(), 4u);
                            // The lowest Y less the largest negative error, the highest plus the largest positive.
                            EXPECT_EQ(*bars.gpu_bounds, (marvex_plot::core::Bounds3{{0, -3, 0}, {4, 5, 0}}));
                            ASSERT_TRUE(device.at(0).gpu_vertices);
                            // Each point's bar from y - neg to y + pos, as on the host (the caps' widths follow
                            // each path's box).
                            const auto got = drawn_vertices(device[0]), want = drawn_vertices(host.at(0));
                            ASSERT_EQ(got.size(), want.size());
                            for (std::size_t i = 0; i < kX.size(); ++i)
                                for (int k = 0; k < 2; ++k)
                                    EXPECT_EQ(got[6 * i + k].position, want[6 * i + k].position) << i;
                            expect_same_markers(device.at(1), host.at(1));  // the host's default markers
                        });
        const Value dxn = on_device(p, 5, neg, f64), dxp = on_device(p, 6, pos, f64);
        // The six-array form adds errors along X after those along Y, reusing the same values
        // under new ids so that their export can be checked.
        ASSERT_TRUE(call("errorbar", {dx, dy, dn, dp, dxn, dxp, chars("CapSize"), num(-3)}));
        const auto bars = records_of<ErrorBarPlot>().at(0);
        ASSERT_TRUE(bars.gpu_inputs);
        EXPECT_EQ(bars.gpu_inputs->buffers.size(), 6u);
        EXPECT_EQ(bars.orientation, marvex_plot::plots::ErrorBarOrientation::Both);
        // The negative size asked for, -3, is stored as zero.
        EXPECT_EQ(bars.cap_size, 0.0f);
        // The X box is widened by the same rule: 0 - 2 = -2 and 4 + 1 = 5.
        EXPECT_EQ(bars.gpu_bounds->min[0], -2.0f);
        EXPECT_EQ(bars.gpu_bounds->max[0], 5.0f);
        EXPECT_TRUE(provider_called(p, "export_buffer #6"));
    }
}

TEST_F(LineDeviceTest, ErrorbarFallsBackAsTheHostPathWouldDraw) {
    ThreadFakeProvider p;
    export_lavapipe(p);
    const Value dx = on_device(p, 1, kX, false), dy = on_device(p, 2, kY, false);
    LogCapture log;
    // A single error array in double precision beside single X and Y.
    ASSERT_TRUE(call("errorbar", {dx, dy, on_device(p, 3, kY, true)}));
    EXPECT_TRUE(
        log.has("errorbar GPU path unavailable: errorbar: gpuArray precision must match across all errorbar inputs"));
    const auto bars = records_of<ErrorBarPlot>().at(0);
    EXPECT_FALSE(bars.gpu_inputs);
    // The host record holds the error values as given, including the -1 in kY.
    EXPECT_EQ(bars.y_neg_error, kY);
    // Six elements of error beside five points: the host path's error, nothing else.
    const Doubles six{1, 2, 3, 4, 5, 6};
    EXPECT_EQ(failure_of(call("errorbar", {dx, dy, on_device(p, 4, six, false)})),
              failure_of(call("errorbar", {column(kX), column(kY), column(six)})));
    // The log still names the device path's reason, although the caller sees only the host path's
    // error.
    EXPECT_TRUE(log.has("X, Y, and error inputs must have identical lengths"));
}

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops
