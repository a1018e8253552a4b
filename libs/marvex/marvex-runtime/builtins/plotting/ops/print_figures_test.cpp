// print of the figures a learner makes, on the GPU export and on the software painter, measured by
// the figure probe: texts inside the image and apart, grid lines at the tick labels, a wide line's
// width up to the range edge, a legend on 2-D axes, held lines in two colours, bars at their
// categories, and the same decorations at the same places on both paths.
#include <cmath>

#include "marvex/marvex-plot/export/image.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/printed_figure_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace {

using marvex_plot::core::Rgba;

double one(const Measures& m, const std::string& key) { return first_of(m, key); }

std::vector<double> linspace_values(double lo, double hi, int n, double (*f)(double)) {
    std::vector<double> out;
    for (int i = 0; i < n; ++i) out.push_back(f(lo + (hi - lo) * i / (n - 1)));
    return out;
}
double identity(double v) { return v; }

// Every grid line has a tick label centred on it (within 3 pixels); the labels without a grid line
// stand on the frame, where the box edge is drawn over the grid line.
void expect_labels_on_grid(const std::vector<double>& grid, const std::vector<double>& labels, double first,
                           double last, const char* axis) {
    EXPECT_GE(labels.size(), 4u) << axis;
    for (double g : grid)
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](double l) { return std::fabs(l - g) <= 3; }))
            << axis << " grid line at " << g;
    for (double l : labels) {
        const bool on_grid = std::any_of(grid.begin(), grid.end(), [&](double g) { return std::fabs(l - g) <= 3; });
        EXPECT_TRUE(on_grid || std::fabs(l - first) <= 4 || std::fabs(l - last) <= 4) << axis << " label at " << l;
    }
}

class PrintFigures : public PrintedData {};

// plot(x, sin(x)); hold on; plot(x, cos(x)); title('Waves'); xlabel('t'); legend('sin', 'cos').
void waves() {
    const auto x = linspace_values(0, 2 * M_PI, 100, identity);
    ASSERT_TRUE(call("plot", {row(x), row(linspace_values(0, 2 * M_PI, 100, [](double v) { return std::sin(v); }))}));
    ASSERT_TRUE(call("hold", {chars("on")}));
    ASSERT_TRUE(call("plot", {row(x), row(linspace_values(0, 2 * M_PI, 100, [](double v) { return std::cos(v); }))}));
    ASSERT_TRUE(call("title", {chars("Waves")}));
    ASSERT_TRUE(call("xlabel", {chars("t")}));
    ASSERT_TRUE(call("legend", {chars("sin"), chars("cos")}));
}

TEST_P(PrintFigures, HeldLinesWithTitleLabelsAndLegend) {
    waves();
    const Measures m = probe_png({"measure", print("waves"), "colour=89,198,122", "colour=63,165,216"});
    ASSERT_EQ(m.at("box").size(), 4u);
    const double left = m.at("box")[0], right = m.at("box")[1], top = m.at("box")[2], bottom = m.at("box")[3];
    EXPECT_EQ(one(m, "ink_at_border"), 0);  // nothing cut at the image's edges
    EXPECT_EQ(one(m, "overlaps"), 0);       // tick labels, axis labels and title apart
    EXPECT_GE(one(m, "y_axis_label_gap"), 4);
    ASSERT_EQ(m.at("title").size(), 4u);
    EXPECT_LT(m.at("title")[3], top - 4);
    expect_labels_on_grid(m.at("x_grid"), m.at("x_labels"), left, right, "x");
    expect_labels_on_grid(m.at("y_grid"), m.at("y_labels"), top, bottom, "y");
    // The legend on a 2-D axes, and the two held lines in the palette's first two colours.
    EXPECT_GT(one(m, "legend_text"), 30);
    EXPECT_GT(one(m, "count_89_198_122"), 300);
    EXPECT_GT(one(m, "count_63_165_216"), 300);

    // The colours as the records hold them: the held plot continues after the first line; a given
    // colour takes no palette entry.
    const auto f = figure_copy(1);
    ASSERT_EQ(f.plots.size(), 2u);
    EXPECT_EQ(f.plots[0].as<marvex_plot::plots::LinePlot>()->color, (Rgba{0.35f, 0.78f, 0.48f, 1}));
    EXPECT_EQ(f.plots[1].as<marvex_plot::plots::LinePlot>()->color, (Rgba{0.25f, 0.65f, 0.85f, 1}));
    ASSERT_TRUE(call("hold", {chars("off")}));
    ASSERT_TRUE(call("plot", {row({1, 2}), row({1, 2}), chars("r")}));
    ASSERT_TRUE(call("hold", {chars("on")}));
    ASSERT_TRUE(call("plot", {row({1, 2}), row({2, 1})}));
    ASSERT_TRUE(call("plot", {row({1, 2}), row({2, 2})}));
    const auto g = figure_copy(1);
    ASSERT_EQ(g.plots.size(), 3u);
    EXPECT_EQ(g.plots[1].as<marvex_plot::plots::LinePlot>()->color, (Rgba{0.35f, 0.78f, 0.48f, 1}));
    EXPECT_EQ(g.plots[2].as<marvex_plot::plots::LinePlot>()->color, (Rgba{0.25f, 0.65f, 0.85f, 1}));
}

// A line from corner to corner of the ranges keeps its width up to the edge: its stroke is clipped at
// the box, not squashed onto it.
TEST_P(PrintFigures, WideLineKeepsItsWidthAtTheRangeEdge) {
    ASSERT_TRUE(call("plot", {row({0, 1, 2, 3}), row({0, 1, 0, 1}), chars("LineWidth"), num(6)}));
    const Measures m = probe_png({"measure", print("wide"), "line=89,198,122"});
    EXPECT_NEAR(one(m, "stroke_width"), 6, 1);
}

TEST_P(PrintFigures, BarsStandAtTheirCategories) {
    ASSERT_TRUE(call("subplot", {num(1), num(2), num(1)}));
    ASSERT_TRUE(call("bar", {row({3, 1, 4, 1, 5})}));  // no legend was asked for: none covers the bars
    const Measures m = probe_png({"measure", print("bars"), "bar=51,153,229"});
    EXPECT_EQ(one(m, "legend_text"), 0);
    const auto& centres = m.at("bar_centres");
    const auto& labels = m.at("x_labels");
    ASSERT_EQ(centres.size(), 5u);
    ASSERT_EQ(labels.size(), 5u);  // "1" to "5"
    const auto& heights = m.at("bar_heights");
    const double values[] = {3, 1, 4, 1, 5};
    for (int k = 0; k < 5; ++k) {
        EXPECT_NEAR(centres[k], labels[k], 3) << k;
        EXPECT_NEAR(heights[k] / heights[4], values[k] / 5, 0.02) << k;
    }
    EXPECT_EQ(one(m, "overlaps"), 0);
    // The second cell's axes holds nothing: no text of it (all text lies in the left half).
    const auto& items = m.at("items");
    for (std::size_t k = 0; k < items.size(); k += 4) EXPECT_LT(items[k + 1], 400) << k;
}

INSTANTIATE_TEST_SUITE_P(Paths, PrintFigures, kBothPaths, export_path_name);

// The two paths draw one figure with the same decorations at the same places: the text ink and the box
// frames agree pixel for pixel; only the data's anti-aliasing may differ.
class PrintFiguresBothPaths : public FreshRegistry {};

TEST_F(PrintFiguresBothPaths, SameDecorationsAtTheSamePlaces) {
    const auto dir = figure_artefacts("PrintFiguresBothPaths/SameDecorationsAtTheSamePlaces");
    auto print_both = [&](const std::string& name) {
        std::vector<std::string> paths;
        for (bool software : {false, true}) {
            marvex_plot::export_::set_gpu_export_unavailable_for_testing(software);
            paths.push_back((dir / (name + (software ? "_sw.png" : "_gpu.png"))).string());
            EXPECT_TRUE(call("print", {chars(paths.back())}));
        }
        marvex_plot::export_::set_gpu_export_unavailable_for_testing(false);
        return probe_png({"compare", paths[0], paths[1]});
    };
    waves();
    Measures m = print_both("waves");
    EXPECT_GT(one(m, "ink_union"), 500);
    EXPECT_LE(one(m, "ink_differ"), one(m, "ink_union") / 100);
    EXPECT_EQ(one(m, "frame_differ"), 0);

    ASSERT_TRUE(call("clf", {}));
    ASSERT_TRUE(call("surf", {value_of(call("peaks", {num(40)}))}));
    ASSERT_TRUE(call("colormap", {chars("jet")}));  // no pale colours, which would count as text ink
    m = print_both("surf");
    EXPECT_GT(one(m, "ink_union"), 300);  // title, tick labels and axis names of the 3-D axes
    EXPECT_LE(one(m, "ink_differ"), one(m, "ink_union") / 50);
}

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops
