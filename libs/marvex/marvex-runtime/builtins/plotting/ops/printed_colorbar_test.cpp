// Printed colour bars are labelled with the range their axes map, on the GPU export and on the software
// painter.
#include <cmath>

#include "marvex/marvex-runtime/builtins/plotting/ops/printed_figure_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace {

using marvex_plot::core::Rgba;
namespace plots = marvex_plot::plots;

class PrintedColourBars : public PrintedData {};

// A colour bar is labelled with the values its axes map: the colour data of coloured markers, the
// levels of contours; its strip shows the axes' colormap.
TEST_P(PrintedColourBars, ReadTheRangeTheirAxesMap) {
    std::vector<double> x, y, c;
    for (int i = 0; i < 40; ++i) {
        x.push_back(std::cos(i * 0.7) * i);
        y.push_back(std::sin(i * 1.3) * i);
        c.push_back(10 + 3.0 * i);  // 10 .. 127
    }
    ASSERT_TRUE(call("scatter", {row(x), row(y), num(36), row(c), chars("filled")}));
    ASSERT_TRUE(call("colorbar", {}));
    const std::string scatter_png = print("scatter");
    auto bar = print_layout().axes[0].colorbar;
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->lo, 10);
    EXPECT_EQ(bar->hi, 127);
    ASSERT_FALSE(bar->ticks.values.empty());
    EXPECT_GE(bar->ticks.values.front(), 10);
    EXPECT_LE(bar->ticks.values.back(), 127);
    EXPECT_GE(bar->ticks.values.back(), 100);  // the labels run over the data, not over 0 .. 1
    const auto strip = bar->strip;
    // A quarter up the strip, its colormap a quarter along (away from the ramp's jump at its middle).
    const Measures m = probe_png({"at", scatter_png, pixel_arg(strip.x + strip.width / 2.0, strip.y + strip.height * 0.75)});
    const auto quarter = bar->map.map_value(0.25f);
    EXPECT_LE(colour_distance(m.at("at_0"), Rgba{quarter[0], quarter[1], quarter[2], 1}), 12);

    ASSERT_TRUE(call("clf", {}));
    const Value z = value_of(call("peaks", {num(30)}));
    ASSERT_TRUE(call("contour", {z, num(10)}));
    ASSERT_TRUE(call("colorbar", {}));
    print("contour");
    const auto levels = first_record<plots::ContourPlot>().color_range;
    ASSERT_TRUE(levels);
    const auto& zs = z.get_if<Tensor>()->data;
    EXPECT_FLOAT_EQ(levels->first, *std::min_element(zs.begin(), zs.end()));
    EXPECT_FLOAT_EQ(levels->second, *std::max_element(zs.begin(), zs.end()));
    bar = print_layout().axes[0].colorbar;
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->lo, levels->first);
    EXPECT_EQ(bar->hi, levels->second);
    EXPECT_LT(bar->ticks.values.front(), 0);  // peaks runs from about -6.5 to 8
}

INSTANTIATE_TEST_SUITE_P(Paths, PrintedColourBars, kBothPaths, export_path_name);

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops
