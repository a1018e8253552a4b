// Printed strokes are as wide in pixels as their line width whatever the units of the axes, on the
// GPU export and on the software painter.
#include <cmath>

#include "marvex/marvex-runtime/builtins/plotting/ops/printed_figure_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace {

using marvex_plot::export_::AxesLayout;
namespace plots = marvex_plot::plots;

// The strokes of the figure's first record of kind R, inside its box (the strokes on the box's edges,
// half clipped there, left out).
template <class R>
Measures strokes_of(const std::string& png) {
    return probe_png({"strokes", png, rgb_arg(first_record<R>().color), box_arg(print_layout().axes[0].box, 4)});
}

void expect_widths(const std::vector<double>& widths, std::size_t at_least, double width, const std::string& what) {
    EXPECT_GE(widths.size(), at_least) << what;
    for (double w : widths) EXPECT_NEAR(w, width, 0.6) << what;
}

class PrintedStrokes : public PrintedData {};

// A stroke along either axis is as wide as its line width in pixels, however many data units a pixel
// spans along that axis: the risers of stairs over tiny values, the treads over large ones, stems and
// error bars over a short y range, and a 3-D line whose axes differ in units by a million.
TEST_P(PrintedStrokes, KeepTheirPixelWidthAlongEveryAxis) {
    ASSERT_TRUE(call("stairs", {row(steps(1, 1, 10)), row(steps(0.01, 0.01, 10))}));  // width 2
    Measures m = strokes_of<plots::StairsPlot>(print("stairs_small"));
    expect_widths(m["vertical"], 8, 2, "risers of small values");
    expect_widths(m["horizontal"], 8, 2, "treads of small values");
    ASSERT_TRUE(call("stairs", {row(steps(1, 1, 10)), row(steps(100, 100, 10))}));
    m = strokes_of<plots::StairsPlot>(print("stairs_large"));
    expect_widths(m["vertical"], 8, 2, "risers of large values");
    expect_widths(m["horizontal"], 8, 2, "treads of large values");

    ASSERT_TRUE(call("stem", {row(steps(1, 1, 12)), row(steps(0.15, 0.1, 12))}));
    m = strokes_of<plots::StemPlot>(print("stem"));
    expect_widths(m["vertical"], 10, 2, "stems");  // all but the two on the box's edges

    ASSERT_TRUE(call("errorbar", {row(steps(1, 1, 10)), row(steps(0.1, 0.1, 10)), row(std::vector<double>(10, 0.05))}));
    m = strokes_of<plots::ErrorBarPlot>(print("errorbar"));
    expect_widths(m["vertical"], 8, 2, "error bars");

    // plot3 with x over 0..9, y over 0..0.009 and z over 0..900: about the middle of the line, its ink
    // over its length there is its width (4/3 of the line width for 3-D lines).
    ASSERT_TRUE(call("plot3", {row(steps(0, 1, 10)), row(steps(0, 0.001, 10)), row(steps(0, 100, 10))}));
    const auto line = first_record<plots::Line3Plot>();
    const std::string png = print("plot3");
    const AxesLayout a = print_layout().axes[0];
    const auto p0 = projected(a, {0, 0, 0}), p1 = projected(a, {9, 0.009f, 900});
    const double dx = p1[0] - p0[0], dy = p1[1] - p0[1], length = std::hypot(dx, dy);
    ASSERT_GT(length, 200);
    const double cx = (p0[0] + p1[0]) / 2, cy = (p0[1] + p1[1]) / 2, half = 20;
    const double inside = 2 * half / std::max(std::fabs(dx), std::fabs(dy)) * length;  // the line's length in the box
    const double ink = first_of(probe_png({"ink", png, rgb_arg(line.color),
                                           pixel_arg(cx - half, cy - half) + "," + pixel_arg(cx + half, cy + half)}),
                                "ink");
    EXPECT_NEAR(ink / inside, line.line_width * 4.0 / 3.0, 0.8) << "ink " << ink << " over " << inside << " pixels";
}

// quiver's arrows are as wide as their LineWidth along either axis, whatever the units: shafts pointing
// down over a y range a thousandth of the x range, and shafts pointing right over an x range a hundred
// times the y range (the heads at the far ends, clear of where the probe measures).
TEST_P(PrintedStrokes, ArrowsKeepTheirLineWidth) {
    const std::vector<double> ones(6, 1), zeros(6, 0);
    const Value width[2] = {chars("LineWidth"), num(3)};
    ASSERT_TRUE(call("quiver", {row(steps(1, 1, 6)), row(std::vector<double>(6, 0.01)), row(zeros),
                                row(std::vector<double>(6, -0.008)), width[0], width[1]}));
    Measures m = strokes_of<plots::QuiverPlot>(print("quiver_down"));
    expect_widths(m["vertical"], 4, 3, "arrows along y");  // all but the two on the box's edges

    ASSERT_TRUE(call("quiver", {row(zeros), row(steps(1, 1, 6)), row(std::vector<double>(6, 300)), row(zeros),
                                width[0], width[1]}));
    m = strokes_of<plots::QuiverPlot>(print("quiver_right"));
    expect_widths(m["horizontal"], 4, 3, "arrows along x");
}

INSTANTIATE_TEST_SUITE_P(Paths, PrintedStrokes, kBothPaths, export_path_name);

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops
