// Printed scatters, on the GPU export and on the software painter: a point's colour is the axes'
// colormap at its value's place within the axes' colour limits, as the colour bar beside it reads, for
// scatter and scatter3; filled circles are ringed in their edge colour as wide as their LineWidth.
#include <cmath>
#include <tuple>

#include "marvex/marvex-runtime/builtins/plotting/ops/printed_figure_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace printed_scatter_colours_test {

using marvex_plot::core::ColorMap;
using marvex_plot::export_::AxesLayout;

class PrintedScatterColours : public PrintLayout {};

// Five large markers of the values 0, 20, 50, 80 and 100, in the order the colour settings and the
// scatter come: each marker's centre shows the colormap at (value - lo) / (hi - lo), clamped, over the
// limits the colour bar reads, and the bar's strip shows that colour at the value's height.
TEST_P(PrintedScatterColours, PointsFollowTheAxesColourSettings) {
    struct Case {
        const char* name;
        bool three_d;
        const char* colormap;
        bool limits;           // caxis([20 80]); else the values' own range
        bool settings_first;   // colormap (and caxis) before the scatter, with hold on
    };
    const Case cases[] = {
        {"scatter_hot_caxis", false, "hot", true, false},
        {"scatter_jet_first", false, "jet", false, true},
        {"scatter3_hot_caxis", true, "hot", true, false},
        {"scatter3_cool_first", true, "cool", true, true},
    };
    const std::vector<double> x{1, 2, 3, 4, 5}, y{1, 3, 1, 3, 1}, z{0, 0, 0, 0, 0}, c{0, 20, 50, 80, 100};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        if (&k != cases) {
            ASSERT_TRUE(call("clf", {}));
        }
        const auto limits = k.limits ? std::optional(std::pair{20.0, 80.0}) : std::nullopt;
        draw_with_colour_settings(k.colormap, limits, k.settings_first, [&] {
            if (k.three_d) {
                ASSERT_TRUE(call("scatter3", {row(x), row(y), row(z), num(900), row(c), chars("filled")}));
                ASSERT_TRUE(call("view", {num(2)}));
            } else {
                ASSERT_TRUE(call("scatter", {row(x), row(y), num(900), row(c), chars("filled")}));
            }
        });
        ASSERT_TRUE(call("colorbar", {}));
        ASSERT_TRUE(call("xlim", {row({0, 6})}));  // the markers whole inside the box
        ASSERT_TRUE(call("ylim", {row({0, 4})}));
        const Printed p = print(k.name);
        const AxesLayout& a = p.layout.axes.at(0);
        ASSERT_TRUE(a.colorbar);
        const double lo = k.limits ? 20 : 0, hi = k.limits ? 80 : 100;
        EXPECT_EQ(a.colorbar->lo, lo);
        EXPECT_EQ(a.colorbar->hi, hi);
        const ColorMap& map = a.colorbar->map;
        for (std::size_t i = 0; i < c.size(); ++i) {
            const double t = std::clamp((c[i] - lo) / (hi - lo), 0.0, 1.0);
            const Pixel expected = colormap_pixel(map, t);
            std::array<float, 2> at{marvex_plot::export_::axes_pixel_x(a, x[i]),
                                    marvex_plot::export_::axes_pixel_y(a, y[i])};
            if (k.three_d) at = projected(a, {static_cast<float>(x[i]), static_cast<float>(y[i]), 0});
            const Pixel centre = p.at(static_cast<std::int64_t>(at[0]), static_cast<std::int64_t>(at[1]));
            EXPECT_TRUE(near_colour(centre, expected, 6))
                << "value " << c[i] << ": " << colour_text(centre) << " against " << colour_text(expected);
            expect_bar_shows(p, *a.colorbar, t);  // the bar at the same place along its strip
        }
    }
}

// Filled markers 40 pixels across with a blue edge 4 pixels wide: a circle shows its face inside and the
// edge colour on its outer ring, for a face of one colour and for faces of colour values; a square has
// no ring and its face reaches into its corners.
TEST_P(PrintedScatterColours, FilledCirclesWearTheirEdge) {
    struct Case {
        const char* name;
        bool values;       // faces from colour values (the colormap's ends); else one red face
        const char* mark;  // marker shape
    };
    const Case cases[] = {{"edge_red", false, "o"}, {"edge_values", true, "o"}, {"edge_square", false, "s"}};
    const std::vector<double> x{1, 2}, y{1, 1};
    const Pixel blue{0, 0, 255, 255}, red{255, 0, 0, 255};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        if (&k != cases) {
            ASSERT_TRUE(call("clf", {}));
        }
        const Value colour = k.values ? row({0, 1}) : row({1, 0, 0});
        const auto drawn = call("scatter", {row(x), row(y), num(900), colour, chars("filled"), chars(k.mark),
                                            chars("MarkerEdgeColor"), row({0, 0, 1}), chars("LineWidth"), num(4)});
        ASSERT_TRUE(drawn) << failure_of(drawn).message;
        ASSERT_TRUE(call("xlim", {row({0, 3})}));
        ASSERT_TRUE(call("ylim", {row({0, 2})}));
        const Printed p = print(k.name);
        const AxesLayout& a = p.layout.axes.at(0);
        const auto figure = figure_copy(1);
        const ColorMap& map = axes_of(figure, 0).colormap;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const Pixel face = k.values ? colormap_pixel(map, static_cast<double>(i)) : red;
            const auto cx = static_cast<std::int64_t>(marvex_plot::export_::axes_pixel_x(a, x[i]));
            const auto cy = static_cast<std::int64_t>(marvex_plot::export_::axes_pixel_y(a, y[i]));
            // Radius 20: the face to 16 pixels out, the ring from there to the rim; a square's corner.
            const bool circle = k.mark[0] == 'o';
            std::vector<std::tuple<int, int, Pixel>> probes{{0, 0, face},
                                                            {12, 0, face},
                                                            {0, -12, face},
                                                            {18, 0, circle ? blue : face},
                                                            {0, 18, circle ? blue : face},
                                                            {-13, -13, circle ? blue : face}};
            if (!circle) probes.emplace_back(-18, 18, face);
            for (const auto& [dx, dy, expected] : probes) {
                const Pixel seen = p.at(cx + dx, cy + dy);
                EXPECT_TRUE(near_colour(seen, expected, 8))
                    << "marker " << i << " at (" << dx << ", " << dy << "): " << colour_text(seen) << " against "
                    << colour_text(expected);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, PrintedScatterColours, kBothPaths, export_path_name);

}  // namespace printed_scatter_colours_test
}  // namespace marvex_runtime::testing::plot_ops
