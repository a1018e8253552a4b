// The export layout: tick values and labels, and where every decoration of a figure goes, at many sizes.
#include <gtest/gtest.h>

#include <cmath>

#include "marvex/marvex-plot/export/figure_layout.hpp"
#include "marvex/marvex-plot/plots/figure.hpp"
#include "marvex/marvex-plot/styling/config.hpp"

namespace marvex_plot::export_ {
namespace {

// The step decides how a value is written as well as what it snaps to. 1500 with step 500 stays
// plain while 1.5e6 with step 5e5 takes an exponent, and 0.05 stays plain while 5e-4 does not.
// Zeros after the point are dropped, so 1 with step 0.5 prints as "1" beside "2.5". NAN has no
// multiple to snap to and prints as "nan".
TEST(TickLabels, SnapDecimalsAndExponents) {
    struct Row {
        double value, step;
        const char* text;
    };
    const Row rows[] = {
        {3.36e-17, 0.5, "0"},       // a multiple of the step up to rounding prints as that multiple
        {-1.1e-16, 0.2, "0"},       // and never as "-0"
        {0.30000000000000004, 0.1, "0.3"},
        {2.5, 0.5, "2.5"},          {-0.5, 0.5, "-0.5"},   {1, 0.5, "1"},
        {1500, 500, "1500"},        {0.05, 0.05, "0.05"},  {2e6, 1e6, "2e6"},
        {1.5e6, 5e5, "1.5e6"},      {5e-4, 1e-4, "5e-4"},  {NAN, 1, "nan"},
    };
    for (const Row& r : rows) EXPECT_EQ(tick_label(r.value, r.step), r.text) << r.value;
}

// The first three arguments are the two ends of the range and the axis length in pixels. Labels
// line up with values by index, which the layout code and text_boxes below rely on.
TEST(NiceTicks, StepsValuesAndSpacing) {
    const Ticks sym = nice_ticks(-1, 1, 500, 1, false, 24);
    EXPECT_EQ(sym.values, (std::vector<double>{-1, -0.5, 0, 0.5, 1}));
    EXPECT_EQ(sym.labels, (std::vector<std::string>{"-1", "-0.5", "0", "0.5", "1"}));
    // The next tick would be 7, past the end at 6.28, so the list stops at 6: ticks never extend
    // the range here.
    EXPECT_EQ(nice_ticks(0, 6.2831853, 700, 1, true, 16).values, (std::vector<double>{0, 1, 2, 3, 4, 5, 6}));
    // A range of no width has no step that divides it, so the result is empty rather than a single
    // tick.
    EXPECT_TRUE(nice_ticks(1, 1, 500, 1, false, 24).values.empty());

    // Over ranges and lengths: ticks inside the range, at most eight intervals, labels along the axis
    // clear of each other whenever any step lets them be.
    const std::pair<double, double> ranges[] = {{0, 1}, {-3.7, 12.2}, {1e-5, 3e-5}, {0, 9e7}, {-1e4, 1e4}, {0.625, 5.375}};
    for (auto [lo, hi] : ranges)
        for (double length : {60.0, 150.0, 400.0, 1500.0}) {
            const Ticks t = nice_ticks(lo, hi, length, 1, true, 16);
            ASSERT_FALSE(t.values.empty()) << lo << " " << hi << " " << length;
            // The slack lets a range of exactly eight steps pass when the division lands a hair
            // above 8.
            EXPECT_LE((hi - lo) / t.step, 8 + 1e-9);
            // The tolerance scales with the step because the ranges run from 2e-5 to 9e7 wide; one
            // absolute tolerance could not fit both.
            for (double v : t.values) EXPECT_TRUE(v >= lo - 1e-9 * t.step && v <= hi + 1e-9 * t.step) << v;
            if (t.values.size() < 2) continue;
            std::uint32_t widest = 0;
            for (const auto& l : t.labels) widest = std::max(widest, text_width(l, 1));
            // The spacing is checked when at least two whole steps fit the range. With a step over
            // half the range there is hardly a coarser one left to choose, so crowded labels are
            // accepted.
            if (t.step * 2 <= hi - lo) {
                // The step's share of the range times the axis length is the distance between
                // ticks in pixels: a step of 0.2 over 0 to 1 on 400 pixels gives 80, which the
                // widest label may not exceed.
                EXPECT_GE(t.step / (hi - lo) * length, widest) << lo << " " << hi << " " << length;
            }
        }
}

// Fills every cell with a labelled line, a title, both axis labels and a requested legend, so that
// the layout has to find room for all of them at once. The axes are made first because add_plot
// makes no metadata and the loop writes to axes_metadata by index.
plots::Figure line_figure(std::uint64_t rows, std::uint64_t cols) {
    plots::Figure f;
    f.subplot_rows = rows;
    f.subplot_cols = cols;
    f.ensure_axes(rows * cols);
    for (std::uint64_t i = 0; i < rows * cols; ++i) {
        // The y values run from -1000 to 2500 to get wide tick labels with a minus sign, which
        // push the y label far to the left.
        plots::LinePlot l = plots::LinePlot::create({0, 1, 2}, {-1000, 2500, 1}).value();
        l.label = "series " + std::to_string(i);
        f.add_plot(l, i);
        f.set_axes_title(i, "A title of some length");
        f.set_axes_labels(i, "time in seconds", "amplitude");
        f.axes_metadata[i].legend_asked = true;
    }
    return f;
}

// The coordinates are signed so that a text sticking out to the left of the image gets a negative
// position and fails the check instead of wrapping round.
struct Rect {
    std::int64_t x0, y0, x1, y1;  // inclusive
};
// A PixelRect holds a start and a size, so its far edge is exclusive: a cell at x 0 with width 400
// takes an x1 of at most 399.
bool inside(const Rect& r, const core::PixelRect& c) {
    return r.x0 >= c.x && r.y0 >= c.y && r.x1 < std::int64_t{c.x} + c.width && r.y1 < std::int64_t{c.y} + c.height;
}
// With inclusive ends, 0 to 5 and 6 to 9 are apart, while 0 to 6 and 6 to 9 share a column. A gap
// along one direction is enough.
bool apart(const Rect& a, const Rect& b) { return a.x1 < b.x0 || b.x1 < a.x0 || a.y1 < b.y0 || b.y1 < a.y0; }

// The text boxes of a 2-D axes as the decorations place them.
std::vector<Rect> text_boxes(const AxesLayout& a) {
    // The gaps of 6 pixels and the glyph height of 8 times the scale are written out here, so they
    // have to change together with the drawing of the decorations.
    std::vector<Rect> out;
    const std::int64_t ts = a.tick_scale, bottom = a.box.y + a.box.height;
    for (std::size_t k = 0; k < a.x_ticks.values.size(); ++k) {
        const std::int64_t w = text_width(a.x_ticks.labels[k], ts);
        const auto x = static_cast<std::int64_t>(std::floor(axes_pixel_x(a, a.x_ticks.values[k])));
        // A tick at the upper end of the range can map to one column past the box, so it is
        // clamped to the last column before the label is centred on it. A label 11 wide starts 5
        // columns to the left of its tick.
        const std::int64_t x0 = std::clamp<std::int64_t>(x, a.box.x, a.box.x + a.box.width - 1) - (w - 1) / 2;
        out.push_back({x0, bottom + 6, x0 + w - 1, bottom + 6 + 8 * ts - 1});
    }
    std::uint32_t widest = 0;
    for (std::size_t k = 0; k < a.y_ticks.values.size(); ++k) {
        const std::int64_t w = text_width(a.y_ticks.labels[k], ts);
        widest = std::max<std::uint32_t>(widest, static_cast<std::uint32_t>(w));
        const auto y = static_cast<std::int64_t>(std::floor(axes_pixel_y(a, a.y_ticks.values[k])));
        // Centres the 8 * ts rows on the tick: at y 100 and scale 1 the label covers rows 97 to
        // 104.
        const std::int64_t y0 = std::clamp<std::int64_t>(y, a.box.y, a.box.y + a.box.height - 1) + 1 - 4 * ts;
        // Labels are aligned at their right ends, which leaves six free columns before the box
        // whatever their width.
        out.push_back({a.box.x - 6 - w, y0, a.box.x - 7, y0 + 8 * ts - 1});
    }
    if (a.y_label) {
        // The y label is turned by a quarter, so its thickness is 8 * label_scale and its text
        // width runs along y. It stands left of the widest tick label, which is why that loop has
        // to run first.
        const std::int64_t x = a.box.x - 6 - widest - 6 - 8 * a.label_scale;
        const std::int64_t h = text_width(*a.y_label, a.label_scale);
        // For a box from row 50 with height 200 and a text 100 long, y1 is 199 and the text covers
        // rows 100 to 199, the middle of the box.
        const std::int64_t y1 = a.box.y + (a.box.height + h) / 2 - 1;
        out.push_back({x, y1 - h + 1, x + 8 * a.label_scale - 1, y1});
    }
    return out;
}

TEST(FigureLayout, TextsStayInTheirCellsAndApart) {
    for (auto [rows, cols] : {std::pair{1, 1}, {1, 3}, {2, 2}})
        for (auto [w, h] : {std::pair{400u, 300u}, {800u, 600u}, {1600u, 1200u}}) {
            plots::Figure f = line_figure(rows, cols);
            const FigureLayout layout = layout_figure(f, w, h, styling::ThemeConfig{});
            ASSERT_EQ(layout.axes.size(), static_cast<std::size_t>(rows * cols));
            for (const AxesLayout& a : layout.axes) {
                SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(cols) + " at " + std::to_string(w));
                EXPECT_TRUE(a.shown);
                EXPECT_GE(a.x_ticks.values.size(), 2u);
                EXPECT_GE(a.y_ticks.values.size(), 2u);
                const auto boxes = text_boxes(a);
                // One is taken off each far edge to turn the box into an inclusive Rect.
                const Rect plot{a.box.x, a.box.y, a.box.x + a.box.width - 1, a.box.y + a.box.height - 1};
                for (std::size_t i = 0; i < boxes.size(); ++i) {
                    EXPECT_TRUE(inside(boxes[i], a.cell)) << i;
                    EXPECT_TRUE(apart(boxes[i], plot)) << i;
                    for (std::size_t j = i + 1; j < boxes.size(); ++j) EXPECT_TRUE(apart(boxes[i], boxes[j])) << i << " " << j;
                }
                // The title lies above the box, inside the cell.
                EXPECT_LE(a.cell.y + 6 + 8 * a.title_scale, a.box.y);
                ASSERT_EQ(a.legend.size(), 1u);
                EXPECT_GE(a.legend_rect.x, a.box.x);
                EXPECT_LE(a.legend_rect.x + a.legend_rect.width, a.box.x + a.box.width);
            }
        }
}

TEST(FigureLayout, RangesTicksAndCells) {
    plots::Figure f;
    std::vector<double> x, y;
    for (int i = 0; i < 100; ++i) {
        // Dividing by 99 puts the last of the 100 samples on 2 pi itself. The samples miss the
        // peaks of the sine, so y stays just inside -1 and 1.
        x.push_back(2 * M_PI * i / 99);
        y.push_back(std::sin(x.back()));
    }
    f.add_plot(plots::LinePlot::create(x, y).value(), 0);
    FigureLayout l = layout_figure(f, 800, 600, std::nullopt);
    // y just short of -1 is moved out onto the tick; x, 0.28 short of 7 in 7, stays tight.
    EXPECT_EQ(l.axes[0].y_range, (std::pair<float, float>{-1, 1}));
    EXPECT_FLOAT_EQ(l.axes[0].x_range.second, static_cast<float>(2 * M_PI));
    EXPECT_EQ(l.axes[0].y_ticks.labels.front(), "-1");
    EXPECT_EQ(l.background, 0xFFFFFFFFu);  // white without a theme
    // Limits that were set are kept as given, not moved out to the nearest tick.
    f.set_axes_limits(0, std::nullopt, plots::Limits{-0.99, 0.99});
    EXPECT_EQ(layout_figure(f, 800, 600, std::nullopt).axes[0].y_range, (std::pair<float, float>{-0.99f, 0.99f}));

    // Axis equal: as many pixels per unit along x as along y, the data in the middle.
    plots::Figure equal;
    equal.add_plot(plots::LinePlot::create({0, 10}, {0, 2}).value(), 0);
    equal.set_axes_equal(0, true);
    l = layout_figure(equal, 800, 600, std::nullopt);
    const AxesLayout& e = l.axes[0];
    // Both sides are units per pixel. The tolerance allows for a box of whole pixels and for float
    // ranges.
    EXPECT_NEAR((e.x_range.second - e.x_range.first) / e.box.width, (e.y_range.second - e.y_range.first) / e.box.height,
                1e-4);
    EXPECT_EQ(e.x_range, (std::pair<float, float>{0, 10}));  // x fills the box; y is widened about 1
    EXPECT_FLOAT_EQ((e.y_range.first + e.y_range.second) / 2, 1);

    // One point: each range widened around it. No data: [-1, 1].
    plots::Figure point;
    point.add_plot(plots::LinePlot::create({7}, {3}).value(), 0);
    l = layout_figure(point, 800, 600, std::nullopt);
    EXPECT_EQ(l.axes[0].x_range, (std::pair<float, float>{6, 8}));
    EXPECT_EQ(l.axes[0].y_range, (std::pair<float, float>{2, 4}));
    plots::Figure empty;
    EXPECT_EQ(layout_figure(empty, 800, 600, std::nullopt).axes[0].x_range, (std::pair<float, float>{-1, 1}));

    // A grid cell whose axes holds nothing is blank; a super title takes a band above the cells.
    plots::Figure grid = line_figure(1, 2);
    // clear_axes leaves the title and axis labels in place, so this also shows that those alone do
    // not make a cell count as shown.
    grid.clear_axes(1);
    grid.current_axes = 0;
    grid.sg_title = "Both";
    l = layout_figure(grid, 800, 600, std::nullopt);
    EXPECT_TRUE(l.axes[0].shown);
    EXPECT_FALSE(l.axes[1].shown);
    ASSERT_TRUE(l.sg_title);
    // The band is 26 rows: 6 above the text, 16 for the text at scale 2 and 4 below it.
    EXPECT_EQ(l.axes[0].cell.y, 6 + 8 * 2 + 4);
    EXPECT_EQ(l.axes[0].cell.y + l.axes[0].cell.height, 600u);
    // A legend is drawn where one was asked for, and follows the axes' flag from then on.
    grid.axes_metadata[0].legend_asked = false;
    EXPECT_TRUE(layout_figure(grid, 800, 600, std::nullopt).axes[0].legend.empty());
    grid.axes_metadata[0].legend_asked = true;
    EXPECT_FALSE(layout_figure(grid, 800, 600, std::nullopt).axes[0].legend.empty());
    grid.axes_metadata[0].legend_enabled = false;
    EXPECT_TRUE(layout_figure(grid, 800, 600, std::nullopt).axes[0].legend.empty());
}

TEST(FigureLayout, ThreeDAxesAndColourBar) {
    plots::Figure f;
    plots::SurfacePlot s = plots::SurfacePlot::create({1, 2, 3}, {10, 20}, {{0, 5}, {1, 6}, {2, 7}}).value();
    f.add_plot(s, 0);
    f.set_axes_colorbar(0, true);
    const FigureLayout l = layout_figure(f, 800, 600, std::nullopt);
    const AxesLayout& a = l.axes[0];
    ASSERT_TRUE(a.is_3d && a.camera);
    // The model maps the data box onto the unit cube.
    const core::Mat4 m = a.model;
    // Applies the scale on the diagonal and the shift in elements 12 to 14 of a column-major
    // matrix. For x from 1 to 3 that is a scale of 0.5 and a shift of -0.5, taking 1 to 0 and 3 to
    // 1.
    auto apply = [&](core::Vec3 p) {
        return core::Vec3{m[0] * p[0] + m[12], m[5] * p[1] + m[13], m[10] * p[2] + m[14]};
    };
    EXPECT_EQ(apply({1, 10, 0}), (core::Vec3{0, 0, 0}));
    EXPECT_EQ(apply({3, 20, 7}), (core::Vec3{1, 1, 1}));
    EXPECT_FALSE(a.z_ticks.values.empty());
    ASSERT_TRUE(a.colorbar);
    // No colour limits are set, so the bar covers the heights of the surface, 0 to 7.
    EXPECT_EQ(a.colorbar->lo, 0);
    EXPECT_EQ(a.colorbar->hi, 7);
    EXPECT_GT(a.colorbar->strip.x, a.box.x + a.box.width);
    EXPECT_LE(a.colorbar->strip.x + a.colorbar->strip.width, a.cell.x + a.cell.width);
}

}  // namespace
}  // namespace marvex_plot::export_
