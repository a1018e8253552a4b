// Printed marks, on the GPU export and on the software painter alike: mesh and contour lines as wide as
// their records' line width (a pixel at least), filled scatter markers wholly in their colours, and
// error bars whose end bars and caps stay inside the axes' frame on linear and log axes.
#include <cmath>
#include <optional>

#include "marvex/marvex-runtime/builtins/plotting/ops/printed_figure_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace printed_marks_test {

using marvex_plot::export_::AxesLayout;
using marvex_plot::export_::axes_pixel_x;
using marvex_plot::export_::axes_pixel_y;
namespace plots = marvex_plot::plots;

constexpr double kAxes = 1048576;  // the first axes of figure 1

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

// The extent of the pixels of a rectangle that show a quarter of `colour` or more; empty when none do.
struct Extent {
    std::int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;  // inclusive
    bool empty() const { return right < left; }
    std::int64_t width() const { return right - left + 1; }
    std::int64_t height() const { return bottom - top + 1; }
};
Extent colour_extent(const Printed& p, double left, double top, double right, double bottom, const Pixel& colour,
                     const Pixel& background) {
    Extent e;
    for (auto y = static_cast<std::int64_t>(std::floor(top)); y <= bottom; ++y)
        for (auto x = static_cast<std::int64_t>(std::floor(left)); x <= right; ++x) {
            if (share_of(p.at(x, y), colour, background).value_or(0) < 0.25) continue;
            e.left = std::min(e.left, x), e.right = std::max(e.right, x);
            e.top = std::min(e.top, y), e.bottom = std::max(e.bottom, y);
        }
    return e;
}

class PrintedMarks : public PrintLayout {};

// Mesh lines (a 0.5 line width) and contour lines (1) print one pixel wide on both paths, measured
// across each line between the lines that cross it. The mesh lies flat, seen from above, in the
// colormap's low end; contours stand upright (Z = x) or lie level (Z = y) in one given colour.
TEST_P(PrintedMarks, MeshAndContourLinesKeepTheirWidth) {
    enum class Kind { Mesh, Upright, Level };
    struct Case {
        const char* name;
        Kind kind;
        std::vector<double> at;  // the lines: x of the upright ones (the mesh's too), y of the level ones
        std::vector<double> level_at;  // the mesh's level lines
    };
    const Case cases[] = {
        {"mesh", Kind::Mesh, {1, 2, 3, 4}, {1, 2, 3}},
        {"contour_upright", Kind::Upright, {0.6, 1.3, 2.2, 3.1, 3.7, 4.4}, {}},
        {"contour_level", Kind::Level, {0.7, 1.4, 2.3, 3.1}, {}},
    };
    const std::vector<double> x = steps(0, 1, 6), y = steps(0, 1, 5);
    const Pixel red{255, 0, 0, 255};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        if (&k != cases) {
            ASSERT_TRUE(call("clf", {}));
        }
        if (k.kind == Kind::Mesh) {
            ASSERT_TRUE(call("colormap", {chars("autumn")}));
            ASSERT_TRUE(call("hold", {chars("on")}));
            const std::vector<std::vector<double>> flat(y.size(), std::vector<double>(x.size(), 0));
            ASSERT_TRUE(call("mesh", {row(x), row(y), rows_matrix(flat)}));
            ASSERT_TRUE(call("view", {num(2)}));
        } else {
            std::vector<std::vector<double>> z(x.size(), std::vector<double>(y.size()));  // Z(i, j) at x(i), y(j)
            for (std::size_t i = 0; i < x.size(); ++i)
                for (std::size_t j = 0; j < y.size(); ++j) z[i][j] = k.kind == Kind::Upright ? x[i] : y[j];
            const auto drawn =
                call("contour", {row(x), row(y), rows_matrix(z), row(k.at), chars("LineColor"), row({1, 0, 0})});
            ASSERT_TRUE(drawn) << failure_of(drawn).message;
        }
        ASSERT_TRUE(call("grid", {chars("off")}));
        const Printed p = print(k.name);
        const AxesLayout& a = p.layout.axes.at(0);
        const Pixel background = packed_pixel(p.layout.background);
        // Each line measured between the lines crossing it: upright ones at y = 1.5 (2.5 for contours),
        // level ones at x = 2.5.
        auto expect_width = [&](double lx, double ly, bool upright) {
            std::array<float, 2> at{axes_pixel_x(a, lx), axes_pixel_y(a, ly)};
            if (a.is_3d) at = projected(a, {static_cast<float>(lx), static_cast<float>(ly), 0});
            EXPECT_NEAR(width_across(p, at[0], at[1], upright, red, background), 1.0, 0.3)
                << "the line through (" << lx << ", " << ly << ")";
        };
        for (double v : k.at) {
            if (k.kind == Kind::Level) expect_width(2.5, v, false);
            else expect_width(v, k.kind == Kind::Mesh ? 1.5 : 2.5, true);
        }
        for (double v : k.level_at) expect_width(2.5, v, false);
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
        const auto figure = figure_copy(1);
        const auto map = axes_of(figure, 0).colormap;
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

// Five error bars of equal lengths (in decades on a log axis) with 6-pixel caps, the ends of the data at
// the ends of the automatic limits: the first and the last bar print as wide and as tall as the middle
// one, caps and all, and stop a pixel short of the frame, on linear and log axes, for vertical bars and
// for bars in both directions.
TEST_P(PrintedMarks, EndErrorBarsStayInsideTheFrame) {
    struct Case {
        const char* name;
        bool log_x, log_y, both;
    };
    const Case cases[] = {
        {"linear", false, false, false},
        {"both", false, false, true},
        {"log_x", true, false, false},
        {"log_y", false, true, false},
        {"loglog_both", true, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        if (&k != cases) {
            ASSERT_TRUE(call("clf", {}));
        }
        // Points off the tick values; bars 0.3 long either way along y and 0.15 along x, in drawn units (of
        // a decade on a log axis, 0.15 and 0.075 there).
        std::vector<double> x = steps(1.37, 0.81, 5), y{1.23, 3.41, 2.37, 4.13, 5.29};
        if (k.log_x)
            for (double& v : x) v = std::pow(10.0, v);
        if (k.log_y)
            for (double& v : y) v = std::pow(10.0, v / 2);
        const double ey = k.log_y ? 0.15 : 0.3, ex = !k.both ? 0 : k.log_x ? 0.075 : 0.15;
        auto errors = [](const std::vector<double>& v, bool log, double e, bool below) {
            std::vector<double> out;
            for (double p : v) out.push_back(!log ? e : below ? p - p / std::pow(10.0, e) : p * std::pow(10.0, e) - p);
            return row(out);
        };
        std::vector<Value> args{row(x), row(y), errors(y, k.log_y, ey, true), errors(y, k.log_y, ey, false)};
        if (k.both) {
            args.push_back(errors(x, k.log_x, ex, true));
            args.push_back(errors(x, k.log_x, ex, false));
        }
        const auto drawn = call("errorbar", args);
        ASSERT_TRUE(drawn) << failure_of(drawn).message;
        if (k.log_x) {
            ASSERT_TRUE(set_of(kAxes, "XScale", chars("log")));
        }
        if (k.log_y) {
            ASSERT_TRUE(set_of(kAxes, "YScale", chars("log")));
        }
        ASSERT_TRUE(call("grid", {chars("off")}));
        const auto bars = first_record<plots::ErrorBarPlot>();
        const Printed p = print(k.name);
        const AxesLayout& a = p.layout.axes.at(0);
        const Pixel colour = pixel_of(bars.color), background = packed_pixel(p.layout.background);
        // Each bar's pixels around where it stands: the end bars' reach as far as the middle one's, and a
        // pixel short of the frame.
        const double reach = bars.cap_size / 2 + bars.line_width + 4;
        std::vector<Extent> seen;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double cx = k.log_x ? std::log10(x[i]) : x[i], cy = k.log_y ? std::log10(y[i]) : y[i];
            seen.push_back(colour_extent(p, axes_pixel_x(a, cx - ex) - reach, axes_pixel_y(a, cy + ey) - reach,
                                         axes_pixel_x(a, cx + ex) + reach, axes_pixel_y(a, cy - ey) + reach, colour,
                                         background));
        }
        const Extent& middle = seen[2];
        ASSERT_FALSE(middle.empty());
        ASSERT_GT(middle.height(), 40);
        const std::int64_t inner_left = a.box.x + 2, inner_top = a.box.y + 2;
        const std::int64_t inner_right = std::int64_t{a.box.x} + a.box.width - 3;
        const std::int64_t inner_bottom = std::int64_t{a.box.y} + a.box.height - 3;
        for (std::size_t i : {0u, 4u}) {
            const Extent& e = seen[i];
            ASSERT_FALSE(e.empty()) << "bar " << i;
            EXPECT_NEAR(e.width(), middle.width(), 1) << "bar " << i;
            EXPECT_NEAR(e.height(), middle.height(), 1) << "bar " << i;
            EXPECT_GE(e.left, inner_left) << "bar " << i;
            EXPECT_LE(e.right, inner_right) << "bar " << i;
            EXPECT_GE(e.top, inner_top) << "bar " << i;
            EXPECT_LE(e.bottom, inner_bottom) << "bar " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, PrintedMarks, kBothPaths, export_path_name);

}  // namespace printed_marks_test
}  // namespace marvex_runtime::testing::plot_ops
