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

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops
