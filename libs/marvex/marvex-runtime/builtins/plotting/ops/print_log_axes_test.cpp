// Printed log axes on both export paths: data at the log10 of their values (a power law or an
// exponential prints as a straight line), ticks and labels at the decades, minor ticks between them,
// and values at zero or below dropped or run off the bottom of the box.
#include <cmath>

#include "marvex/marvex-plot/export/axes_parts.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/printed_figure_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace print_log_axes_test {

using marvex_plot::export_::AxesLayout;
using marvex_plot::export_::Ticks;

std::vector<double> spaced(double lo, double hi, int n, bool logarithmic) {
    std::vector<double> out;
    for (int i = 0; i < n; ++i) {
        const double t = lo + (hi - lo) * i / (n - 1);
        out.push_back(logarithmic ? std::pow(10.0, t) : t);
    }
    return out;
}

std::vector<double> mapped(const std::vector<double>& x, double (*f)(double)) {
    std::vector<double> out;
    for (double v : x) out.push_back(f(v));
    return out;
}

// Labelled ticks of a log axis: whole exponents a constant step apart, labelled as powers of ten, at
// rows or columns equally spaced in the image.
void expect_decades(const Ticks& t, const std::vector<float>& pixels, const char* axis) {
    ASSERT_GE(t.values.size(), 3u) << axis;
    for (std::size_t k = 0; k < t.values.size(); ++k) {
        EXPECT_EQ(t.values[k], std::round(t.values[k])) << axis;
        EXPECT_EQ(t.labels[k], marvex_plot::export_::power_of_ten(static_cast<int>(t.values[k]))) << axis;
        if (k >= 2) EXPECT_NEAR(pixels[k] - pixels[k - 1], pixels[1] - pixels[0], 1.0) << axis << " " << k;
    }
    EXPECT_FALSE(t.minor.empty()) << axis;
}

// The line's mean row in columns across the box: on a straight line through its ends.
void expect_straight_line(const Printed& p, const AxesLayout& a) {
    std::vector<std::pair<double, double>> points;
    for (std::uint32_t x = a.box.x + a.box.width / 20; x < a.box.x + a.box.width * 19 / 20; x += a.box.width / 20) {
        double sum = 0;
        int n = 0;
        for (std::uint32_t y = a.box.y; y < a.box.y + a.box.height; ++y)
            if (near_colour(p.at(x, y), kFirstLine, 30)) sum += y, ++n;
        if (n > 0) points.emplace_back(x, sum / n);
    }
    ASSERT_GE(points.size(), 15u);
    const auto [x0, y0] = points.front();
    const auto [x1, y1] = points.back();
    for (const auto& [x, y] : points) EXPECT_NEAR(y, y0 + (y1 - y0) * (x - x0) / (x1 - x0), 3.0) << "column " << x;
}

class PrintLogAxes : public PrintLayout {};

TEST_P(PrintLogAxes, PowersPrintStraightOnDecades) {
    struct Case {
        const char* builtin;
        std::vector<double> x, y;
        bool x_log, y_log;
    };
    const std::vector<double> linear = spaced(0, 10, 101, false), decades = spaced(0, 3, 61, true),
                              wide = spaced(-2, 2, 81, true);
    const Case cases[] = {
        {"semilogy", linear, mapped(linear, [](double v) { return std::exp(v); }), false, true},
        {"loglog", decades, mapped(decades, [](double v) { return v * v; }), true, true},
        {"semilogx", wide, mapped(wide, [](double v) { return std::log10(v); }), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.builtin);
        if (&c != cases) ASSERT_TRUE(call("clf", {}));
        ASSERT_TRUE(call(c.builtin, {row(c.x), row(c.y)}));
        const Printed p = print(c.builtin);
        const AxesLayout& a = p.layout.axes.at(0);
        EXPECT_EQ(a.x_log, c.x_log);
        EXPECT_EQ(a.y_log, c.y_log);
        std::vector<float> columns, rows;
        for (double v : a.x_ticks.values) columns.push_back(marvex_plot::export_::axes_pixel_x(a, v));
        for (double v : a.y_ticks.values) rows.push_back(marvex_plot::export_::axes_pixel_y(a, v));
        if (c.x_log) expect_decades(a.x_ticks, columns, "x");
        if (c.y_log) expect_decades(a.y_ticks, rows, "y");
        // Every y tick label is printed left of the box at its row, every x one below it.
        for (float y : rows)
            EXPECT_GT(p.ink({0, static_cast<std::uint32_t>(y) - 5, a.box.x - 4, 10}), 8u) << "y label at " << y;
        for (float x : columns)
            EXPECT_GT(p.ink({static_cast<std::uint32_t>(x) - 16, a.box.y + a.box.height + 4, 32, 12}), 8u)
                << "x label at " << x;
        expect_straight_line(p, a);
    }
}

// Values at zero or below: points are dropped, bars stand on the bottom of the box, and the ranges
// span the positive data.
TEST_P(PrintLogAxes, ValuesAtZeroOrBelow) {
    ASSERT_TRUE(call("loglog", {row({1, 2, 3, 4, 5}), row({-1, 0, 1, 10, 100})}));
    Printed p = print("loglog_nonpositive");
    const AxesLayout& line = p.layout.axes.at(0);
    EXPECT_EQ(line.y_range, (std::pair<float, float>{0, 2}));
    EXPECT_EQ(line.y_ticks.values, (std::vector<double>{0, 1, 2}));

    ASSERT_TRUE(call("clf", {}));
    ASSERT_TRUE(call("bar", {row({1, 10, 100, 1000})}));
    ASSERT_TRUE(set_of(static_cast<double>(1 << 20), "YScale", chars("log")));
    p = print("bar_log");
    const AxesLayout& a = p.layout.axes.at(0);
    ASSERT_TRUE(a.y_log);
    const Pixel bar{51, 153, 229, 255};
    std::vector<double> tops;
    for (double v : a.x_ticks.values) {
        const auto x = static_cast<std::int64_t>(marvex_plot::export_::axes_pixel_x(a, v));
        std::int64_t top = -1;
        for (std::int64_t y = a.box.y; y < a.box.y + a.box.height && top < 0; ++y)
            if (near_colour(p.at(x + 4, y), bar, 30)) top = y;
        tops.push_back(static_cast<double>(top));
        EXPECT_TRUE(near_colour(p.at(x + 4, a.box.y + a.box.height - 3), bar, 30)) << "bar " << v << " reaches the bottom";
    }
    ASSERT_EQ(tops.size(), 4u);
    // 1, 10, 100, 1000: equal steps up from a decade below the lowest.
    EXPECT_EQ(a.y_range.first, -1);
    for (int k = 1; k < 4; ++k) EXPECT_NEAR(tops[k - 1] - tops[k], tops[2] - tops[3], 2.0) << k;
    EXPECT_GT(tops[0] - tops[1], 40);
    EXPECT_NEAR(a.box.y + a.box.height - tops[0], tops[0] - tops[1], 2.0);
}

INSTANTIATE_TEST_SUITE_P(Paths, PrintLogAxes, kBothPaths, export_path_name);

}  // namespace print_log_axes_test
}  // namespace marvex_runtime::testing::plot_ops
