// Every export path under the Khronos validation layer with synchronisation checks: lavapipe draws
// correct pixels even with a wrong layout or a missing barrier, so only the layer catches them.
#include <gtest/gtest.h>

#include <cmath>

#include "gpu_test_support.hpp"
#include "marvex/marvex-plot/export/image.hpp"
#include "marvex/marvex-plot/gpu/packers.hpp"
#include "marvex/marvex-plot/gpu/surface_packers.hpp"
#include "marvex/marvex-plot/styling/config.hpp"

namespace marvex_plot {
namespace {

// Ends each message with a newline, so a failed check prints them one below the other.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// The error count is kept by the shared instance, not by a figure, so it is checked once at the
// end; the joined messages printed with a failure are what points to the export at fault.
TEST(GpuValidation, ExportsRecordNoValidationErrors) {
    // Validation is settled by the first shared_lavapipe call in the process, so a test that asked
    // for the device without it beforehand would leave this one with no layer to report errors.
    testing::shared_lavapipe(/*validation=*/true);
    const auto context = export_::shared_gpu_context();
    ASSERT_TRUE(context);
    // Later loops pick from this array by index: 0 is the short sine line, 5 the subplots and 6
    // the surface. Reordering it changes what they draw.
    const plots::Figure figures[] = {testing::sine_line_figure(),  testing::sine_line_figure(20000),
                                     testing::scatter_figure(),    testing::bars_area_figure(),
                                     testing::pie_patch_figure(),  testing::subplots_figure(),
                                     testing::surface_figure(),    testing::line3_scatter3_figure()};
    for (const plots::Figure& f : figures) {
        std::string error;
        // A failed export returns no pixels, so comparing against 97 * 61 * 4 = 23668 bytes
        // catches failures as well as short images.
        EXPECT_EQ(testing::gpu_export(f, 97, 61, &error).size(), 97u * 61 * 4) << error;
    }
    // A subplot grid with its grid lines, a 3-D axes with guides, and a renderer drawing twice.
    plots::Figure grid = testing::subplots_figure();
    // subplots_figure turns the grids off; only axes 0 gets its lines back, and axes 1 gains
    // scatter points on top of its square.
    grid.set_axes_grid(0, true);
    grid.add_plot(testing::scatter_figure().plots[0], 1);
    plots::Figure mixed = testing::line3_scatter3_figure();
    mixed.subplot_cols = 2;
    // The second axes has to exist before the sine line is added to it; axes 0 keeps the 3-D
    // plots, so one image holds both kinds.
    mixed.ensure_axes(2);
    mixed.add_plot(testing::sine_line_figure().plots[0], 1);
    for (const plots::Figure* f : {&grid, &mixed}) {
        auto renderer = export_::render_figure_native_surface(120, 80);
        ASSERT_TRUE(renderer) << renderer.error();
        // The second pass uses the same renderer and starts from whatever state the first left its
        // resources in, which a single draw would not cover.
        for (int pass = 0; pass < 2; ++pass) {
            auto pixels = renderer->render_to_rgba(*f, std::nullopt, std::nullopt);
            EXPECT_TRUE(pixels) << pixels.error();
        }
    }
    // The export's own path: every axes' layer drawn into its plot box (an image as a texture among
    // them), composed with the decorations on the host.
    plots::Figure image;
    // The grid has one row for each x and one column for each y: three rows of two, so the value
    // at x = 3, y = 1 is 4.
    image.add_plot(plots::SurfacePlot::create({1, 2, 3}, {1, 2}, {{0, 1}, {2, 3}, {4, 5}}).value().with_image_mode(), 0);
    // The cast gives the list one element type: `image` is not const, while the array's elements
    // are.
    for (const plots::Figure* f : {&figures[0], &figures[5], &figures[6], static_cast<const plots::Figure*>(&image)}) {
        auto png = export_::render_figure_png_bytes_interactive_and_theme_and_textmark(*f, 97, 61,
                                                                                       styling::ThemeConfig{}, std::nullopt);
        EXPECT_TRUE(png) << png.error();
    }
    // Exports large enough that their attachments and buffers are kept and bound again by the next one.
    for (const plots::Figure* f : {&figures[0], &figures[6], &figures[0], static_cast<const plots::Figure*>(&image)}) {
        auto png = export_::render_figure_png_bytes_interactive_and_theme_and_textmark(*f, 400, 300,
                                                                                       styling::ThemeConfig{}, std::nullopt);
        EXPECT_TRUE(png) << png.error();
    }
    EXPECT_EQ(context->instance.validation_error_count(), 0u) << joined(context->instance.validation_messages());
}

// Every packer in both precisions, then a figure drawn from packed lines, 3-D lines and error bars.
TEST(GpuValidation, PackersRecordNoValidationErrors) {
    gpu::Device& device = testing::shared_lavapipe(/*validation=*/true);
    const auto context = export_::shared_gpu_context();
    ASSERT_TRUE(context);
    gpu::Queue queue = context->queue;
    for (bool f64 : {false, true}) {
        // The buffer has to hold the precision that the packers are told of through `f64`, so the
        // float copy is replaced by the doubles when it is set.
        auto axis = [&](std::vector<double> v) {
            gpu::AxisData data = std::vector<float>(v.begin(), v.end());
            if (f64) data = v;
            return *gpu::axis_data_buffer(device, "validation-axis", data, f64);
        };
        // Four points serve all packers of this loop; where a packer needs more inputs, x and y
        // are bound again, as z for the 3-D scatter and as further inputs of the quiver.
        const gpu::Buffer x = axis({1, 2, 3, 4}), y = axis({2, 1, 4, 3});
        const core::Rgba red{1, 0, 0, 1};
        EXPECT_TRUE(gpu::pack_bar_vertices_gpu(device, queue, y, 4, f64, {red, 0.8f}));
        EXPECT_TRUE(gpu::pack_line_markers_gpu(device, queue, x, y, 4, f64, red, 6));
        EXPECT_TRUE(gpu::pack_stem_vertices_gpu(device, queue, x, y, 4, f64, {red, red, 0, 1, 4, 0, true}));
        EXPECT_TRUE(gpu::pack_stairs_vertices_gpu(device, queue, x, y, 4, f64, red));
        EXPECT_TRUE(gpu::pack_scatter2_vertices_gpu(device, queue, x, y, 4, f64, {red, std::vector<float>{1, 2, 3, 4}, {}, 3, 2}));
        EXPECT_TRUE(gpu::pack_scatter3_vertices_gpu(device, queue, x, y, x, 4, f64, {red, {}, {}, 3, 1}));
        EXPECT_TRUE(gpu::pack_quiver_vertices_gpu(device, queue, x, y, x, y, f64, {red, 4, 4, 1, 0, 1, 0.1f}));
        auto area = gpu::pack_area_vertices_gpu(device, queue, x, y, f64, {red, 2, 2, 1, 0.5f});
        // Stops the test on failure, because the next line reads the box through this result.
        ASSERT_TRUE(area);
        EXPECT_TRUE(gpu::read_area_boxes(device, queue, {area->box}));
        constexpr std::uint32_t usage = gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc;
        // Room for four bins of four bytes each, and one 32-bit total. `counts` is filled by
        // histogram_counts_gpu and then read by histogram_convert_gpu, so the second step depends
        // on the writes of the first being visible.
        gpu::Buffer counts = device.create_buffer({"counts", 16, usage}), total = device.create_buffer({"total", 4, usage});
        EXPECT_TRUE(gpu::histogram_counts_gpu(device, queue, x, f64, 4, {0, 1, 4}, counts, total,
                                              {gpu::HistogramWeightMode::F32, axis({1, 1, 1, 1}), true}));
        EXPECT_TRUE(gpu::histogram_convert_gpu(device, queue, 4, 0.5f, counts, device.create_buffer({"values", 16, usage})));

        plots::Figure figure;
        plots::LinePlot line;
        line.gpu_inputs = plots::GpuInputs{{core::wrap_gpu_buffer(x), core::wrap_gpu_buffer(y)}, 4, f64};
        // The line has its data in device buffers only, so its box is given by hand: x and y both
        // run from 1 to 4 in those buffers.
        line.gpu_bounds = core::Bounds3{{1, 1, 0}, {4, 4, 0}};
        figure.add_plot(plots::PlotElement(line), 0);
        plots::ErrorBarPlot bars;
        // The y buffer fills three of the four inputs, so the same buffer is bound several times
        // in one draw.
        bars.gpu_inputs = plots::GpuInputs{{core::wrap_gpu_buffer(x), core::wrap_gpu_buffer(y), core::wrap_gpu_buffer(y),
                                            core::wrap_gpu_buffer(y)}, 4, f64};
        bars.gpu_bounds = line.gpu_bounds;
        figure.add_plot(plots::PlotElement(bars), 0);
        std::string error;
        EXPECT_EQ(testing::gpu_export(figure, 97, 61, &error).size(), 97u * 61 * 4) << error;
    }
    // Packing in bands on a device narrowed to 64 KiB a binding: windows at 256-byte offsets, and bands
    // whose windows share bytes at their ends, each in a pass of its own.
    gpu::DeviceAndQueue narrow = testing::narrowed_lavapipe(64 << 10, 256, 4);
    ASSERT_TRUE(narrow.device);
    for (bool f64 : {false, true}) {
        // Fills n values with sin(i * step). They need not be sorted or sensible as coordinates,
        // since only success and validation messages are checked, not the vertices.
        auto axis = [&](std::size_t n, double step) {
            std::vector<double> v(n);
            for (std::size_t i = 0; i < n; ++i) v[i] = std::sin(static_cast<double>(i) * step);
            gpu::AxisData data = std::vector<float>(v.begin(), v.end());
            if (f64) data = v;
            return *gpu::axis_data_buffer(narrow.device, "validation-axis", data, f64);
        };
        // The pixels are 150 * 60 * 4 = 36000 values, 144000 bytes as floats and 288000 as
        // doubles, so they exceed one 65536-byte binding in either precision.
        const gpu::Buffer rows = axis(150, 1), cols = axis(60, 1), pixels = axis(150 * 60 * 4, 0.3);
        EXPECT_TRUE(gpu::pack_image_vertices_gpu(narrow.device, narrow.queue, rows, cols, pixels, {150, 60, 4, 0}, f64));
        // The 200 * 90 = 18000 heights take 72000 bytes as floats, just over one binding, and
        // 144000 as doubles.
        gpu::SurfacePackInput surface{axis(200, 1), axis(90, 1), axis(200 * 90, 0.01), 200, 90, 1, 1, 200, 90};
        surface.z_rows_along_x = true;
        EXPECT_TRUE(gpu::pack_surface_vertices_gpu(narrow.device, narrow.queue, surface, f64));
        // At 4000 or 8000 bytes each, these inputs fit a single binding; only the vertices made
        // from them can outgrow it.
        const gpu::Buffer x = axis(1000, 0.01), y = axis(1000, 0.02);
        const core::Rgba red{1, 0, 0, 1};
        EXPECT_TRUE(gpu::pack_stem_vertices_gpu(narrow.device, narrow.queue, x, y, 1000, f64, {red, red, 0, 1, 4, 1, true}));
        EXPECT_TRUE(gpu::pack_stairs_vertices_gpu(narrow.device, narrow.queue, x, y, 1000, f64, red));
    }
    // Both devices are waited for before the count is read, so that work still running cannot add
    // a message after the check.
    ASSERT_TRUE(narrow.device.poll(true));
    ASSERT_TRUE(device.poll(true));
    EXPECT_EQ(context->instance.validation_error_count(), 0u) << joined(context->instance.validation_messages());
}

}  // namespace
}  // namespace marvex_plot
