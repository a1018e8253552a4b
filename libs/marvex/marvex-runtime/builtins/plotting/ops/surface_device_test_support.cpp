/*
 * Draws surfaces through the builtins and compares a device-built one with its host-built twin. A
 * test makes its data with grid_values, wraps it for the host or the device, and gets the drawn
 * plot from surface_after, which clears the axes first. The two plots then go to
 * expect_same_render_data, while the provider's recorded calls and downloads show whether the data
 * stayed on the device.
 */
#include "marvex/marvex-runtime/builtins/plotting/ops/surface_device_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "marvex/marvex-runtime/builtins/plotting/ops/charts_test_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/device_plot_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {

using marvex_plot::core::Vertex;
using marvex_plot::plots::SurfacePlot;

std::vector<double> grid_values(std::size_t rows, std::size_t cols) {
    std::vector<double> z(rows * cols);
    // The sine makes the values rise and fall and the small slope keeps the swings from repeating
    // exactly, so swapped rows and columns would show up.
    for (std::size_t k = 0; k < z.size(); ++k) z[k] = std::sin(k * 0.9) * 3 + k * 0.1;
    return z;
}

Value host_array(const std::vector<double>& values, Shape shape) { return Value(marvex_builtins::make_tensor(values, shape).value()); }

// The whole recorded entry must match, as in "export_buffer #1"; a part of it does not count.
bool called(const ThreadFakeProvider& p, std::string_view text) {
    return std::find(p.calls.begin(), p.calls.end(), text) != p.calls.end();
}

void expect_no_gather(const ThreadFakeProvider& p) {
    // The tests give their arguments small ids such as 1 to 9, so a downloaded id below 1000 is an
    // argument's buffer.
    for (std::uint64_t id : p.downloaded) EXPECT_GE(id, 1000u) << "an argument was gathered: #" << id;
}

SurfacePlot surface_after(std::string_view name, std::vector<Value> args) {
    // Without clearing, surfaces of earlier calls could remain and the count of one below would
    // fail.
    EXPECT_TRUE(call("cla", {}));
    const auto r = call(name, std::move(args));
    EXPECT_TRUE(r) << name << ": " << (r ? "" : r.error().message);
    auto surfaces = records_of<SurfacePlot>();
    EXPECT_EQ(surfaces.size(), 1u) << name;
    // EXPECT_EQ does not stop the function, so an empty list needs its own answer instead of an
    // access to element 0.
    return surfaces.empty() ? SurfacePlot{} : surfaces[0];
}

void expect_same_render_data(SurfacePlot device, SurfacePlot host, float color_tolerance, bool compare_uv) {
    // A failed ASSERT leaves this helper but not the test that called it.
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
    // The same cells over the same vertices; the host cuts each cell along the diagonal its heights
    // choose, the device, which holds no heights on the host, always along the same one.
    ASSERT_EQ(d.indices->size(), h.indices->size());
    // Reduces the six indices of a cell's two triangles to its distinct corners. Both 0,1,2,1,3,2
    // and 0,1,3,0,3,2 become 0,1,2,3, so the choice of diagonal drops out.
    auto cell = [](const std::vector<std::uint32_t>& list, std::size_t at) {
        std::vector<std::uint32_t> corners(list.begin() + at, list.begin() + at + 6);
        std::sort(corners.begin(), corners.end());
        corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
        return corners;
    };
    for (std::size_t at = 0; at + 6 <= h.indices->size(); at += 6)
        EXPECT_EQ(cell(*d.indices, at), cell(*h.indices, at)) << "cell " << at / 6;
    const std::vector<Vertex> packed = packed_vertices(*device.gpu_vertices);
    ASSERT_EQ(packed.size(), h.vertices.size());
    for (std::size_t k = 0; k < packed.size(); ++k) {
        const Vertex &g = packed[k], &w = h.vertices[k];
        // Positions and normals must be identical, whereas colours get a tolerance because the
        // device takes them from a table.
        EXPECT_EQ(g.position, w.position) << "vertex " << k;
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(g.color[c], w.color[c], color_tolerance) << "vertex " << k << " colour " << c;
        EXPECT_EQ(g.normal, w.normal);
        if (compare_uv) {
            for (int c = 0; c < 2; ++c) EXPECT_NEAR(g.tex_coords[c], w.tex_coords[c], 1e-6) << "vertex " << k;
        }
    }
}

}  // namespace marvex_runtime::testing::plot_ops
