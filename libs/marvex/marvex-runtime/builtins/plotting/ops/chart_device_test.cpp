// The device paths of bar, scatter, scatterplot and area on lavapipe through a provider that exports its
// buffers and the shared device: the packed geometry and bounds are the host path's; a refused export,
// a mixed precision or a mismatched length falls back to the host.
#include "marvex/marvex-plot/plots/area.hpp"
#include "marvex/marvex-plot/plots/bar.hpp"
#include "marvex/marvex-plot/plots/scatter.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/charts_test_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/device_paths.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/device_plot_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace {

using marvex_plot::core::Bounds3;
using marvex_plot::core::RenderData;
using marvex_plot::core::Vertex;
using marvex_plot::plots::AreaPlot;
using marvex_plot::plots::BarChart;
using marvex_plot::plots::ScatterPlot;
using Doubles = std::vector<double>;
using ChartDeviceTest = FreshRegistry;

// The same bars: the four corners and the colour of each two-triangle quad, whatever the diagonal (the
// device orders a negative bar's corners bottom first, the host from its base).
void expect_same_quads(const std::vector<Vertex>& got, const std::vector<Vertex>& want, std::string_view what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    auto corners = [](const std::vector<Vertex>& list, std::size_t q) {
        std::vector<marvex_plot::core::Vec3> out;
        for (std::size_t k = q; k < q + 6; ++k) out.push_back(list[k].position);
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    };
    for (std::size_t q = 0; q + 6 <= got.size(); q += 6) {
        EXPECT_EQ(corners(got, q), corners(want, q)) << what << " bar " << q / 6;
        EXPECT_EQ(got[q].color, want[q].color) << what << " bar " << q / 6;
    }
}

// The union of the entries' boxes.
Bounds3 union_of(const std::vector<RenderData>& entries) {
    Bounds3 box = *entries.at(0).bounds;
    for (const auto& rd : entries)
        for (int k = 0; k < 3; ++k) {
            box.min[k] = std::min(box.min[k], rd.bounds->min[k]);
            box.max[k] = std::max(box.max[k], rd.bounds->max[k]);
        }
    return box;
}

TEST_F(ChartDeviceTest, BarPacksEachSeriesAsTheHostLaysItOut) {
    const Doubles y{2, -1, 3, 0.5, 4, -2};  // 3 rows, 2 columns
    for (bool f64 : {false, true}) {
        for (const char* layout : {"grouped", "stacked"}) {
            ThreadFakeProvider p;
            export_lavapipe(p);
            const Value dy(device_array(p, 1, y, {3, 2}, f64));
            device_and_host("bar", {dy, chars(layout)}, {matrix_of(y, 3, 2), chars(layout)},
                            [&](const auto& figure, const auto& device, const auto& host) {
                                ASSERT_EQ(device.size(), 2u) << layout;
                                ASSERT_EQ(host.size(), 2u) << layout;
                                for (const auto& e : figure.plots) EXPECT_FALSE(e.template as<BarChart>()->values);
                                for (std::size_t s = 0; s < 2; ++s) {
                                    ASSERT_TRUE(device[s].gpu_vertices) << layout;
                                    expect_same_quads(drawn_vertices(device[s]), drawn_vertices(host[s]), layout);
                                    EXPECT_EQ(device[s].material, host[s].material) << layout;
                                }
                                EXPECT_EQ(union_of(device), union_of(host)) << layout;
                            });
            EXPECT_TRUE(provider_called(p, "export_buffer #1"));
        }
    }
}

TEST_F(ChartDeviceTest, BarFallsBackToTheHost) {
    const Doubles y{1, 2, 3, 4};
    ThreadFakeProvider p;
    export_lavapipe(p);
    const Value dy(device_array(p, 1, y, {4, 1}, false));
    LogCapture log;
    // FaceColor flat colours each bar on the host without trying the device.
    ASSERT_TRUE(call("bar", {dy, chars("FaceColor"), chars("flat")}));
    EXPECT_FALSE(provider_called(p, "export_buffer #1"));
    EXPECT_TRUE(records_of<BarChart>().at(0).values);
    // A buffer shorter than the array.
    p.exported[p.buffer_id(1)].len = 3;
    ASSERT_TRUE(call("bar", {dy}));
    EXPECT_TRUE(log.has("bar GPU path unavailable: bar: internal operation failed: gpuArray shape mismatch"));
    EXPECT_EQ(*records_of<BarChart>().at(0).values, y);
    p.declined.insert("export_buffer");
    ASSERT_TRUE(call("bar", {dy}));
    EXPECT_TRUE(log.has("unable to export GPU values"));
    EXPECT_EQ(*records_of<BarChart>().at(0).values, y);
}

// Device markers come in atomic order: each host point must be among them, with its colour and size.
void expect_same_points(const RenderData& device, const RenderData& host) {
    const auto packed = packed_vertices(*device.gpu_vertices);
    ASSERT_EQ(packed.size(), host.vertices.size() * 6);
    for (const Vertex& want : host.vertices) {
        bool found = false;
        for (std::size_t k = 0; k < packed.size(); k += 6)
            found |= packed[k].position == want.position && packed[k].color == want.color &&
                     packed[k].normal[2] == want.normal[2];
        EXPECT_TRUE(found) << "(" << want.position[0] << ", " << want.position[1] << ")";
    }
    EXPECT_EQ(device.material, host.material);
    EXPECT_EQ(device.bounds, host.bounds);
}

TEST_F(ChartDeviceTest, ScatterPacksItsMarkersOnTheDevice) {
    const Doubles x{0, 1, 2, 3, 4}, y{1, -1, 2, 0.5, 3}, c{1, 2, 3, 4, 5};
    for (bool f64 : {false, true}) {
        ThreadFakeProvider p;
        export_lavapipe(p);
        const Value dx(device_array(p, 1, x, {5, 1}, f64)), dy(device_array(p, 2, y, {5, 1}, f64));
        // One colour; then colour values mapped on the host and handed to the packer.
        for (const Value& color : {chars("r"), column(c)}) {
            device_and_host("scatter", {dx, dy, num(36), color, chars("filled")},
                            {column(x), column(y), num(36), color, chars("filled")},
                            [&](const auto& figure, const auto& device, const auto& host) {
                                const auto* record = figure.plots.at(0).template as<ScatterPlot>();
                                ASSERT_TRUE(record->gpu_vertices);
                                EXPECT_TRUE(record->gpu_vertices->indirect);
                                EXPECT_TRUE(record->x_data.empty());
                                expect_same_points(device.at(0), host.at(0));
                            });
        }
        EXPECT_TRUE(provider_called(p, "export_buffer #2"));
    }
}

TEST_F(ChartDeviceTest, ScatterFallsBackToTheHost) {
    const Doubles x{0, 1, 2};
    ThreadFakeProvider p;
    export_lavapipe(p);
    const Value dx(device_array(p, 1, x, {3, 1}, false));
    LogCapture log;
    // Double-precision device sizes: refused on the device, drawn on the host.
    ASSERT_TRUE(call("scatter", {dx, dx, Value(device_array(p, 2, {10, 20, 30}, {3, 1}, true))}));
    EXPECT_TRUE(log.has("scatter GPU path unavailable: scatter: GPU marker sizes must be single-precision"));
    EXPECT_EQ(records_of<ScatterPlot>().at(0).x_data, x);
    ASSERT_TRUE(call("scatter", {dx, Value(device_array(p, 3, x, {3, 1}, true))}));
    EXPECT_TRUE(log.has("scatter: X and Y gpuArrays must have matching precision"));
    EXPECT_FALSE(records_of<ScatterPlot>().at(0).gpu_vertices);
    // A dashed line style needs the host: no device attempt at all.
    const std::size_t exports = std::count(p.calls.begin(), p.calls.end(), "export_buffer #1");
    ASSERT_TRUE(call("scatter", {dx, dx, chars("--")}));
    EXPECT_EQ(std::count(p.calls.begin(), p.calls.end(), "export_buffer #1"), static_cast<long>(exports));
}

TEST(ScatterLod, StrideKeepsAtMostAQuarterMillionPoints) {
    struct Case {
        std::uint64_t n;
        std::uint32_t stride;
    };
    for (const Case& c :
         {Case{1, 1}, Case{250000, 1}, Case{250001, 2}, Case{300000, 2}, Case{1000000, 4}, Case{1000001, 5}})
        EXPECT_EQ(builtins::plotting::scatter_lod_stride(c.n), c.stride) << c.n;
}

TEST_F(ChartDeviceTest, ScatterplotHandsTheDevicePartsToScatter) {
    const Doubles samples{1, -2, 0.5, 3};
    ThreadFakeProvider p;
    export_lavapipe(p);
    const Value x(device_array(p, 1, samples, {4, 1}, false));
    // The provider makes the parts under the next buffer numbers; their exports are ready for them.
    (void)device_array(p, 1000, samples, {4, 1}, false);
    (void)device_array(p, 1001, Doubles(4, 0.0), {4, 1}, false);
    ASSERT_TRUE(call("scatterplot", {x}));
    EXPECT_TRUE(provider_called(p, "unary_real #1"));
    EXPECT_TRUE(provider_called(p, "unary_imag #1"));
    EXPECT_TRUE(provider_called(p, "export_buffer #1000"));
    EXPECT_TRUE(provider_called(p, "free #1000"));
    const auto record = records_of<ScatterPlot>().at(0);
    ASSERT_TRUE(record.gpu_vertices);
    EXPECT_EQ(record.gpu_vertex_count, 24u);
    const auto figure = figure_copy(1);
    const auto& ax = axes_of(figure, 0);
    ASSERT_TRUE(ax.x_limits);
    EXPECT_NEAR(ax.x_limits->second, 3.15, 1e-6);  // 1.05 times the largest part
    // Decimated samples are read on the host.
    ASSERT_TRUE(call("scatterplot", {x, num(2)}));
    EXPECT_EQ(records_of<ScatterPlot>().at(0).x_data, (Doubles{1, 0.5}));
    EXPECT_EQ(std::count(p.calls.begin(), p.calls.end(), "unary_real #1"), 1);
}

// Empty device samples take the device road and fail where scatter refuses them: a failed plot, not an
// invalid argument (the host road, without a provider, refuses them as empty samples).
TEST_F(ChartDeviceTest, ScatterplotOfEmptyDeviceSamplesFailsAsAPlot) {
    ThreadFakeProvider p;
    export_lavapipe(p);
    const Value x(device_array(p, 1, {}, {0, 1}, false));
    (void)device_array(p, 1000, {}, {0, 1}, false);
    (void)device_array(p, 1001, {}, {0, 1}, false);
    const Failure f = failure_of(call("scatterplot", {x}));
    EXPECT_EQ(f.identifier, "Marvex:scatterplot:PlotFailed") << f.message;
    EXPECT_TRUE(f.message.starts_with("scatterplot: plot operation failed: ")) << f.message;
    EXPECT_TRUE(provider_called(p, "unary_real #1"));
}

// The host records of the same figure as the device ones: triangles in the same order, the same boxes.
void expect_same_areas(const std::vector<RenderData>& device, const std::vector<RenderData>& host) {
    ASSERT_EQ(device.size(), host.size());
    for (std::size_t s = 0; s < device.size(); ++s) {
        ASSERT_TRUE(device[s].gpu_vertices) << s;
        expect_same_vertices(drawn_vertices(device[s]), drawn_vertices(host[s]), "area");
        EXPECT_EQ(device[s].bounds, host[s].bounds) << s;
        EXPECT_EQ(device[s].material, host[s].material) << s;
    }
}

TEST_F(ChartDeviceTest, AreaPacksStackedSeriesOnTheDevice) {
    const Doubles x{1, 2, 4, 3}, y{1, -2, 3, 0.5, 2, 2, -1, 1};
    for (bool f64 : {false, true}) {
        ThreadFakeProvider p;
        export_lavapipe(p);
        const Value dx(device_array(p, 1, x, {4, 1}, f64)), dy(device_array(p, 2, y, {4, 2}, f64));
        const Value base = chars("BaseValue");
        // X on the device, and X on the host uploaded in Y's precision.
        for (const Value& xv : {dx, column(x)}) {
            device_and_host("area", {xv, dy, base, num(5)}, {column(x), matrix_of(y, 4, 2), base, num(5)},
                            [&](const auto& figure, const auto& device, const auto& host) {
                                for (const auto& e : figure.plots)
                                    EXPECT_TRUE(e.template as<AreaPlot>()->x_data.empty());
                                expect_same_areas(device, host);
                            });
        }
        EXPECT_TRUE(provider_called(p, "export_buffer #1"));
        EXPECT_TRUE(provider_called(p, "export_buffer #2"));
    }
}

TEST_F(ChartDeviceTest, AreaFallsBackToTheHost) {
    ThreadFakeProvider p;
    export_lavapipe(p);
    LogCapture log;
    // One row: nothing to pack.
    ASSERT_TRUE(call("area", {num(1), Value(device_array(p, 1, {2}, {1, 1}, false))}));
    EXPECT_TRUE(log.has("area: GPU path requires at least two points"));
    EXPECT_EQ(records_of<AreaPlot>().at(0).y_data, (Doubles{2}));
    // X of another precision than Y.
    const Doubles x{0, 1, 2};
    ASSERT_TRUE(
        call("area", {Value(device_array(p, 2, x, {3, 1}, true)), Value(device_array(p, 3, x, {3, 1}, false))}));
    EXPECT_TRUE(log.has("area: internal operation failed: X and Y gpuArrays must have matching precision"));
    EXPECT_EQ(records_of<AreaPlot>().at(0).y_data, x);
    // A Y buffer shorter than the array: the host path's values.
    const Value dy(device_array(p, 4, x, {3, 1}, false));
    p.exported[p.buffer_id(4)].len = 2;
    ASSERT_TRUE(call("area", {column(x), dy}));
    EXPECT_TRUE(log.has("gpuArray shape mismatch"));
    EXPECT_EQ(records_of<AreaPlot>().at(0).y_data, x);
    // X of the wrong length: the host path's error.
    EXPECT_EQ(failure_of(call("area", {column({1, 2}), dy})), failure_of(call("area", {column({1, 2}), column(x)})));
}

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops
