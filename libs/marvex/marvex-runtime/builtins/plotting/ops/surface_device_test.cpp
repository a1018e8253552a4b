// mesh, surf, meshc and surfc with a device Z on lavapipe through a provider that exports its buffers and
// the shared device: Z stays on the device, the sample budget thins large grids, and the surfaces and
// contour lines draw what the host path draws.
#include <cmath>

#include "marvex/marvex-runtime/builtins/plotting/ops/charts_test_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/device_plot_test_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/surface_device_test_support.hpp"
#include "marvex/marvex-plot/plots/contour.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace {

using marvex_plot::core::Vertex;
using marvex_plot::plots::ContourPlot;
using marvex_plot::plots::SurfacePlot;
using Doubles = std::vector<double>;
using SurfaceDeviceTest = FreshRegistry;

TEST_F(SurfaceDeviceTest, MeshAndSurfPackZOnTheDevice) {
    // Z of 3 rows (Y) by 4 columns (X) over uneven axes, with options that reach either path.
    const Doubles z = grid_values(3, 4), x{-2, 0.5, 1, 4}, y{10, 12, 15};
    for (bool f64 : {false, true}) {
        ThreadFakeProvider p;
        export_lavapipe(p);
        const Value dz(device_array(p, 1, z, {3, 4}, f64));
        const Value dx(device_array(p, 2, x, {1, 4}, f64)), dy(device_array(p, 3, y, {3, 1}, f64));
        for (const char* name : {"surf", "mesh"}) {
            const std::vector<Value> tail{chars("FaceAlpha"), num(0.5), chars("Colormap"), chars("jet")};
            auto with = [&](Value a, Value b, Value c) {
                std::vector<Value> args{std::move(a), std::move(b), std::move(c)};
                args.insert(args.end(), tail.begin(), tail.end());
                return args;
            };
            const SurfacePlot host = surface_after(name, with(row(x), column(y), host_array(z, {3, 4})));
            // Host axes, then device axes too.
            expect_same_render_data(surface_after(name, with(row(x), column(y), dz)), host, kTableTolerance, true);
            expect_same_render_data(surface_after(name, with(dx, dy, dz)), host, kTableTolerance, true);
        }
        EXPECT_TRUE(called(p, "export_buffer #1") && called(p, "export_buffer #2") && called(p, "export_buffer #3"));
        expect_no_gather(p);
    }
}

TEST_F(SurfaceDeviceTest, LargeGridsAreThinnedByTheSampleBudget) {
    // 400 x 400 samples over an extent of 3000 x 3000: a budget of 100,000 samples, stride 2.
    const std::size_t n = 400;
    Doubles axis(n), z(n * n);
    for (std::size_t i = 0; i < n; ++i) axis[i] = 3000.0 * i / (n - 1);
    for (std::size_t k = 0; k < z.size(); ++k) z[k] = static_cast<double>(k % 7);
    ThreadFakeProvider p;
    export_lavapipe(p);
    const SurfacePlot s = surface_after("surf", {row(axis), column(axis), Value(device_array(p, 1, z, {n, n}, false))});
    ASSERT_TRUE(s.gpu_vertices);
    EXPECT_EQ(s.gpu_vertex_count, 200u * 200u);
    EXPECT_EQ(s.x_len, 200u);
    const std::vector<Vertex> v = packed_vertices(*s.gpu_vertices);
    // Vertex (a, b) samples X[2a], Y[2b] and Z(2b, 2a).
    EXPECT_EQ(v[1].position, (std::array<float, 3>{0.0f, static_cast<float>(axis[2]), static_cast<float>(z[2])}));
    EXPECT_EQ(v[200 * 3 + 5].position, (std::array<float, 3>{static_cast<float>(axis[6]), static_cast<float>(axis[10]),
                                                               static_cast<float>(z[10 + n * 6])}));
    expect_no_gather(p);
}

// The visible segment ends of a line list (alpha above 0), sorted.
std::vector<std::array<float, 3>> segment_ends(const std::vector<Vertex>& list) {
    std::vector<std::array<float, 3>> out;
    for (const auto& v : list)
        if (v.color[3] > 0.0f) out.push_back(v.position);
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(SurfaceDeviceTest, MeshcAndSurfcDrawTheirContoursOnTheDevice) {
    // Z of 4 rows (Y) by 5 columns (X): contours at the lowest point, on the device as on the host.
    const Doubles z = grid_values(4, 5), x{0, 1, 2.5, 3, 5}, y{-1, 0, 2, 3};
    for (bool f64 : {false, true}) {
        ThreadFakeProvider p;
        export_lavapipe(p);
        const Value dz(device_array(p, 1, z, {4, 5}, f64)), dx(device_array(p, 2, x, {1, 5}, f64));
        const Value dy(device_array(p, 3, y, {4, 1}, f64));
        for (const char* name : {"surfc", "meshc"}) {
            const std::vector<std::vector<Value>> device_calls{{row(x), column(y), dz}, {dx, dy, dz}};
            ASSERT_TRUE(call("cla", {}));
            ASSERT_TRUE(call(name, {row(x), column(y), host_array(z, {4, 5})}));
            const SurfacePlot host_surface = records_of<SurfacePlot>().at(0);
            ContourPlot host = records_of<ContourPlot>().at(0);
            for (const auto& args : device_calls) {
                ASSERT_TRUE(call("cla", {}));
                ASSERT_TRUE(call(name, args));
                expect_same_render_data(records_of<SurfacePlot>().at(0), host_surface, kTableTolerance, true);
                ContourPlot device = records_of<ContourPlot>().at(0);
                ASSERT_TRUE(device.gpu_vertices) << name;
                const auto got = segment_ends(packed_vertices(*device.gpu_vertices));
                const auto want = segment_ends(*host.cached_vertices);
                ASSERT_EQ(got.size(), want.size()) << name;
                for (std::size_t k = 0; k < got.size(); ++k)
                    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[k][c], want[k][c], 1e-5) << name << " end " << k;
                EXPECT_EQ(device.bounds, host.bounds);
                EXPECT_EQ(device.label, host.label);
            }
        }
        expect_no_gather(p);
    }
}

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops
