// The device paths of hist, quiver and scatter3 on lavapipe through a provider that exports its
// buffers and the shared device: the same results as the host paths, and the fallbacks.
#include <cmath>

#include "marvex/marvex-plot/plots/bar.hpp"
#include "marvex/marvex-plot/plots/quiver.hpp"
#include "marvex/marvex-plot/plots/scatter.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/charts_test_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/device_paths.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/device_plot_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace {

using marvex_plot::core::Bounds3;
using marvex_plot::plots::BarChart;
using marvex_plot::plots::QuiverPlot;
using marvex_plot::plots::Scatter3Plot;
using Doubles = std::vector<double>;
using DevicePathsTest = FreshRegistry;

// Runs the same samples through a device array and a host column, in both precisions and three
// normalizations. With 4 bins over -1 to 8 each bin is 2.25 wide, and the counts are 2, 5, 1 and
// 2.
TEST_F(DevicePathsTest, HistCountsOnTheDeviceAsOnTheHost) {
    const Doubles samples{0.5, 1.5, 1.7, 2.2, 3.9, -1, 8, 2.5, 2.5, 6};
    for (bool f64 : {false, true}) {
        // A new provider for each precision starts with an empty call log, so the export seen
        // below belongs to this pass.
        ThreadFakeProvider p;
        export_lavapipe(p);
        const Value x(device_array(p, 1, samples, {10, 1}, f64));
        for (const char* norm : {"count", "probability", "pdf"}) {
            const auto device = call("hist", {x, num(4), chars("Normalization"), chars(norm)}, 2);
            const auto host = call("hist", {column(samples), num(4), chars("Normalization"), chars(norm)}, 2);
            const Doubles d = numbers_of(device), h = numbers_of(host);
            ASSERT_EQ(d.size(), h.size()) << norm;
            // Bin values may differ by rounding between device and host, while the second output
            // has to match exactly.
            for (std::size_t i = 0; i < d.size(); ++i) EXPECT_NEAR(d[i], h[i], 1e-6) << norm << " bin " << i;
            EXPECT_EQ(numbers_of(device, 1), numbers_of(host, 1));
        }
        // Equal numbers alone would also come from the host fallback; the export of buffer 1, the
        // samples, shows that the device path was entered.
        EXPECT_TRUE(provider_called(p, "export_buffer #1"));
        // Drawn: the chart keeps its device vertices, one quad per bin.
        ASSERT_TRUE(call("hist", {x, num(4)}, 0));
        const auto charts = records_of<BarChart>();
        ASSERT_EQ(charts.size(), 1u);
        ASSERT_TRUE(charts[0].gpu_vertices);
        // Four bins of one quad each, at two triangles or 6 vertices per quad, make 24.
        EXPECT_EQ(charts[0].gpu_vertices->vertex_count, 24u);
        EXPECT_EQ(charts[0].label, "Frequency");
        const auto v = packed_vertices(*charts[0].gpu_vertices);
        // Taking the larger y of two corners avoids relying on which of them is the top of the
        // bar.
        EXPECT_FLOAT_EQ(std::max(v[0].position[1], v[2].position[1]), 2.0f);  // bin 1 of 4: -1 and 0.5
    }
}

TEST_F(DevicePathsTest, HistWeightsFromTheHostOrTheDevice) {
    const Doubles samples{1, 2, 3, 4}, weights{0.5, 1, 2, 4};
    ThreadFakeProvider p;
    export_lavapipe(p);
    const Value x(device_array(p, 1, samples, {4, 1}, false));
    const Value w(device_array(p, 2, weights, {4, 1}, false));
    const auto host = numbers_of(call("hist", {column(samples), num(2), chars("Weights"), column(weights),
                                               chars("Normalization"), chars("probability")}, 2));
    for (const Value& wv : {w, column(weights)}) {
        const auto device = numbers_of(call("hist", {x, num(2), chars("Weights"), wv, chars("Normalization"),
                                                     chars("probability")}, 2));
        ASSERT_EQ(device.size(), host.size());
        for (std::size_t i = 0; i < host.size(); ++i) EXPECT_NEAR(device[i], host[i], 1e-6);
    }
    // Buffer 2 holds the weights, so its export shows that they were read on the device in the
    // first pass of the loop.
    EXPECT_TRUE(provider_called(p, "export_buffer #2"));
}

// The order of the steps matters: the first call has to run before export_lavapipe supplies the
// shared device, and its result then serves as the reference for the refused export at the end.
// Results are compared exactly because the host computes both sides.
TEST_F(DevicePathsTest, HistFallsBackToTheHost) {
    const Doubles samples{0, 0.25, 0.5, 1};
    struct Case {
        const char* what;
        std::vector<Value> options;
        bool device_attempt;
    };
    ThreadFakeProvider p;
    const Value x(device_array(p, 1, samples, {4, 1}, false));
    // No shared device: the context error; then non-uniform widths, then a refused export.
    const auto no_device = numbers_of(call("hist", {x, num(2)}, 2));
    EXPECT_EQ(no_device, numbers_of(call("hist", {column(samples), num(2)}, 2)));
    // Without a shared device the path gives up before it asks the provider for a buffer.
    EXPECT_FALSE(provider_called(p, "export_buffer #1"));
    export_lavapipe(p);
    // A width of 0.3 does not divide the range 0 to 1 evenly, so the bins cannot all be equally
    // wide. Here the buffer is exported before the host takes over, as the check below shows.
    const auto narrow = numbers_of(call("hist", {x, chars("BinWidth"), num(0.3)}, 2));
    EXPECT_EQ(narrow, numbers_of(call("hist", {column(samples), chars("BinWidth"), num(0.3)}, 2)));
    EXPECT_TRUE(provider_called(p, "export_buffer #1"));
    // From here on the provider refuses exports, although the shared device is still there.
    p.declined.insert("export_buffer");
    EXPECT_EQ(numbers_of(call("hist", {x, num(2)}, 2)), no_device);
}

// Both coordinate forms must give the same six arrows. The bounds are a cheap outer box, not the
// exact reach: the arrow with u = -2 starts at x = 2 and ends at 0, yet the box begins at -1, the
// smallest x plus the smallest u.
TEST_F(DevicePathsTest, QuiverPacksArrowsOnTheDevice) {
    // 2 x 3 field on meshgrid vectors, and the same field as full coordinates.
    const Doubles u{1, 0, -2, 0.5, 0, 1}, v{0, 1, 0, 0.5, 0, -1};
    const Doubles xs{1, 2, 3}, ys{1, 2}, xf{1, 1, 2, 2, 3, 3}, yf{1, 2, 1, 2, 1, 2};
    ThreadFakeProvider p;
    export_lavapipe(p);
    const Value uh(device_array(p, 3, u, {2, 3}, true)), vh(device_array(p, 4, v, {2, 3}, true));
    const std::vector<std::vector<Value>> calls = {
        {Value(device_array(p, 1, xs, {1, 3}, true)), Value(device_array(p, 2, ys, {2, 1}, true)), uh, vh},
        {Value(device_array(p, 5, xf, {2, 3}, true)), Value(device_array(p, 6, yf, {2, 3}, true)), uh, vh},
    };
    for (const auto& args : calls) {
        // Clears the axes so that element 0 below is the arrow plot of this call.
        ASSERT_TRUE(call("cla", {}));
        ASSERT_TRUE(call("quiver", args));
        auto device = records_of<QuiverPlot>().at(0);
        ASSERT_TRUE(device.gpu_vertices);
        // Each of the 6 arrows takes 6 vertices, the first two being the ends of its shaft.
        EXPECT_EQ(device.gpu_vertex_count, 36u);
        // The host coordinates stay empty, since the arrows exist only in the device buffer.
        EXPECT_TRUE(device.x_data.empty());
        const auto vertices = packed_vertices(*device.gpu_vertices);
        // The ranges widened by the vectors' extremes: x from 1 + (-2) to 3 + 1, y from 1 + (-1) to 2 + 1.
        EXPECT_EQ(device.bounds(), (Bounds3{{-1, 0, 0}, {4, 3, 0}}));
        // Arrow k starts at its host point and its shaft ends at the tip.
        for (std::size_t k = 0; k < 6; ++k) {
            EXPECT_FLOAT_EQ(vertices[6 * k].position[0], static_cast<float>(xf[k]));
            EXPECT_FLOAT_EQ(vertices[6 * k].position[1], static_cast<float>(yf[k]));
            // The tip is the start plus the unscaled vector: arrow 2 goes from x = 2 with u = -2
            // to x = 0.
            EXPECT_FLOAT_EQ(vertices[6 * k + 1].position[0], static_cast<float>(xf[k] + u[k]));
        }
    }
    // U of single and V of double precision: the host path draws.
    ASSERT_TRUE(call("cla", {}));
    ASSERT_TRUE(call("quiver", {calls[1][0], calls[1][1], Value(device_array(p, 7, u, {2, 3}, false)), vh}));
    EXPECT_FALSE(records_of<QuiverPlot>().at(0).gpu_vertices);
}

// Draws the same four points from device and host arrays and compares bounds, material and
// markers. The device record and its vertices are copied out before the axes are cleared for the
// host plot.
TEST_F(DevicePathsTest, Scatter3PacksMarkersOnTheDevice) {
    const Doubles x{0, 1, 2, 3}, y{1, 0, 1, 0}, z{2, 2, 3, 3};
    for (bool f64 : {false, true}) {
        ThreadFakeProvider p;
        export_lavapipe(p);
        ASSERT_TRUE(call("cla", {}));
        ASSERT_TRUE(call("scatter3", {Value(device_array(p, 1, x, {4, 1}, f64)), Value(device_array(p, 2, y, {4, 1}, f64)),
                                      Value(device_array(p, 3, z, {4, 1}, f64)), num(36), chars("r")}));
        auto device = records_of<Scatter3Plot>().at(0);
        ASSERT_TRUE(device.gpu_vertices);
        ASSERT_TRUE(device.gpu_vertices->indirect);
        // Four markers at 6 vertices each.
        EXPECT_EQ(device.gpu_vertex_count, 24u);
        const auto vertices = packed_vertices(*device.gpu_vertices);
        ASSERT_TRUE(call("cla", {}));
        ASSERT_TRUE(call("scatter3", {column(x), column(y), column(z), num(36), chars("r")}));
        auto host = records_of<Scatter3Plot>().at(0);
        EXPECT_EQ(device.bounds(), host.bounds());
        EXPECT_EQ(device.render_data().material, host.render_data().material);
        const auto& points = host.vertices();
        // Steps one marker at a time and looks its point up by position, so the order in which the
        // device writes the markers does not matter. The points are distinct, so each lookup has a
        // single match.
        for (std::size_t k = 0; k < vertices.size(); k += 6) {
            const auto it = std::find_if(points.begin(), points.end(),
                                         [&](const auto& h) { return h.position == vertices[k].position; });
            ASSERT_NE(it, points.end());
            EXPECT_EQ(vertices[k].color, it->color);
            EXPECT_EQ(vertices[k].normal[2], it->normal[2]);
        }
    }
}

// In both cases the plot must still succeed, and the missing device vertices show that the host
// drew it. One array serves as x, y and z, since only the fallback matters here.
TEST_F(DevicePathsTest, Scatter3FallsBackWhenTheDevicePathCannotRun) {
    const Doubles x{0, 1, 2};
    ThreadFakeProvider p;
    export_lavapipe(p);
    // Double-precision device sizes are refused on the device and accepted on the host.
    const Value sizes(device_array(p, 4, {10, 20, 30}, {3, 1}, true));
    const Value dx(device_array(p, 1, x, {3, 1}, false));
    ASSERT_TRUE(call("scatter3", {dx, dx, dx, sizes}));
    EXPECT_FALSE(records_of<Scatter3Plot>().at(0).gpu_vertices);
    // The host path gathers the coordinates, so all three points are present in the record.
    EXPECT_EQ(records_of<Scatter3Plot>().at(0).points.size(), 3u);
    // Mixed precisions.
    ASSERT_TRUE(call("cla", {}));
    ASSERT_TRUE(call("scatter3", {dx, dx, Value(device_array(p, 5, x, {3, 1}, true))}));
    EXPECT_FALSE(records_of<Scatter3Plot>().at(0).gpu_vertices);
}

// The visible segment ends of a line list (alpha above 0), sorted.
std::vector<std::array<float, 3>> segment_ends(const std::vector<marvex_plot::core::Vertex>& list) {
    // Sorting makes two lists comparable when their segments were written in different orders.
    // Only the end points are compared this way; which two of them form a segment is lost.
    std::vector<std::array<float, 3>> out;
    for (const auto& v : list)
        if (v.color[3] > 0.0f) out.push_back(v.position);
    std::sort(out.begin(), out.end());
    return out;
}

// Sums half the absolute cross product of each triangle's edges in the xy plane. The absolute
// value keeps triangles of opposite winding from cancelling, and vertices left over after the last
// full triangle are ignored.
double triangles_area(const std::vector<marvex_plot::core::Vertex>& list, std::size_t count) {
    double area = 0;
    for (std::size_t t = 0; t + 2 < count; t += 3) {
        const auto &a = list[t].position, &b = list[t + 1].position, &c = list[t + 2].position;
        area += std::fabs((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])) / 2;
    }
    return area;
}

TEST_F(DevicePathsTest, ContoursOnTheDeviceDrawTheHostSegmentsAndBands) {
    // Z of 4 rows (x) by 5 columns (y), x fastest as the device reads it.
    std::vector<double> z(20);
    // i is the inner loop, so z[i + 4 * j] is filled in the column-major order that the host
    // tensor shares.
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 4; ++i) z[i + 4 * j] = std::sin(i * 0.9) + std::cos(j * 0.7) * 2;
    ThreadFakeProvider p;
    export_lavapipe(p);
    // The device array is single precision and the host tensor double, which is why the
    // comparisons below allow a small difference.
    const Value dz(device_array(p, 1, z, {4, 5}, false));
    Value hz = Value(marvex_builtins::make_tensor(z, {4, 5}).value());
    for (const char* name : {"contour", "contour3"}) {
        ASSERT_TRUE(call("cla", {}));
        ASSERT_TRUE(call(name, {dz, num(6)}));
        auto device = records_of<marvex_plot::plots::ContourPlot>().at(0);
        ASSERT_TRUE(device.gpu_vertices) << name;
        ASSERT_TRUE(call("cla", {}));
        ASSERT_TRUE(call(name, {hz, num(6)}));
        auto host = records_of<marvex_plot::plots::ContourPlot>().at(0);
        const auto got = segment_ends(packed_vertices(*device.gpu_vertices));
        const auto want = segment_ends(*host.cached_vertices);
        // The sizes must agree before the loop below indexes both lists with the same k.
        ASSERT_EQ(got.size(), want.size()) << name;
        for (std::size_t k = 0; k < got.size(); ++k)
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[k][c], want[k][c], 1e-5) << name;
        EXPECT_EQ(device.bounds->min[0], host.bounds->min[0]);
    }
    ASSERT_TRUE(call("cla", {}));
    ASSERT_TRUE(call("contourf", {dz, num(5)}));
    auto fills = records_of<marvex_plot::plots::ContourFillPlot>();
    ASSERT_EQ(fills.size(), 1u);
    ASSERT_TRUE(fills[0].gpu_vertices && fills[0].gpu_vertices->indirect);
    ASSERT_TRUE(call("cla", {}));
    ASSERT_TRUE(call("contourf", {hz, num(5)}));
    auto host_fill = records_of<marvex_plot::plots::ContourFillPlot>().at(0);
    const auto& host_list = *host_fill.cached_vertices;
    const auto device_list = packed_vertices(*fills[0].gpu_vertices);
    // Compares total area instead of vertices, because the two paths may cut the same bands into
    // different triangles.
    EXPECT_NEAR(triangles_area(device_list, device_list.size()), triangles_area(host_list, host_list.size()), 1e-4);
    // Four rows and five columns span 3 by 4 units, so bands that cover the grid once add up to
    // 12. A gap would lower the sum and an overlap raise it.
    EXPECT_NEAR(triangles_area(device_list, device_list.size()), 3.0 * 4.0, 1e-4);
}

// The stride is the point count divided by a target and rounded up: at extent 1000 the target is
// 62500, so 2000000 points give exactly 32 and one more gives 33. The same target holds at 1e9,
// where 250000 points give 4. An infinite extent does not count as a huge one: 1000000 points give
// 4 there, not 16.
TEST(Scatter3Lod, StrideKeepsTheTargetCountForTheBoxSize) {
    struct Case {
        std::uint32_t n;
        float extent;
        std::uint32_t stride;
    };
    const Case cases[] = {{100000, 1.7320508f, 1}, {2000000, 1000.0f, 32}, {2000001, 1000.0f, 33},
                          {1000000, std::numeric_limits<float>::infinity(), 4}, {250000, 1e9f, 4}};
    for (const Case& c : cases) EXPECT_EQ(builtins::plotting::scatter3_lod_stride(c.n, c.extent), c.stride) << c.n;
    // The extent is the diagonal of the box, 5 for sides 3 and 4. It never falls below 1 in these
    // cases: a box 0.1 wide gives 1, and so does one with a NaN corner.
    EXPECT_EQ(builtins::plotting::scatter3_bounds_extent(Bounds3{{0, 0, 0}, {0.1f, 0, 0}}), 1.0f);
    EXPECT_EQ(builtins::plotting::scatter3_bounds_extent(Bounds3{{0, 0, 0}, {3, 4, 0}}), 5.0f);
    const float nan = std::nanf("");
    EXPECT_EQ(builtins::plotting::scatter3_bounds_extent(Bounds3{{nan, 0, 0}, {3, 4, 0}}), 1.0f);
}

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops
