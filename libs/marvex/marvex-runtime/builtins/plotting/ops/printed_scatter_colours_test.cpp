// Printed scatters of colour values, on the GPU export and on the software painter: a point's colour is
// the axes' colormap at its value's place within the axes' colour limits, as the colour bar beside it
// reads, for scatter and scatter3.
#include <cmath>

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
        auto settings = [&] { set_colour_settings(k.colormap, limits); };
        if (k.settings_first) {
            settings();
            ASSERT_TRUE(call("hold", {chars("on")}));
        }
        if (k.three_d) {
            ASSERT_TRUE(call("scatter3", {row(x), row(y), row(z), num(900), row(c), chars("filled")}));
            ASSERT_TRUE(call("view", {num(2)}));
        } else {
            ASSERT_TRUE(call("scatter", {row(x), row(y), num(900), row(c), chars("filled")}));
        }
        if (!k.settings_first) settings();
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

INSTANTIATE_TEST_SUITE_P(Paths, PrintedScatterColours, kBothPaths, export_path_name);

}  // namespace printed_scatter_colours_test
}  // namespace marvex_runtime::testing::plot_ops
