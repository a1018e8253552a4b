// Printed marks, on the GPU export and on the software painter alike: mesh and contour lines as wide as
// their records' line width (a pixel at least), and filled scatter markers wholly in their colours.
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

// Colour-coded markers of 8 and 16 pixels over the colormap's range: every pixel of a marker, its rim's
// anti-aliased pixel aside, shows its point's colour, whether the markers are 'filled', faced 'flat' or
// filled by their colour data, in 2-D and 3-D; a 'filled' marker of one given colour shows it whole.
TEST_P(PrintedMarks, FilledMarkersTakeTheirColourWhole) {
    struct Case {
        const char* name;
        double area;  // points squared: 36 is 8 pixels across
        std::vector<const char*> words;  // after the colour data
        bool three_d = false;
        bool one_colour = false;  // red, no colour data
    };
    const Case cases[] = {
        {"filled", 36, {"filled"}},
        {"filled_large", 144, {"filled"}},
        {"colour_data", 36, {}},
        {"face_flat", 36, {"MarkerFaceColor", "flat"}},
        {"scatter3_filled", 36, {"filled"}, true},
        {"one_colour_filled", 36, {"filled"}, false, true},
    };
    const std::vector<double> x{1, 2, 3, 4, 5}, y{1, 3, 1, 3, 1}, c{0, 25, 50, 75, 100};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        if (&k != cases) {
            ASSERT_TRUE(call("clf", {}));
        }
        draw_with_colour_settings("autumn", std::nullopt, false, [&] {
            std::vector<Value> args{row(x), row(y)};
            if (k.three_d) args.push_back(row(std::vector<double>(x.size(), 0)));
            args.push_back(num(k.area));
            args.push_back(k.one_colour ? row({1, 0, 0}) : row(c));
            for (const char* w : k.words) args.push_back(chars(w));
            const auto drawn = call(k.three_d ? "scatter3" : "scatter", args);
            ASSERT_TRUE(drawn) << failure_of(drawn).message;
            if (k.three_d) {
                ASSERT_TRUE(call("view", {num(2)}));
            }
        });
        ASSERT_TRUE(call("xlim", {row({0, 6})}));
        ASSERT_TRUE(call("ylim", {row({0, 4})}));
        const Printed p = print(k.name);
        const AxesLayout& a = p.layout.axes.at(0);
        const auto map = axes_of(figure_copy(1), 0).colormap;
        const double radius = std::sqrt(k.area) * 4.0 / 3.0 / 2.0 - 1.5;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const Pixel expected = k.one_colour ? Pixel{255, 0, 0, 255} : colormap_pixel(map, c[i] / 100);
            std::array<float, 2> at{axes_pixel_x(a, x[i]), axes_pixel_y(a, y[i])};
            if (k.three_d) at = projected(a, {static_cast<float>(x[i]), static_cast<float>(y[i]), 0});
            std::size_t inside = 0, off = 0;
            Pixel seen{};
            for (auto py = static_cast<std::int64_t>(at[1] - radius - 1); py <= at[1] + radius + 1; ++py)
                for (auto px = static_cast<std::int64_t>(at[0] - radius - 1); px <= at[0] + radius + 1; ++px) {
                    if (std::hypot(px + 0.5 - at[0], py + 0.5 - at[1]) > radius) continue;
                    ++inside;
                    if (!near_colour(p.at(px, py), expected, 8)) ++off, seen = p.at(px, py);
                }
            EXPECT_GE(inside, 9u);
            EXPECT_EQ(off, 0u) << "marker " << i << " of " << inside << " pixels, one of them " << colour_text(seen)
                               << " against " << colour_text(expected);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, PrintedMarks, kBothPaths, export_path_name);

}  // namespace printed_marks_test
}  // namespace marvex_runtime::testing::plot_ops
