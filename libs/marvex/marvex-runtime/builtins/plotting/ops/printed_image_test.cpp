// Printed images and pies show their data's colours, on the GPU export and on the software painter: one
// colour per image cell, its value's, and one per pie slice.
#include <cmath>

#include "marvex/marvex-runtime/builtins/plotting/ops/printed_figure_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace {

using marvex_plot::core::Rgba;
using marvex_plot::export_::AxesLayout;
namespace plots = marvex_plot::plots;

class PrintedImages : public PrintedData {};

// Each value of a flat image is a cell of one colour, its value's, about its grid point (the cells on
// the range's ends are cut by it): imagesc, image and heatmap.
TEST_P(PrintedImages, DrawEachValueAsACellOfItsColour) {
    const Value c = rows_matrix({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    const std::vector<std::pair<std::string, std::vector<Value>>> calls = {
        {"imagesc", {c}}, {"image", {c}}, {"heatmap", {rows_matrix({{1, 2, 3}, {4, 5, 6}})}}};
    ASSERT_TRUE(call("figure", {num(1)}));
    for (const auto& [name, args] : calls) {
        ASSERT_TRUE(call("clf", {}));
        ASSERT_TRUE(call(name, std::vector<Value>(args)));
        const std::string png = print(name);
        const AxesLayout a = print_layout().axes[0];
        const auto s = first_record<plots::SurfacePlot>();
        const auto range = s.color_range();
        std::vector<std::string> args_of_probe{"cells", png};
        std::vector<Rgba> expected;
        for (std::size_t u = 0; u < s.x_data.size(); ++u)
            for (std::size_t j = 0; j < s.y_data.size(); ++j) {
                const double x0 = marvex_plot::export_::axes_pixel_x(a, std::max(s.x_data[u] - 0.5, s.x_data.front()));
                const double x1 = marvex_plot::export_::axes_pixel_x(a, std::min(s.x_data[u] + 0.5, s.x_data.back()));
                const double y0 = marvex_plot::export_::axes_pixel_y(a, std::min(s.y_data[j] + 0.5, s.y_data.back()));
                const double y1 = marvex_plot::export_::axes_pixel_y(a, std::max(s.y_data[j] - 0.5, s.y_data.front()));
                // Clear of the cell's edges and of the tick marks inside the box.
                args_of_probe.push_back(pixel_arg(x0 + 7, y0 + 7) + "," + pixel_arg(x1 - 7, y1 - 7));
                expected.push_back(s.vertex_color(u, j, range));
            }
        const Measures m = probe_png(args_of_probe);
        for (std::size_t k = 0; k < expected.size(); ++k) {
            const auto& cell = m.at("cell_" + std::to_string(k));
            EXPECT_LE(cell.at(3), 2) << name << " cell " << k << " is not of one colour";
            EXPECT_LE(colour_distance(cell, expected[k]), 2) << name << " cell " << k;
        }
    }
}

class PrintedPie : public PrintedData {};

// A slice is one colour from the centre to the rim.
TEST_P(PrintedPie, SlicesAreOneColourEach) {
    ASSERT_TRUE(call("pie", {row({1, 2, 3, 4})}));
    const std::string png = print("pie");
    const AxesLayout a = print_layout().axes[0];
    auto pie = first_record<plots::PieChart>();
    const auto slices = plots::slice_labels(pie);
    std::vector<std::string> args{"at", png};
    for (const auto& s : slices)
        for (double r : {0.12, 0.9})
            args.push_back(pixel_arg(marvex_plot::export_::axes_pixel_x(a, r * std::cos(s.mid_angle) + s.offset[0]),
                                     marvex_plot::export_::axes_pixel_y(a, r * std::sin(s.mid_angle) + s.offset[1])));
    const Measures m = probe_png(args);
    ASSERT_EQ(slices.size(), 4u);
    for (std::size_t k = 0; k < slices.size(); ++k) {
        EXPECT_LE(colour_distance(m.at("at_" + std::to_string(2 * k)), slices[k].color), 2) << "centre of slice " << k;
        EXPECT_LE(colour_distance(m.at("at_" + std::to_string(2 * k + 1)), slices[k].color), 2) << "rim of slice " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, PrintedImages, kBothPaths, export_path_name);
INSTANTIATE_TEST_SUITE_P(Paths, PrintedPie, kBothPaths, export_path_name);

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops
