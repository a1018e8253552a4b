// Every export path under the Khronos validation layer with synchronisation checks: lavapipe draws
// correct pixels even with a wrong layout or a missing barrier, so only the layer catches them.
#include <gtest/gtest.h>

#include "gpu_test_support.hpp"

namespace marvex_plot {
namespace {

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

TEST(GpuValidation, ExportsRecordNoValidationErrors) {
    testing::shared_lavapipe(/*validation=*/true);
    const auto context = export_::shared_gpu_context();
    ASSERT_TRUE(context);
    const plots::Figure figures[] = {testing::sine_line_figure(),  testing::sine_line_figure(20000),
                                     testing::scatter_figure(),    testing::bars_area_figure(),
                                     testing::pie_patch_figure(),  testing::subplots_figure(),
                                     testing::surface_figure(),    testing::line3_scatter3_figure()};
    for (const plots::Figure& f : figures) {
        std::string error;
        EXPECT_EQ(testing::gpu_export(f, 97, 61, &error).size(), 97u * 61 * 4) << error;
    }
    // A subplot grid with its grid lines, a 3-D axes with guides, and a renderer drawing twice.
    plots::Figure grid = testing::subplots_figure();
    grid.set_axes_grid(0, true);
    grid.add_plot(testing::scatter_figure().plots[0], 1);
    plots::Figure mixed = testing::line3_scatter3_figure();
    mixed.subplot_cols = 2;
    mixed.ensure_axes(2);
    mixed.add_plot(testing::sine_line_figure().plots[0], 1);
    for (const plots::Figure* f : {&grid, &mixed}) {
        auto renderer = export_::render_figure_native_surface(120, 80);
        ASSERT_TRUE(renderer) << renderer.error();
        for (int pass = 0; pass < 2; ++pass) {
            auto pixels = renderer->render_to_rgba(*f, std::nullopt, std::nullopt);
            EXPECT_TRUE(pixels) << pixels.error();
        }
    }
    EXPECT_EQ(context->instance.validation_error_count(), 0u) << joined(context->instance.validation_messages());
}

}  // namespace
}  // namespace marvex_plot
