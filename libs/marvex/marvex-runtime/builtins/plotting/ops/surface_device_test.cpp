// The device paths of mesh, surf, meshc, surfc, image and imagesc on lavapipe through a provider that
// exports its buffers and the shared device: the data stay on the device, the render data match the
// host path's, and every device failure falls back to the host with a warning.
#include <cmath>

#include "common/logging/log.hpp"
#include "marvex/marvex-plot/plots/contour.hpp"
#include "marvex/marvex-plot/plots/surface.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/charts_test_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/device_plot_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace {

using marvex_plot::core::Vertex;
using marvex_plot::plots::ContourPlot;
using marvex_plot::plots::SurfacePlot;
using Doubles = std::vector<double>;
using SurfaceDeviceTest = FreshRegistry;

// The height grid of the tests: rows x cols values that are neither sorted nor symmetric.
Doubles grid_values(std::size_t rows, std::size_t cols) {
    Doubles z(rows * cols);
    for (std::size_t k = 0; k < z.size(); ++k) z[k] = std::sin(k * 0.9) * 3 + k * 0.1;
    return z;
}

Value host_array(const Doubles& values, Shape shape) { return Value(marvex_builtins::make_tensor(values, shape).value()); }

bool called(const ThreadFakeProvider& p, std::string_view text) {
    return std::find(p.calls.begin(), p.calls.end(), text) != p.calls.end();
}

// Only the provider's one-element reduction results were read back, never an argument.
void expect_no_gather(const ThreadFakeProvider& p) {
    for (std::uint64_t id : p.downloaded) EXPECT_GE(id, 1000u) << "an argument was gathered: #" << id;
}

// The single surface of figure 1 after the call.
SurfacePlot surface_after(std::string_view name, std::vector<Value> args) {
    EXPECT_TRUE(call("cla", {}));
    const auto r = call(name, std::move(args));
    EXPECT_TRUE(r) << name << ": " << (r ? "" : r.error().message);
    auto surfaces = records_of<SurfacePlot>();
    EXPECT_EQ(surfaces.size(), 1u) << name;
    return surfaces.empty() ? SurfacePlot{} : surfaces[0];
}

// A device-built surface draws what the host-built one draws: the same indices, pipeline, settings and
// bounds, and its packed vertices at the host positions with the host colours (to the colour table's
// interpolation, or exactly for truecolour images).
void expect_same_render_data(SurfacePlot device, SurfacePlot host, float color_tolerance, bool compare_uv) {
    ASSERT_TRUE(device.gpu_vertices);
    EXPECT_FALSE(device.z_data);
    ASSERT_FALSE(host.gpu_vertices);
    EXPECT_EQ(device.bounds(), host.bounds());
    EXPECT_EQ(device.wireframe, host.wireframe);
    EXPECT_EQ(device.shading, host.shading);
    EXPECT_EQ(device.colormap, host.colormap);
    EXPECT_EQ(device.image_mode, host.image_mode);
    const auto d = device.render_data(), h = host.render_data();
    EXPECT_EQ(d.pipeline, h.pipeline);
    ASSERT_TRUE(d.indices && h.indices);
    EXPECT_EQ(*d.indices, *h.indices);
    const std::vector<Vertex> packed = packed_vertices(*device.gpu_vertices);
    ASSERT_EQ(packed.size(), h.vertices.size());
    for (std::size_t k = 0; k < packed.size(); ++k) {
        const Vertex &g = packed[k], &w = h.vertices[k];
        EXPECT_EQ(g.position, w.position) << "vertex " << k;
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(g.color[c], w.color[c], color_tolerance) << "vertex " << k << " colour " << c;
        EXPECT_EQ(g.normal, w.normal);
        if (compare_uv)
            for (int c = 0; c < 2; ++c) EXPECT_NEAR(g.tex_coords[c], w.tex_coords[c], 1e-6) << "vertex " << k;
    }
}

constexpr float kTableTolerance = 2e-3f;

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

TEST_F(SurfaceDeviceTest, TruecolourImagesPackEveryPixelOnTheDevice) {
    // 2 rows by 3 columns; channel k of pixel (i, j) is (100 k + 10 i + j) / 1000.
    for (std::uint64_t channels : {3u, 4u}) {
        Doubles c(6 * channels);
        for (std::size_t k = 0; k < c.size(); ++k) c[k] = (100 * (k / 6) + 10 * (k % 2) + (k % 6) / 2) / 1000.0;
        for (bool f64 : {false, true}) {
            ThreadFakeProvider p;
            export_lavapipe(p);
            const Value dc(device_array(p, 1, c, {2, 3, channels}, f64));
            const SurfacePlot host = surface_after("image", {row({5, 9}), row({1, 3}), host_array(c, {2, 3, channels})});
            const SurfacePlot device = surface_after("image", {row({5, 9}), row({1, 3}), dc});
            expect_same_render_data(device, host, 1e-7f, false);
            EXPECT_EQ(device.x_data, host.x_data);
            EXPECT_EQ(device.y_data, host.y_data);
            EXPECT_TRUE(device.flatten_z && device.image_mode);
            EXPECT_TRUE(called(p, "export_buffer #1"));
            expect_no_gather(p);
        }
    }
}

TEST_F(SurfaceDeviceTest, IndexedImagesAndImagescColourOnTheDevice) {
    // C of 3 rows (X) by 4 columns (Y): rows follow X in images.
    const Doubles c = grid_values(3, 4);
    for (bool f64 : {false, true}) {
        ThreadFakeProvider p;
        export_lavapipe(p);
        const Value dc(device_array(p, 1, c, {3, 4}, f64));
        const Value hc = host_array(c, {3, 4});
        expect_same_render_data(surface_after("image", {dc}), surface_after("image", {hc}), kTableTolerance, true);
        expect_same_render_data(surface_after("imagesc", {row({0, 1}), row({10, 40}), dc, chars("Colormap"), chars("hot")}),
                                surface_after("imagesc", {row({0, 1}), row({10, 40}), hc, chars("Colormap"), chars("hot")}),
                                kTableTolerance, true);
        // Colour limits of the axes colour both paths alike (limits that put no value of C at a step of
        // the colormap, where the table's interpolation departs from it).
        ASSERT_TRUE(call("caxis", {row({-1, 1.5})}));
        auto in_limits = [&](const Value& data) {
            const auto r = call("imagesc", {data});
            EXPECT_TRUE(r);
            return records_of<SurfacePlot>().back();
        };
        const SurfacePlot device = in_limits(dc);
        const SurfacePlot host = in_limits(hc);
        EXPECT_EQ(device.color_limits, (std::optional<std::pair<double, double>>{{-1, 1.5}}));
        expect_same_render_data(device, host, kTableTolerance, true);
        expect_no_gather(p);
    }
}

// Each device attempt that cannot run: the host path draws what it draws from host data, and one
// warning tells why.
struct Fallback {
    const char* name;
    std::vector<Value> device_args, host_args;
    std::string warning;
};

TEST_F(SurfaceDeviceTest, DeviceFailuresFallBackToTheHostWithAWarning) {
    const Doubles z = grid_values(3, 4), x{1, 2, 3, 4}, y{1, 2, 3}, rgb = grid_values(2, 9);
    ThreadFakeProvider p;
    export_lavapipe(p);
    const Value z32(device_array(p, 1, z, {3, 4}, false));
    const Value x64(device_array(p, 2, x, {1, 4}, true)), y32(device_array(p, 3, y, {3, 1}, false));
    const Value short_z(device_array(p, 4, z, {3, 4}, false));
    p.exported[4].len = 11;
    const Value c32(device_array(p, 5, rgb, {2, 3, 3}, false)), short_c(device_array(p, 6, rgb, {2, 3, 3}, false));
    p.exported[6].len = 17;
    const Value row_z(device_array(p, 7, {1, 2, 3, 4}, {1, 4}, false));
    const Value hz = host_array(z, {3, 4}), hc = host_array(rgb, {2, 3, 3});
    const std::string target = "marvex_runtime::builtins::plotting::";
    const std::vector<Fallback> cases = {
        {"surf", {x64, y32, z32}, {row(x), column(y), hz}, "surf GPU path unavailable: surf: X axis precision must match Z precision"},
        {"mesh", {short_z}, {hz}, "mesh GPU path unavailable: mesh: Z must contain exactly 12 elements (4\u00d73)"},
        {"surf", {row_z}, {host_array({1, 2, 3, 4}, {1, 4})},
         "surf GPU path unavailable: surf: axis vectors must contain at least two elements"},
        {"surfc", {short_z}, {hz}, "surfc surface GPU path unavailable: surfc: Z must contain exactly 12 elements (4\u00d73)"},
        {"image", {short_c}, {hc}, "image GPU path unavailable: image: truecolor image data length mismatch"},
        {"image", {Value(device_array(p, 9, {1, 2}, {1, 2}, false)), Value(device_array(p, 8, {1, 2, 3}, {1, 3}, true)), c32},
         {row({1, 2}), row({1, 2, 3}), hc},
         "image GPU path unavailable: image: Y axis precision must match Z precision"},
    };
    for (const Fallback& f : cases) {
        std::vector<std::string> warnings;
        const int listener = qv::log::add_listener([&](qv::log::Level level, std::string_view t, std::string_view text) {
            if (level == qv::log::Level::warn) warnings.push_back(std::string(t) + " | " + std::string(text));
        });
        const SurfacePlot device = surface_after(f.name, f.device_args);
        qv::log::remove_listener(listener);
        EXPECT_EQ(warnings, std::vector<std::string>{target + f.name + " | " + f.warning}) << f.name;
        SurfacePlot host = surface_after(f.name, f.host_args);
        EXPECT_FALSE(device.gpu_vertices) << f.warning;
        EXPECT_EQ(device.z_data, host.z_data) << f.warning;
        EXPECT_EQ(device.color_grid, host.color_grid) << f.warning;
        EXPECT_EQ(SurfacePlot(device).render_data().vertices, host.render_data().vertices) << f.warning;
    }
    // A provider that shares no device: the context error, for image's truecolour path too.
    ThreadFakeProvider bare;
    const Value c(device_array(bare, 1, rgb, {2, 3, 3}, false));
    std::vector<std::string> warnings;
    const int listener = qv::log::add_listener([&](qv::log::Level level, std::string_view, std::string_view text) {
        if (level == qv::log::Level::warn) warnings.push_back(std::string(text));
    });
    const SurfacePlot host_drawn = surface_after("image", {c});
    qv::log::remove_listener(listener);
    EXPECT_EQ(warnings, std::vector<std::string>{"image GPU path unavailable: image: plotting context unavailable (GPU "
                                                 "provider did not export a shared device)"});
    EXPECT_TRUE(host_drawn.color_grid);
}

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops
