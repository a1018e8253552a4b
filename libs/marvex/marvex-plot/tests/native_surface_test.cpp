#include <gtest/gtest.h>

#include <cmath>

#include "gpu_test_support.hpp"
#include "marvex/marvex-plot/plots/figure.hpp"

namespace marvex_plot {
namespace {

using testing::Pixel;
using testing::pixel_at;

plots::Figure line_figure() {
    std::vector<double> x(200), y(200);
    for (int i = 0; i < 200; ++i) {
        x[i] = i / 199.0;
        y[i] = std::sin(x[i] * 6.0);
    }
    plots::Figure f;
    plots::LinePlot l = plots::LinePlot::create(x, y).value();
    l.color = {0.8f, 0.1f, 0.1f, 1.0f};
    f.add_plot(l, 0);
    f.background_color = {0.95f, 0.95f, 0.9f, 1.0f};
    return f;
}

TEST(NativeSurface, LineMatchesTheSoftwarePath) {
    testing::shared_lavapipe();
    const plots::Figure f = line_figure();
    std::string error;
    const auto gpu = testing::gpu_export(f, 160, 120, &error);
    ASSERT_EQ(gpu.size(), 160u * 120 * 4) << error;
    const auto cpu = testing::cpu_export(f, 160, 120, f.background_color);
    testing::keep_image("line_gpu", gpu, 160, 120);
    testing::keep_image("line_cpu", cpu, 160, 120);
    const Pixel bg = testing::to_pixel(f.background_color);
    for (auto [x, y] : {std::pair{0u, 0u}, {159u, 0u}, {0u, 119u}, {159u, 119u}}) EXPECT_EQ(pixel_at(gpu, 160, x, y), bg);
    EXPECT_LE(testing::differing_pixels(gpu, cpu, 96), 160u * 120 / 50);
}

}  // namespace
}  // namespace marvex_plot
