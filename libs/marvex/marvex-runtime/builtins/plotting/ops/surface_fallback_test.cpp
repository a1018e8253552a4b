// Device attempts of the surface and image builtins that cannot run: the host path draws what it draws
// from host data, and one warning says why.
#include "common/logging/log.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/charts_test_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/device_plot_test_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/surface_device_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace {

using marvex_plot::plots::SurfacePlot;
using Doubles = std::vector<double>;
using SurfaceFallbackTest = FreshRegistry;

// One failing device call, the host call it must match, and the text of the warning it must log
// after the target.
struct Fallback {
    const char* name;
    std::vector<Value> device_args, host_args;
    std::string warning;
};

TEST_F(SurfaceFallbackTest, DeviceFailuresFallBackToTheHostWithAWarning) {
    // The 18 values of rgb fill a 2 by 3 image with three colour channels.
    const Doubles z = grid_values(3, 4), x{1, 2, 3, 4}, y{1, 2, 3}, rgb = grid_values(2, 9);
    ThreadFakeProvider p;
    export_lavapipe(p);
    const Value z32(device_array(p, 1, z, {3, 4}, false));
    // X is double precision while Y and Z are single, the mismatch the first surf case needs.
    const Value x64(device_array(p, 2, x, {1, 4}, true)), y32(device_array(p, 3, y, {3, 1}, false));
    const Value short_z(device_array(p, 4, z, {3, 4}, false));
    // The array still claims 3 by 4, but its exported buffer now reports 11 elements instead of
    // 12, so only the device path sees the shortfall.
    p.exported[p.buffer_id(4)].len = 11;
    const Value c32(device_array(p, 5, rgb, {2, 3, 3}, false)), short_c(device_array(p, 6, rgb, {2, 3, 3}, false));
    // The same trick for the image: 17 elements reported where 2 x 3 x 3 needs 18.
    p.exported[p.buffer_id(6)].len = 17;
    // A single row leaves the Y axis with one element, too few for a cell.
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
        // The listener writes into warnings by reference, so it must be removed before that vector
        // goes out of scope.
        const int listener = qv::log::add_listener([&](qv::log::Level level, std::string_view t, std::string_view text) {
            if (level == qv::log::Level::warn) warnings.push_back(std::string(t) + " | " + std::string(text));
        });
        const SurfacePlot device = surface_after(f.name, f.device_args);
        // Removed before the host call, so that only messages of the device attempt are counted.
        qv::log::remove_listener(listener);
        // Comparing whole vectors also fails on a second warning or on none, and the prefix checks
        // that the message is logged under the builtin's own name.
        EXPECT_EQ(warnings, std::vector<std::string>{target + f.name + " | " + f.warning}) << f.name;
        SurfacePlot host = surface_after(f.name, f.host_args);
        // No packed vertices may remain from the attempt; the heights, colours and final vertices
        // are then compared exactly, since both calls should take the same host path.
        EXPECT_FALSE(device.gpu_vertices) << f.warning;
        EXPECT_EQ(device.z_data, host.z_data) << f.warning;
        EXPECT_EQ(device.color_grid, host.color_grid) << f.warning;
        // The plot is const, so render_data is called on a copy.
        EXPECT_EQ(SurfacePlot(device).render_data().vertices, host.render_data().vertices) << f.warning;
    }
    // A provider that shares no device: the context error, for image's truecolour path too.
    ThreadFakeProvider bare;
    // export_lavapipe is not called for this provider, so the array is on a device the plotting
    // code cannot share.
    const Value c(device_array(bare, 1, rgb, {2, 3, 3}, false));
    std::vector<std::string> warnings;
    const int listener = qv::log::add_listener([&](qv::log::Level level, std::string_view, std::string_view text) {
        if (level == qv::log::Level::warn) warnings.push_back(std::string(text));
    });
    // This also covers a truecolour image given without axes.
    const SurfacePlot host_drawn = surface_after("image", {c});
    qv::log::remove_listener(listener);
    EXPECT_EQ(warnings, std::vector<std::string>{"image GPU path unavailable: image: plotting context unavailable (GPU "
                                                 "provider did not export a shared device)"});
    // The colour grid shows that the image was still drawn from host data after the warning.
    EXPECT_TRUE(host_drawn.color_grid);
}

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops
