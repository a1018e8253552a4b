// Printed marks, on the GPU export and on the software painter alike: mesh and contour lines as wide as
// their records' line width (a pixel at least).
#include <cmath>
#include <functional>
#include <optional>

#include "marvex/marvex-runtime/builtins/plotting/ops/printed_figure_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace printed_marks_test {

using marvex_plot::export_::AxesLayout;
using marvex_plot::export_::axes_pixel_x;
using marvex_plot::export_::axes_pixel_y;

// How much of `colour` over `background` a pixel shows, 0 to 1; none for a pixel off that blend (the
// frame, tick marks, other marks).
std::optional<double> share_of(const Pixel& px, const Pixel& colour, const Pixel& background) {
    double d[3], dd = 0, t = 0, off = 0;
    for (int k = 0; k < 3; ++k) d[k] = double(colour[k]) - background[k], dd += d[k] * d[k];
    for (int k = 0; k < 3; ++k) t += (double(px[k]) - background[k]) * d[k] / dd;
    for (int k = 0; k < 3; ++k) off = std::max(off, std::fabs(double(px[k]) - background[k] - t * d[k]));
    if (off > 16) return std::nullopt;
    return std::clamp(t, 0.0, 1.0);
}

// A line's width in pixels where it crosses pixel (x, y): the colour's share summed over the 9 pixels
// across it centred there (a row for an upright line, a column for a level one), the mean of three
// places along it a pixel apart.
double width_across(const Printed& p, double x, double y, bool upright, const Pixel& colour, const Pixel& background) {
    const auto cx = static_cast<std::int64_t>(std::floor(x)), cy = static_cast<std::int64_t>(std::floor(y));
    double sum = 0;
    for (int along = -1; along <= 1; ++along)
        for (int across = -4; across <= 4; ++across) {
            const Pixel px = upright ? p.at(cx + across, cy + along) : p.at(cx + along, cy + across);
            sum += share_of(px, colour, background).value_or(0);
        }
    return sum / 3;
}

class PrintedMarks : public PrintLayout {};

// Mesh lines (a 0.5 line width) and contour lines (1) print one pixel wide on both paths, measured
// across each line between the lines that cross it. The mesh lies flat, seen from above, in the
// colormap's low end; contours stand upright (Z = x) or lie level (Z = y) in one given colour.
TEST_P(PrintedMarks, MeshAndContourLinesKeepTheirWidth) {
    struct Line {
        double x, y;  // a point of the line, in data units
        bool upright;
    };
    struct Case {
        const char* name;
        std::function<void()> draw;
        std::vector<Line> lines;
    };
    const std::vector<double> x = steps(0, 1, 6), y = steps(0, 1, 5);
    auto grid = [&](auto height) {  // Z(i, j) at x(i), y(j)
        std::vector<std::vector<double>> z(x.size(), std::vector<double>(y.size()));
        for (std::size_t i = 0; i < x.size(); ++i)
            for (std::size_t j = 0; j < y.size(); ++j) z[i][j] = height(x[i], y[j]);
        return rows_matrix(z);
    };
    auto contour = [&](auto height, const std::vector<double>& levels) {
        const auto drawn = call("contour", {row(x), row(y), grid(height), row(levels), chars("LineColor"),
                                            row({1, 0, 0})});
        ASSERT_TRUE(drawn) << failure_of(drawn).message;
    };
    const std::vector<double> upright_levels{0.6, 1.3, 2.2, 3.1, 3.7, 4.4}, level_levels{0.7, 1.4, 2.3, 3.1};
    std::vector<Line> mesh_lines, upright, level;
    for (double v : {1, 2, 3, 4}) mesh_lines.push_back({v, 1.5, true});
    for (double v : {1, 2, 3}) mesh_lines.push_back({2.5, v, false});
    for (double v : upright_levels) upright.push_back({v, 2.5, true});
    for (double v : level_levels) level.push_back({2.5, v, false});
    const Case cases[] = {
        {"mesh",
         [&] {
             ASSERT_TRUE(call("colormap", {chars("autumn")}));
             ASSERT_TRUE(call("hold", {chars("on")}));
             std::vector<std::vector<double>> flat(y.size(), std::vector<double>(x.size(), 0));
             ASSERT_TRUE(call("mesh", {row(x), row(y), rows_matrix(flat)}));
             ASSERT_TRUE(call("view", {num(2)}));
         },
         mesh_lines},
        {"contour_upright", [&] { contour([](double u, double) { return u; }, upright_levels); }, upright},
        {"contour_level", [&] { contour([](double, double v) { return v; }, level_levels); }, level},
    };
    const Pixel red{255, 0, 0, 255};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        if (&k != cases) {
            ASSERT_TRUE(call("clf", {}));
        }
        ASSERT_NO_FATAL_FAILURE(k.draw());
        ASSERT_TRUE(call("grid", {chars("off")}));
        const Printed p = print(k.name);
        const AxesLayout& a = p.layout.axes.at(0);
        const Pixel background = packed_pixel(p.layout.background);
        for (const Line& line : k.lines) {
            std::array<float, 2> at{axes_pixel_x(a, line.x), axes_pixel_y(a, line.y)};
            if (a.is_3d) at = projected(a, {static_cast<float>(line.x), static_cast<float>(line.y), 0});
            EXPECT_NEAR(width_across(p, at[0], at[1], line.upright, red, background), 1.0, 0.3)
                << "the line through (" << line.x << ", " << line.y << ")";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, PrintedMarks, kBothPaths, export_path_name);

}  // namespace printed_marks_test
}  // namespace marvex_runtime::testing::plot_ops
