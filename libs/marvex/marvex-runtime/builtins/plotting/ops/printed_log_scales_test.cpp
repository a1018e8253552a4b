// Printed log axes beyond the lines of a 2-D axes, on the GPU export and on the software painter: 3-D
// axes with the data of their log x or y axis at the log10 of their values (an exponential prints as a
// straight line), ticks at the decades labelled as powers of ten, a surface over a log axis in the
// colours of its heights; contour lines and arrows at the log10 of their data; a pie, drawn in a frame
// of its own, leaving its axes linear.
#include <cmath>

#include "marvex/marvex-plot/export/axes_parts.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/printed_figure_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace printed_log_scales_test {

using marvex_plot::core::ColorMap;
using marvex_plot::export_::axes_pixel_x;
using marvex_plot::export_::axes_pixel_y;
using marvex_plot::export_::AxesLayout;
using marvex_plot::export_::Ticks;
namespace plots = marvex_plot::plots;

constexpr double kAxes = 1048576;  // the first axes of figure 1

std::vector<double> powers(const std::vector<double>& exponents) {
    std::vector<double> out;
    for (double e : exponents) out.push_back(std::pow(10.0, e));
    return out;
}

// Decades labelled as powers of ten, with minor ticks between them.
void expect_decades(const Ticks& t, double lo, double hi, const char* axis) {
    ASSERT_FALSE(t.values.empty()) << axis;
    EXPECT_EQ(t.values.front(), lo) << axis;
    EXPECT_EQ(t.values.back(), hi) << axis;
    for (std::size_t k = 0; k < t.values.size(); ++k) {
        EXPECT_EQ(t.values[k], std::round(t.values[k])) << axis;
        EXPECT_EQ(t.labels[k], marvex_plot::export_::power_of_ten(static_cast<int>(t.values[k]))) << axis;
    }
    EXPECT_FALSE(t.minor.empty()) << axis;
}

// The distance of a pixel centre from the segment p..q.
double off_segment(double x, double y, const std::array<float, 2>& p, const std::array<float, 2>& q) {
    const double dx = q[0] - p[0], dy = q[1] - p[1];
    const double t = std::clamp(((x - p[0]) * dx + (y - p[1]) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(x - (p[0] + t * dx), y - (p[1] + t * dy));
}

int difference(const Pixel& a, const Pixel& b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

// How much of a colour a pixel shows over the background: 0 none, 1 all (anti-aliased edges in part).
double coverage(const Pixel& p, const Pixel& colour, const Pixel& background) {
    double along = 0, length = 0;
    for (int k = 0; k < 3; ++k) {
        const double d = colour[k] - background[k];
        along += (p[k] - background[k]) * d;
        length += d * d;
    }
    return length > 0 ? along / length : 0;
}

// The centres of the runs of columns along row y (between x0 and x1) whose pixels stand out from the
// background by more than `threshold`, each weighted by how much they stand out.
std::vector<double> run_centres(const Printed& p, std::uint32_t y, std::uint32_t x0, std::uint32_t x1, int threshold) {
    const Pixel background = packed_pixel(p.layout.background);
    std::vector<double> out;
    double sum = 0, weight = 0;
    for (std::uint32_t x = x0; x <= x1; ++x) {
        const int d = x < x1 ? difference(p.at(x, y), background) : 0;
        if (d > threshold) {
            sum += (x + 0.5) * d;
            weight += d;
        } else if (weight > 0) {
            out.push_back(sum / weight);
            sum = weight = 0;
        }
    }
    return out;
}

class PrintedLogScales : public PrintLayout {};

// plot3 of an exponential along a log axis: the printed line runs straight between the projections
// of its ends' exponents, and the log axis ticks at the decades.
TEST_P(PrintedLogScales, ExponentialsPrintStraight) {
    struct Case {
        const char* name;
        const char* scale;  // the log axis
        int axis;
        int flat;        // the axis that holds a constant
        double view[2];  // seen across the two others
    };
    const std::vector<double> t = steps(0, 0.05, 61);  // 0 .. 3
    const Case cases[] = {{"x_log", "XScale", 0, 1, {-90, 0}},  // from the front: x to the right, z up
                          {"y_log", "YScale", 1, 2, {0, 90}}};  // from above: x to the right, y up
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != cases) {
            ASSERT_TRUE(call("clf", {}));
        }
        // The log axis holds 10^t, the other one t: a straight line once the log axis is mapped.
        std::vector<double> xyz[3] = {t, t, t};
        xyz[c.axis] = powers(t);
        xyz[c.flat].assign(t.size(), 0.5);
        ASSERT_TRUE(call("plot3", {row(xyz[0]), row(xyz[1]), row(xyz[2])}));
        ASSERT_TRUE(set_of(kAxes, c.scale, chars("log")));
        ASSERT_TRUE(call("view", {num(c.view[0]), num(c.view[1])}));
        const Printed p = print(std::string("plot3_") + c.name);
        const AxesLayout& a = p.layout.axes.at(0);
        ASSERT_TRUE(a.is_3d);
        EXPECT_EQ(a.x_log, c.axis == 0);
        EXPECT_EQ(a.y_log, c.axis == 1);
        expect_decades(c.axis == 0 ? a.x_ticks : a.y_ticks, 0, 3, c.name);
        EXPECT_EQ(c.axis == 0 ? a.x_range : a.y_range, (std::pair<float, float>{0, 3}));

        marvex_plot::core::Vec3 first{0, 0, 0}, last{3, 3, 3};
        first[c.flat] = last[c.flat] = 0.5f;
        const auto ends = std::array{projected(a, first), projected(a, last)};
        ASSERT_GT(std::hypot(ends[1][0] - ends[0][0], ends[1][1] - ends[0][1]), 200);
        const Pixel colour = pixel_of(first_record<plots::Line3Plot>().color);
        // The box's pixels of the line's colour, its legend's swatch aside.
        const PixelRect& legend = a.legend_rect;
        auto in_legend = [&](std::uint32_t x, std::uint32_t y) {
            return x >= legend.x && x < legend.x + legend.width && y >= legend.y && y < legend.y + legend.height;
        };
        std::size_t on = 0, off = 0;
        for (std::uint32_t y = a.box.y; y < a.box.y + a.box.height; ++y)
            for (std::uint32_t x = a.box.x; x < a.box.x + a.box.width; ++x)
                if (!in_legend(x, y) && near_colour(p.at(x, y), colour, 30))
                    ++(off_segment(x + 0.5, y + 0.5, ends[0], ends[1]) <= 3 ? on : off);
        EXPECT_GT(on, 400u);  // the line is there, along its chord
        EXPECT_LT(off, on / 50) << "line pixels away from the straight chord";
    }
}

// surf over a log x axis of heights that grow with the exponent: the surface is a plane along z = log10(x),
// each point in the colour of its height over the heights' range, which the colour bar reads.
TEST_P(PrintedLogScales, SurfaceOverALogAxisKeepsItsHeightColours) {
    const std::vector<double> e = steps(0, 0.1, 31), y = steps(0, 0.5, 3);
    std::vector<std::vector<double>> z(y.size(), e);  // Z(i, j) at x(j) = 10^e(j), y(i): e(j)
    ASSERT_TRUE(call("surf", {row(powers(e)), row(y), rows_matrix(z)}));
    ASSERT_TRUE(set_of(kAxes, "XScale", chars("log")));
    ASSERT_TRUE(call("colorbar", {}));
    ASSERT_TRUE(call("view", {num(-90), num(10)}));
    const Printed p = print("surf_x_log");
    const AxesLayout& a = p.layout.axes.at(0);
    ASSERT_TRUE(a.x_log && a.colorbar);
    EXPECT_FALSE(a.y_log);
    expect_decades(a.x_ticks, 0, 3, "x");
    EXPECT_EQ(a.colorbar->lo, 0);  // the heights' range
    EXPECT_FLOAT_EQ(a.colorbar->hi, 3);
    const ColorMap map = first_record<plots::SurfacePlot>().colormap;
    // Seen from the front and a little above, the surface is a band along z = log10(x): at x = 10^1.5
    // half way up the box, in the colour of 1.5 (the middle of the ramp); at x = 10^2.9 near its top, in
    // that of 2.9 (its top end).
    for (double at : {1.5, 2.9}) {
        const auto q = projected(a, {static_cast<float>(at), 0.5f, static_cast<float>(at)});
        const auto rgb = map.map_value(static_cast<float>(at / 3));
        EXPECT_TRUE(near_colour(p.at(static_cast<std::int64_t>(q[0]), static_cast<std::int64_t>(q[1])),
                                pixel_of({rgb[0], rgb[1], rgb[2], 1}), 16))
            << "x = " << at;
    }
}

// Contours of log10(x) over a log-spaced grid: on a log x axis the lines of levels 0.5 .. 2.5 are
// upright lines at those exponents (the axes' equal units widen the x range beyond the data).
TEST_P(PrintedLogScales, ContourLinesStandAtTheirExponents) {
    std::vector<double> exponents = steps(0, 0.05, 61), x;
    for (double e : exponents) x.push_back(std::pow(10.0, e));
    const std::vector<double> y = steps(1, 1, 5);
    std::vector<std::vector<double>> z(x.size(), std::vector<double>(y.size()));  // Z(j, i) = log10(x(j))
    for (std::size_t j = 0; j < x.size(); ++j) std::fill(z[j].begin(), z[j].end(), exponents[j]);
    const std::vector<double> levels{0.5, 1.25, 1.75, 2.5};
    const auto drawn = call("contour", {row(x), row(y), rows_matrix(z), row(levels)});
    ASSERT_TRUE(drawn) << failure_of(drawn).message;
    ASSERT_TRUE(set_of(kAxes, "XScale", chars("log")));
    const Printed p = print("contour_x_log");
    const AxesLayout& a = p.layout.axes.at(0);
    ASSERT_TRUE(a.x_log);
    EXPECT_FALSE(a.y_log);
    const auto range = first_record<plots::ContourPlot>().color_range;  // the levels, as values
    ASSERT_TRUE(range);
    EXPECT_DOUBLE_EQ(range->first, 0.5);
    EXPECT_DOUBLE_EQ(range->second, 2.5);
    // Along a row between the y grid lines, the runs that are not the vertical grid lines at the decades.
    const auto row_y = static_cast<std::uint32_t>(axes_pixel_y(a, 2.3));
    std::vector<double> found;
    for (double c : run_centres(p, row_y, a.box.x + 2, a.box.x + a.box.width - 2, 60))
        if (std::none_of(a.x_ticks.values.begin(), a.x_ticks.values.end(),
                         [&](double v) { return std::fabs(c - axes_pixel_x(a, v)) < 2; }))
            found.push_back(c);
    ASSERT_EQ(found.size(), levels.size());
    for (std::size_t k = 0; k < levels.size(); ++k)
        EXPECT_NEAR(found[k], axes_pixel_x(a, levels[k]), 1.5) << "level " << levels[k];
}

// Arrows from 1 to 10, 10 to 100 and 100 to 1000 along x at y = 100 on log axes: end to end, each a
// decade long, from the first decade to the third and no further.
TEST_P(PrintedLogScales, ArrowsJoinTheirMappedEnds) {
    // Resting arrows at (10^4, 1) and (10^4, 10^4) widen the ranges beyond the others.
    ASSERT_TRUE(call("quiver", {row({1, 10, 100, 1e4, 1e4}), row({100, 100, 100, 1, 1e4}), row({9, 90, 900, 0, 0}),
                                row({0, 0, 0, 0, 0})}));
    ASSERT_TRUE(call("set", {num(kAxes), chars("XScale"), chars("log"), chars("YScale"), chars("log")}));
    const Printed p = print("quiver_log");
    const AxesLayout& a = p.layout.axes.at(0);
    ASSERT_TRUE(a.x_log && a.y_log);
    EXPECT_EQ(a.x_range, (std::pair<float, float>{0, 4}));
    EXPECT_EQ(a.y_range, (std::pair<float, float>{0, 4}));
    const Pixel arrow = pixel_of(first_record<plots::QuiverPlot>().color);
    const auto y = static_cast<std::int64_t>(axes_pixel_y(a, 2));
    const Pixel background = packed_pixel(p.layout.background);
    auto on_row = [&](std::int64_t x) {
        double c = 0;
        for (std::int64_t dy = -1; dy <= 1; ++dy) c += std::max(coverage(p.at(x, y + dy), arrow, background), 0.0);
        return c > 0.6;
    };
    const auto tail = static_cast<std::int64_t>(axes_pixel_x(a, 0));
    const auto tip = static_cast<std::int64_t>(axes_pixel_x(a, 3));
    std::size_t covered = 0, beyond = 0;
    for (std::int64_t x = tail + 2; x < tip - 2; ++x) covered += on_row(x);
    for (std::int64_t x = tip + 4; x < a.box.x + a.box.width - 8; ++x) beyond += on_row(x);
    EXPECT_GE(covered, static_cast<std::size_t>(tip - tail - 4) * 95 / 100);
    EXPECT_EQ(beyond, 0u);
}

// A pie on axes that were made logarithmic keeps its disc and one colour per slice, and its axes are
// drawn linear: ticks over the disc's -1 .. 1, not powers of ten.
TEST_P(PrintedLogScales, PieLeavesItsAxesLinear) {
    ASSERT_TRUE(call("semilogy", {row({1, 10, 100})}));
    ASSERT_TRUE(call("pie", {row({1, 2, 3})}));
    const auto figure = figure_copy(1);
    ASSERT_TRUE(axes_of(figure, 0).y_log);  // the flag stays on the axes
    const Printed p = print("pie_after_semilogy");
    const AxesLayout& a = p.layout.axes.at(0);
    EXPECT_FALSE(a.x_log || a.y_log);
    ASSERT_GE(a.y_ticks.values.size(), 3u);
    EXPECT_LE(a.y_ticks.values.front(), -0.5);
    EXPECT_GE(a.y_ticks.values.back(), 0.5);
    for (std::size_t k = 0; k < a.y_ticks.values.size(); ++k)  // plain numbers, not powers of ten
        EXPECT_DOUBLE_EQ(std::stod(a.y_ticks.labels[k]), a.y_ticks.values[k]) << a.y_ticks.labels[k];
    auto pie = first_record<plots::PieChart>();
    for (const plots::PieSlice& s : plots::slice_labels(pie))
        for (double r : {0.3, 0.9}) {
            const auto x = static_cast<std::int64_t>(axes_pixel_x(a, r * std::cos(s.mid_angle)));
            const auto y = static_cast<std::int64_t>(axes_pixel_y(a, r * std::sin(s.mid_angle)));
            EXPECT_TRUE(near_colour(p.at(x, y), pixel_of(s.color), 3))
                << "slice at " << s.mid_angle << ", radius " << r;
        }
}

INSTANTIATE_TEST_SUITE_P(Paths, PrintedLogScales, kBothPaths, export_path_name);

}  // namespace printed_log_scales_test
}  // namespace marvex_runtime::testing::plot_ops
