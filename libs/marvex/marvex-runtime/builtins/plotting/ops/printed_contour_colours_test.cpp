// Printed contour lines, on the GPU export and on the software painter: a level's line shows the axes'
// colormap at the level's place within the axes' colour limits, as the colour bar beside it reads; a
// line colour given to contour stays.
#include <cmath>

#include "marvex/marvex-runtime/builtins/plotting/ops/printed_figure_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace printed_contour_colours_test {

using marvex_plot::core::ColorMap;
using marvex_plot::export_::AxesLayout;
using marvex_plot::export_::axes_pixel_x;
using marvex_plot::export_::axes_pixel_y;

// Z = x over x = 0 .. 10 and y = 1 .. 5: the line of level L stands upright at x = L.
void upright_contours(const std::vector<double>& levels, std::vector<Value> options) {
    const std::vector<double> x = steps(0, 0.5, 21), y = steps(1, 1, 5);
    std::vector<std::vector<double>> z(x.size(), std::vector<double>(y.size()));  // Z(i, j) at x(i), y(j)
    for (std::size_t i = 0; i < x.size(); ++i) std::fill(z[i].begin(), z[i].end(), x[i]);
    std::vector<Value> args{row(x), row(y), rows_matrix(z), row(levels), chars("LineWidth"), num(3)};
    for (Value& v : options) args.push_back(std::move(v));
    const auto drawn = call("contour", args);
    ASSERT_TRUE(drawn) << failure_of(drawn).message;
}

class PrintedContourColours : public PrintLayout {};

// Levels 1, 2, 6 and 9 (not evenly spaced): each line is the colormap at (level - lo) / (hi - lo) of the
// limits the colour bar reads, not at the level's rank, with the axes' own colormap and limits whether
// they come before the contour or after it; the bar shows that colour at the level's height.
TEST_P(PrintedContourColours, LinesFollowTheAxesColourSettings) {
    struct Case {
        const char* name;
        const char* colormap;  // none: the default
        bool limits;           // caxis([0 10]); else the levels' range
        bool settings_first;   // colormap (and caxis) before the contour, with hold on
    };
    const Case cases[] = {
        {"contour_default", nullptr, false, false},
        {"contour_hot_caxis", "hot", true, false},
        {"contour_cool_first", "cool", false, true},
    };
    const std::vector<double> levels{1, 2, 6, 9};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        if (&k != cases) {
            ASSERT_TRUE(call("clf", {}));
        }
        const auto limits = k.limits ? std::optional(std::pair{0.0, 10.0}) : std::nullopt;
        draw_with_colour_settings(k.colormap, limits, k.settings_first, [&] { upright_contours(levels, {}); });
        ASSERT_TRUE(call("colorbar", {}));
        const Printed p = print(k.name);
        const AxesLayout& a = p.layout.axes.at(0);
        ASSERT_TRUE(a.colorbar);
        const double lo = k.limits ? 0 : 1, hi = k.limits ? 10 : 9;
        EXPECT_EQ(a.colorbar->lo, lo);
        EXPECT_EQ(a.colorbar->hi, hi);
        const ColorMap& map = a.colorbar->map;
        const auto y = static_cast<std::int64_t>(axes_pixel_y(a, 2.5));  // between the y grid lines
        for (double level : levels) {
            const double t = (level - lo) / (hi - lo);
            const Pixel line = p.at(static_cast<std::int64_t>(axes_pixel_x(a, level)), y);
            const Pixel expected = colormap_pixel(map, t);
            EXPECT_TRUE(near_colour(line, expected, 6))
                << "level " << level << ": " << colour_text(line) << " against " << colour_text(expected);
            expect_bar_shows(p, *a.colorbar, t);
        }
    }
}

// A LineColor given to contour: every line in that colour, whatever the axes' colormap.
TEST_P(PrintedContourColours, GivenColourStays) {
    upright_contours({1, 2, 6, 9}, {chars("LineColor"), row({1, 0, 0})});
    ASSERT_TRUE(call("colormap", {chars("cool")}));
    const Printed p = print("contour_red");
    const AxesLayout& a = p.layout.axes.at(0);
    const auto y = static_cast<std::int64_t>(axes_pixel_y(a, 2.5));
    for (double level : {1.0, 2.0, 6.0, 9.0}) {
        const Pixel line = p.at(static_cast<std::int64_t>(axes_pixel_x(a, level)), y);
        EXPECT_TRUE(near_colour(line, Pixel{255, 0, 0, 255}, 6)) << "level " << level << ": " << colour_text(line);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, PrintedContourColours, kBothPaths, export_path_name);

}  // namespace printed_contour_colours_test
}  // namespace marvex_runtime::testing::plot_ops
