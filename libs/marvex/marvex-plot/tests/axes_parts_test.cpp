// The parts of the export layout beyond linear axes: log ticks and the mapping of log axes' data,
// category ticks, texts of several lines, and where a legend's Location puts it.
#include <gtest/gtest.h>

#include <cmath>

#include "marvex/marvex-plot/export/axes_parts.hpp"
#include "marvex/marvex-plot/plots/figure.hpp"

namespace marvex_plot::export_ {
namespace axes_parts_test {

TEST(LogTicks, DecadesDigitsAndMinorTicks) {
    EXPECT_EQ(power_of_ten(0), "10\u2070");
    EXPECT_EQ(power_of_ten(3), "10\u00B3");
    EXPECT_EQ(power_of_ten(-12), "10\u207B\u00B9\u00B2");
    EXPECT_EQ(text_width(power_of_ten(-12), 2), 2 * (2 * 9 + 3 * 4));  // superscripts advance 4 pixels

    struct Row {
        double lo, hi, length;
        std::vector<double> values;  // empty: only the invariants below
        bool minor;
    };
    const double l2 = std::log10(2.0), l5 = std::log10(5.0);
    const Row rows[] = {
        {0, 4.34, 500, {0, 1, 2, 3, 4}, true},
        {-2, 2, 100, {-2, 0, 2}, false},             // every second decade where labels need the room
        {-300, 300, 500, {}, false},                 // at most eight intervals
        {0, l5, 500, {0, l2, std::log10(3.0), std::log10(4.0), l5}, false},  // every digit of the decade
        {0.31, 0.45, 400, {}, false},                // within one digit: plain ticks at their exponents
        {-1.2, 0.9, 500, {-1, -1 + l2, -1 + l5, 0, l2, l5}, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.lo) + ".." + std::to_string(r.hi));
        const Ticks t = log_ticks(r.lo, r.hi, r.length, 1, false, 24);
        ASSERT_GE(t.values.size(), 2u);
        ASSERT_EQ(t.labels.size(), t.values.size());
        for (std::size_t k = 0; k < t.values.size(); ++k) {
            EXPECT_TRUE(t.values[k] >= r.lo - 1e-9 && t.values[k] <= r.hi + 1e-9) << t.values[k];
            if (k > 0) EXPECT_GT(t.values[k], t.values[k - 1]);
            // Whole exponents are labelled as powers of ten, the rest as numbers.
            if (t.values[k] == std::round(t.values[k]))
                EXPECT_EQ(t.labels[k], power_of_ten(static_cast<int>(t.values[k])));
            else
                EXPECT_NEAR(std::log10(std::stod(t.labels[k])), t.values[k], 1e-9) << t.labels[k];
        }
        EXPECT_LE(t.values.size(), 9u);
        if (!r.values.empty()) {
            ASSERT_EQ(t.values.size(), r.values.size());
            for (std::size_t k = 0; k < r.values.size(); ++k) EXPECT_NEAR(t.values[k], r.values[k], 1e-12);
        }
        EXPECT_EQ(!t.minor.empty(), r.minor);
    }
    // Minor ticks of 0..2 at 2..9 of each decade.
    const Ticks full = log_ticks(0, 2, 400, 1, false, 24);
    ASSERT_EQ(full.minor.size(), 16u);
    EXPECT_NEAR(full.minor[0], l2, 1e-12);
    EXPECT_NEAR(full.minor[15], 1 + std::log10(9.0), 1e-12);
}

plots::LinePlot line(std::vector<double> x, std::vector<double> y) { return plots::LinePlot::create(x, y).value(); }

TEST(LogAxes, DataLimitsAndAnnotationsMapToExponents) {
    plots::Figure f;
    f.subplot_cols = 3;
    f.ensure_axes(3);
    f.add_plot(line({1, 10, 100, 1000}, {-1, 0, 0.01, 100}), 0);
    plots::StemPlot stem;
    stem.x_data = {1, 2};
    stem.y_data = {10, 1000};
    f.add_plot(stem, 0);
    f.axes_metadata[0].x_log = f.axes_metadata[0].y_log = true;
    f.axes_metadata[0].x_limits = plots::Limits{-5, 1e4};
    f.axes_metadata[0].annotations.push_back({{100, 0.1f, 0}, "note", {}});
    // A bar chart on a log y axis (its x axis holds categories and stays linear), and a 3-D axes with a
    // log x axis.
    f.add_plot(plots::BarChart::create({"a", "b"}, {1, 100}).value(), 1);
    f.axes_metadata[1].x_log = f.axes_metadata[1].y_log = true;
    plots::Line3Plot helix;
    helix.x_data = helix.y_data = helix.z_data = {1, 10};
    f.add_plot(helix, 2);
    f.axes_metadata[2].x_log = true;

    const auto logs = map_log_axes(f);
    ASSERT_EQ(logs.size(), 3u);
    const auto& l = *f.plots[0].as<plots::LinePlot>();
    EXPECT_EQ(l.x_data, (std::vector<double>{0, 1, 2, 3}));
    EXPECT_TRUE(std::isnan(l.y_data[0]) && std::isnan(l.y_data[1]));  // at zero or below: dropped
    EXPECT_DOUBLE_EQ(l.y_data[2], -2);
    EXPECT_EQ(logs[0].x_range, (std::pair<double, double>{0, 3}));
    // The stem's baseline at zero goes below the data; the range reaches a decade under the lowest value.
    EXPECT_EQ(logs[0].y_range, (std::pair<double, double>{-3, 3}));
    EXPECT_LT(f.plots[1].as<plots::StemPlot>()->baseline, -3);
    EXPECT_EQ(f.axes_metadata[0].x_limits, (plots::Limits{0, 4}));  // a lower limit at or below zero gives way
    EXPECT_FLOAT_EQ(f.axes_metadata[0].annotations[0].position[0], 2);
    EXPECT_FLOAT_EQ(f.axes_metadata[0].annotations[0].position[1], -1);

    EXPECT_FALSE(logs[1].x);
    EXPECT_TRUE(logs[1].y);
    const auto& bars = *f.plots[2].as<plots::BarChart>();
    ASSERT_TRUE(bars.stack_offsets);
    EXPECT_EQ(bars.values->at(1) + bars.stack_offsets->at(1), 2);  // the top of 100
    EXPECT_LT(bars.stack_offsets->at(0), logs[1].y_range->first);  // standing below the range
    EXPECT_EQ(logs[1].y_range->first, -1);

    // A 3-D axes maps its log axes as well, the others untouched.
    EXPECT_TRUE(logs[2].x);
    EXPECT_FALSE(logs[2].y);
    EXPECT_EQ(f.plots[3].as<plots::Line3Plot>()->x_data, (std::vector<double>{0, 1}));
    EXPECT_EQ(f.plots[3].as<plots::Line3Plot>()->z_data, (std::vector<double>{1, 10}));
}

TEST(CategoryTicks, RecordLabelsBarsAndStrides) {
    plots::Figure f;
    f.add_plot(plots::BarChart::create({"p", "q", "r"}, {1, 2, 3}).value(), 0);
    auto c = axis_categories(f, 0, 0);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->positions, (std::vector<double>{1, 2, 3}));
    EXPECT_FALSE(axis_categories(f, 0, 1));
    f.set_axes_tick_labels(0, std::vector<std::string>{"u", "v"}, std::nullopt);
    EXPECT_EQ(axis_categories(f, 0, 0)->labels, (std::vector<std::string>{"u", "v"}));

    Categories many;
    for (int k = 1; k <= 100; ++k) {
        many.positions.push_back(k);
        many.labels.push_back(std::to_string(k));
    }
    // 100 short labels over 300 pixels, 3 pixels apart: every twentieth (up to 27 pixels wide), none
    // turned upright.
    EXPECT_FALSE(categories_upright(many, 0.5, 100.5, 300, 1));
    const Ticks t = category_ticks(many, 0.5, 100.5, 300, 1, true, 6, false);
    ASSERT_EQ(t.values.size(), 5u);
    EXPECT_EQ(t.labels[1], "21");
    // Long labels that collide side by side stand upright, spaced by the glyph height.
    Categories bins{{1, 2, 3, 4}, {"[0.000, 0.250)", "[0.250, 0.500)", "[0.500, 0.750)", "[0.750, 1.000]"}};
    EXPECT_TRUE(categories_upright(bins, 0.5, 4.5, 400, 1));
    EXPECT_FALSE(categories_upright(bins, 0.5, 4.5, 800, 1));
    EXPECT_EQ(category_ticks(bins, 0.5, 4.5, 400, 1, true, 6, true).values.size(), 4u);
}

TEST(Texts, LinesAndBlocks) {
    EXPECT_EQ(text_lines("one"), (std::vector<std::string_view>{"one"}));
    EXPECT_EQ(text_lines("a\nbcd\n"), (std::vector<std::string_view>{"a", "bcd", ""}));
    EXPECT_EQ(block_width("a\nbcd", 2), 3u * 18);
    EXPECT_EQ(block_height("a", 2), 16u);
    EXPECT_EQ(block_height("a\nb\nc", 1), 28u);
}

TEST(LegendPlacement, LocationWordsAndOutsideCells) {
    AxesLayout a;
    a.cell = {0, 0, 800, 600};
    a.box = {60, 40, 700, 500};
    a.legend = {LegendRow{"first"}, LegendRow{"second"}};
    plots::Figure f;
    struct Row {
        const char* location;
        bool outside;
        std::int64_t x, y;  // the legend's top left corner; -1: right or bottom aligned, see below
    };
    plots::LegendStyle style;
    const LegendPlan plain = plan_legend(a, &style);
    const std::int64_t w = plain.width, h = plain.height;
    const Row rows[] = {
        {"northeast", false, 760 - 10 - w, 52}, {" NorthWest ", false, 70, 52},
        {"southwest", false, 70, 540 - 12 - h},  {"southeast", false, 760 - 10 - w, 540 - 12 - h},
        {"north", false, (60 + 760 - w) / 2, 52}, {"west", false, 70, (40 + 540 - h) / 2},
        {"none", false, 760 - 10 - w, 52},       {"sideways", false, 760 - 10 - w, 52},
    };
    for (const Row& r : rows) {
        style.location = r.location;
        const LegendPlan p = plan_legend(a, &style);
        EXPECT_EQ(p.outside, r.outside) << r.location;
        EXPECT_EQ(cell_beside_legend(a.cell, p).width, a.cell.width) << r.location;
        AxesLayout placed = a;
        place_legend(placed, p, f, 0);
        EXPECT_EQ(placed.legend_rect.x, r.x) << r.location;
        EXPECT_EQ(placed.legend_rect.y, r.y) << r.location;
    }
    // Outside: the cell gives the legend its room on that side.
    style.location = "eastoutside";
    LegendPlan p = plan_legend(a, &style);
    EXPECT_TRUE(p.outside);
    EXPECT_EQ(cell_beside_legend(a.cell, p).width, 800 - w - 8);
    style.location = "SouthOutside";
    style.orientation = "horizontal";
    p = plan_legend(a, &style);
    EXPECT_EQ(p.columns, 2u);
    EXPECT_EQ(cell_beside_legend(a.cell, p).height, 600 - p.height - 8);
    AxesLayout placed = a;
    place_legend(placed, p, f, 0);
    EXPECT_EQ(placed.legend[0].y, placed.legend[1].y);
    EXPECT_GT(placed.legend[1].x, placed.legend[0].x);
    EXPECT_EQ(placed.legend_rect.y + placed.legend_rect.height, 598u);

    // "best": the corner without the data, a segment across the top right (its two points outside the
    // corner's legend).
    f.add_plot(line({0.6, 1.0}, {0.6, 1.0}), 0);
    placed = a;
    placed.x_range = placed.y_range = {0, 1};
    style = {};
    style.location = "best";
    place_legend(placed, plan_legend(placed, &style), f, 0);
    EXPECT_EQ(placed.legend_rect.x, 70u);  // north west
    EXPECT_EQ(placed.legend_rect.y, 52u);
}

}  // namespace axes_parts_test
}  // namespace marvex_plot::export_
