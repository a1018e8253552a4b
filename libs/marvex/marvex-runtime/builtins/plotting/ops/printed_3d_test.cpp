// Printed 3-D figures show the data they hold, on the GPU export and on the software painter: the view
// from above as the 2-D axes of the same data, the limits cutting the data, whole cells at the data's
// corners, and the labels of a lone 3-D axes.
#include <cmath>

#include "marvex/marvex-runtime/builtins/plotting/ops/printed_figure_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace {

using marvex_plot::core::ColorMap;
using marvex_plot::core::Vec3;
using marvex_plot::export_::AxesLayout;
namespace plots = marvex_plot::plots;

// Where along the colormap's ramp a measured colour lies (the nearest of 257 samples).
double ramp_position(const std::vector<double>& rgb, const ColorMap& map) {
    double best = 0, best_d = INFINITY;
    for (int k = 0; k <= 256; ++k) {
        const auto c = map.map_value(k / 256.0f);
        double d = 0;
        for (int i = 0; i < 3; ++i) d += std::pow(rgb.at(i) - c[i] * 255.0, 2);
        if (d < best_d) best_d = d, best = k / 256.0;
    }
    return best;
}

class Printed3d : public PrintedData {};

// Seen from above (view(2)), x runs to the right and y upwards: a surface rising along x is dark on
// the left of the box and light on its right, one rising along y dark at the bottom and light at the
// top.
TEST_P(Printed3d, ViewFromAboveRunsXRightAndYUp) {
    std::vector<std::vector<double>> along_x(4, std::vector<double>(5)), along_y = along_x;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 5; ++j) along_x[i][j] = j, along_y[i][j] = i;  // Z(i, j) at x = j + 1, y = i + 1
    ASSERT_TRUE(call("figure", {num(1)}));
    for (const auto* z : {&along_x, &along_y}) {
        ASSERT_TRUE(call("clf", {}));
        ASSERT_TRUE(call("surf", {rows_matrix(*z)}));
        ASSERT_TRUE(call("view", {num(2)}));
        const bool x_ramp = z == &along_x;
        const std::string png = print(x_ramp ? "rising_along_x" : "rising_along_y");
        const AxesLayout a = print_layout().axes[0];
        // The data's own corners: x to the right, y upwards.
        const auto o = projected(a, {1, 1, 0}), ex = projected(a, {5, 1, 0}), ey = projected(a, {1, 4, 0});
        EXPECT_GT(ex[0] - o[0], 100);
        EXPECT_NEAR(ex[1], o[1], 1);
        EXPECT_LT(ey[1] - o[1], -100);
        EXPECT_NEAR(ey[0], o[0], 1);
        // The pixels: the low and high ends of the ramp on the sides the view puts them.
        const double cx = (o[0] + ex[0]) / 2, cy = (o[1] + ey[1]) / 2;
        const double dx = (ex[0] - o[0]) / 3, dy = (ey[1] - o[1]) / 3;
        const Measures m = x_ramp ? probe_png({"at", png, pixel_arg(cx - dx, cy), pixel_arg(cx + dx, cy)})
                                  : probe_png({"at", png, pixel_arg(cx, cy - dy), pixel_arg(cx, cy + dy)});
        const ColorMap map = first_record<plots::SurfacePlot>().colormap;
        EXPECT_LT(ramp_position(m.at("at_0"), map), 0.4) << (x_ramp ? "left" : "bottom");
        EXPECT_GT(ramp_position(m.at("at_1"), map), 0.6) << (x_ramp ? "right" : "top");
    }
}

// xlim and zlim cut a surface: none of it is drawn beyond the box of its limits.
TEST_P(Printed3d, LimitsClipTheData) {
    ASSERT_TRUE(call("surf", {value_of(call("peaks", {num(30)}))}));  // z from about -6.5 to 8
    ASSERT_TRUE(call("clim", {row({100, 101})}));                      // every value in the lowest colour
    ASSERT_TRUE(call("xlim", {row({5, 20})}));
    ASSERT_TRUE(call("zlim", {row({-2, 2})}));
    const std::string png = print("limits");
    const AxesLayout a = print_layout().axes[0];
    const auto s = first_record<plots::SurfacePlot>();
    const std::string colour = rgb_arg(s.value_color(0, {100, 101}));
    std::vector<std::string> corners;
    for (int k = 0; k < 8; ++k) {
        const auto p = projected(a, {k & 1 ? a.x_range.second : a.x_range.first, k & 2 ? a.y_range.second : a.y_range.first,
                                     k & 4 ? a.z_range.second : a.z_range.first});
        corners.push_back(pixel_arg(p[0], p[1]));
    }
    auto count = [&](const char* where) {
        std::vector<std::string> args{"count", png, colour, "24", "3", where};
        args.insert(args.end(), corners.begin(), corners.end());
        return first_of(probe_png(args), "count");
    };
    EXPECT_GT(count("inside"), 2000);  // the surface is there
    EXPECT_EQ(count("outside"), 0);    // and none of it beyond the limits
}

// A corner of the data that stands out from its cell's other three (the minimum at a grid corner)
// leaves no notch: the corner cell covers the outline of its four corners.
TEST_P(Printed3d, CornerCellsAreWhole) {
    ASSERT_TRUE(call("figure", {num(1)}));
    for (int corner = 0; corner < 4; ++corner) {
        std::vector<std::vector<double>> z{{3, 3, 3, 3}, {3, 4, 4, 3}, {3, 4, 4, 3}, {3, 3, 3, 3}};
        const int i = corner / 2 * 3, j = corner % 2 * 3;
        z[i][j] = 0;
        ASSERT_TRUE(call("clf", {}));
        ASSERT_TRUE(call("surf", {rows_matrix(z)}));
        const std::string png = print("corner_" + std::to_string(corner));
        const AxesLayout a = print_layout().axes[0];
        // The cell of that corner: Z(i, j) stands at x = j + 1, y = i + 1.
        const float x0 = j == 0 ? 1 : 3, y0 = i == 0 ? 1 : 3;
        std::vector<std::string> args{"count", png, packed_arg(print_layout().background),
                                      "24", "2", "inside"};
        for (int k = 0; k < 4; ++k) {
            const float x = x0 + (k & 1), y = y0 + (k >> 1);
            const auto p = projected(a, {x, y, static_cast<float>(z[static_cast<int>(y) - 1][static_cast<int>(x) - 1])});
            args.push_back(pixel_arg(p[0], p[1]));
        }
        const Measures m = probe_png(args);
        // The corner's two triangles fold along its diagonal, so their outline may miss a sliver of the
        // hull; a notch (a cell cut along the other diagonal) leaves a quarter of it bare.
        EXPECT_GT(first_of(m, "pixels"), 1000) << "corner " << corner;
        EXPECT_LT(first_of(m, "count"), first_of(m, "pixels") / 20) << "background inside the cell at corner " << corner;
    }
}

// A lone 3-D axes shows its labels without legend, until legend turns them off; a 2-D one needs legend.
TEST_P(Printed3d, LoneAxesShowItsLegendUnasked) {
    ASSERT_TRUE(call("plot3", {row({0, 1, 2}), row({0, 1, 0}), row({0, 1, 2})}));
    auto legend_ink = [&](const std::string& png) {
        const auto r = print_layout().axes[0].legend_rect;  // a copy: the layout is a temporary
        return first_of(probe_png({"count", png, "220,228,239", "0", "0", "inside", pixel_arg(r.x, r.y),
                                   pixel_arg(r.x + r.width, r.y), pixel_arg(r.x, r.y + r.height),
                                   pixel_arg(r.x + r.width, r.y + r.height)}),
                        "count");
    };
    std::string png = print("lone_3d");
    EXPECT_FALSE(print_layout().axes[0].legend.empty());
    EXPECT_GT(legend_ink(png), 20);
    ASSERT_TRUE(call("legend", {chars("off")}));
    print("legend_off");
    EXPECT_TRUE(print_layout().axes[0].legend.empty());

    ASSERT_TRUE(call("clf", {}));
    ASSERT_TRUE(call("plot", {row({0, 1, 2}), row({0, 1, 0})}));
    EXPECT_TRUE(print_layout().axes[0].legend.empty());
    ASSERT_TRUE(call("subplot", {num(1), num(2), num(1)}));
    ASSERT_TRUE(call("plot3", {row({0, 1, 2}), row({0, 1, 0}), row({0, 1, 2})}));
    print("grid_3d");
    EXPECT_TRUE(print_layout().axes[0].legend.empty());  // not a lone axes
}

INSTANTIATE_TEST_SUITE_P(Paths, Printed3d, kBothPaths, export_path_name);

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops
