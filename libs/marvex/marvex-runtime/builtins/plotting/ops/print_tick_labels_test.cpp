// Printed category and custom tick labels on both export paths: a histogram's bin labels, the
// categories of bar(x, y), and heatmap's labels and display labels, each at its bar or cell, turned
// upright where they would not stand side by side.
#include "marvex/marvex-runtime/builtins/plotting/ops/contour_test_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/printed_figure_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace print_tick_labels_test {

using marvex_plot::export_::AxesLayout;
using marvex_plot::export_::axes_pixel_x;
using marvex_plot::export_::axes_pixel_y;
using marvex_plot::export_::text_width;

// Ink of each x tick label where the decorations put it: centred below its tick, or upright under it.
void expect_x_labels_printed(const Printed& p, const AxesLayout& a) {
    const std::uint32_t bottom = a.box.y + a.box.height;
    for (std::size_t k = 0; k < a.x_ticks.values.size(); ++k) {
        const auto x = static_cast<std::uint32_t>(axes_pixel_x(a, a.x_ticks.values[k]));
        const std::uint32_t w = text_width(a.x_ticks.labels[k], a.tick_scale);
        const PixelRect r = a.x_ticks.upright ? PixelRect{x - 4, bottom + 4, 9, w + 4}
                                              : PixelRect{x - w / 2 - 1, bottom + 4, w + 2, 12};
        EXPECT_GT(p.ink(r), 3 * a.x_ticks.labels[k].size()) << a.x_ticks.labels[k];
    }
}

void expect_y_labels_printed(const Printed& p, const AxesLayout& a) {
    for (std::size_t k = 0; k < a.y_ticks.values.size(); ++k) {
        const auto y = static_cast<std::uint32_t>(axes_pixel_y(a, a.y_ticks.values[k]));
        EXPECT_GT(p.ink({a.cell.x, y - 5, a.box.x - a.cell.x - 4, 10}), 3 * a.y_ticks.labels[k].size())
            << a.y_ticks.labels[k];
    }
}

class PrintTickLabels : public PrintLayout {};

TEST_P(PrintTickLabels, HistogramBinsAndBarCategories) {
    std::vector<double> data;
    for (int i = 0; i < 200; ++i) data.push_back(std::sin(i * 0.37) * 3 + (i % 7) * 0.2);
    ASSERT_TRUE(call("histogram", {row(data), num(8)}));
    Printed p = print("histogram_bins");
    const auto f = figure_copy(1);
    const auto* bars = f.plots.at(0).as<marvex_plot::plots::BarChart>();
    ASSERT_NE(bars, nullptr);
    const AxesLayout& h = p.layout.axes.at(0);
    // All eight "[a, b)" labels, at the bars 1..8, turned upright: side by side they would overlap.
    EXPECT_EQ(h.x_ticks.labels, bars->labels);
    EXPECT_EQ(h.x_ticks.values, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(h.x_ticks.labels.front().front(), '[');
    EXPECT_TRUE(h.x_ticks.upright);
    expect_x_labels_printed(p, h);
    // The x label lies below the upright labels, inside the image.
    ASSERT_TRUE(h.x_label);
    const std::uint32_t below = h.box.y + h.box.height + 6 + text_width(h.x_ticks.labels.front(), 1);
    EXPECT_GT(p.ink({h.box.x, below, h.box.width, p.height - below}), 40u);

    ASSERT_TRUE(call("clf", {}));
    ASSERT_TRUE(call("bar", {row({10, 20, 30}), row({1, 2, 3})}));
    p = print("bar_categories");
    const AxesLayout& b = p.layout.axes.at(0);
    EXPECT_EQ(b.x_ticks.labels, (std::vector<std::string>{"10", "20", "30"}));
    EXPECT_EQ(b.x_ticks.values, (std::vector<double>{1, 2, 3}));
    EXPECT_FALSE(b.x_ticks.upright);
    expect_x_labels_printed(p, b);
}

TEST_P(PrintTickLabels, HeatmapLabelsAndDisplayLabels) {
    const double h = number_of(call("heatmap", {cell_row({chars("north"), chars("east"), chars("south")}),
                                                string_row({"low", "high"}), grid({1, 4, 2, 5, 3, 6}, 2, 3)}));
    Printed p = print("heatmap_labels");
    const AxesLayout& a = p.layout.axes.at(0);
    EXPECT_EQ(a.x_ticks.labels, (std::vector<std::string>{"north", "east", "south"}));
    EXPECT_EQ(a.x_ticks.values, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(a.y_ticks.labels, (std::vector<std::string>{"low", "high"}));
    EXPECT_EQ(a.y_ticks.values, (std::vector<double>{1, 2}));
    expect_x_labels_printed(p, a);
    expect_y_labels_printed(p, a);

    ASSERT_TRUE(set_of(h, "XDisplayLabels", cell_row({chars("u"), chars("v"), chars("w")})));
    p = print("heatmap_display_labels");
    EXPECT_EQ(p.layout.axes.at(0).x_ticks.labels, (std::vector<std::string>{"u", "v", "w"}));
    expect_x_labels_printed(p, p.layout.axes.at(0));
}

INSTANTIATE_TEST_SUITE_P(Paths, PrintTickLabels, kBothPaths, export_path_name);

}  // namespace print_tick_labels_test
}  // namespace marvex_runtime::testing::plot_ops
