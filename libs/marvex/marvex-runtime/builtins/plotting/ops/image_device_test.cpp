// image and imagesc with device data on lavapipe: truecolour pixels and indexed values packed on the
// device draw what the host path draws, colour limits of the axes included.
#include "marvex/marvex-runtime/builtins/plotting/ops/charts_test_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/device_plot_test_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/surface_device_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace {

using marvex_plot::plots::SurfacePlot;
using Doubles = std::vector<double>;
using ImageDeviceTest = FreshRegistry;

TEST_F(ImageDeviceTest, TruecolourImagesPackEveryPixelOnTheDevice) {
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

TEST_F(ImageDeviceTest, IndexedImagesAndImagescColourOnTheDevice) {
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

TEST_F(ImageDeviceTest, ImagesPastTheStorageRangePackInBands) {
    // On a device that binds 8 KiB of storage: 40 x 30 pixels are 56 KiB of vertices, so the truecolour
    // image, imagesc and surf of the grid pack in bands of a few rows (tiles of a few columns where a
    // plane of 64-bit values passes the range too), and still draw what the host path draws.
    const std::uint64_t rows = 40, cols = 30;
    ASSERT_GT(rows * cols * sizeof(marvex_plot::core::Vertex), kNarrowStorageRange);
    Doubles c = grid_values(rows * cols, 3);
    for (double& v : c) v = 0.5 + v / 1000.0;
    const Doubles z = grid_values(rows, cols);
    for (bool f64 : {false, true}) {
        ThreadFakeProvider p;
        export_narrowed_lavapipe(p);
        const Value dc(device_array(p, 1, c, {rows, cols, 3}, f64)), dz(device_array(p, 2, z, {rows, cols}, f64));
        expect_same_render_data(surface_after("image", {dc}), surface_after("image", {host_array(c, {rows, cols, 3})}),
                                1e-7f, false);
        // A colormap without steps, which the packers' table follows to its interpolation everywhere;
        // imagesc's extents and surf's axes (X along the columns).
        const Value hz = host_array(z, {rows, cols}), gray = chars("gray");
        expect_same_render_data(surface_after("imagesc", {row({0, 1}), row({10, 40}), dz, chars("Colormap"), gray}),
                                surface_after("imagesc", {row({0, 1}), row({10, 40}), hz, chars("Colormap"), gray}),
                                kTableTolerance, true);
        Doubles x(cols), y(rows);
        for (std::size_t j = 0; j < cols; ++j) x[j] = 0.5 * static_cast<double>(j);
        for (std::size_t i = 0; i < rows; ++i) y[i] = 2.0 * static_cast<double>(i);
        expect_same_render_data(surface_after("surf", {row(x), row(y), dz, chars("Colormap"), gray}),
                                surface_after("surf", {row(x), row(y), hz, chars("Colormap"), gray}), kTableTolerance, true);
        expect_no_gather(p);
    }
}

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops
