// bar, pie and area: records, layouts, labels, styles, render data and the error rows.
#include "marvex/marvex-plot/plots/area.hpp"
#include "marvex/marvex-plot/plots/bar.hpp"
#include "marvex/marvex-plot/plots/pie.hpp"
#include "marvex/marvex-plot/plots/quiver.hpp"
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/charts_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace {

using marvex_plot::plots::AreaPlot;
using marvex_plot::plots::BarChart;
using marvex_plot::plots::PieChart;
using Rgba = std::array<float, 4>;
using Texts = std::vector<std::string>;
using Doubles = std::vector<double>;
using ChartsTest = FreshRegistry;

TEST_F(ChartsTest, BarSeriesAndLabels) {
    const double h = number_of(call("bar", {column({1, 2, 3}), chars("stacked")}));
    EXPECT_EQ(text_of(get_of(h, "Type")), "bar");
    auto bars = records_of<BarChart>();
    ASSERT_EQ(bars.size(), 1u);
    // Without X the labels are the category numbers, counted from 1.
    EXPECT_EQ(bars[0].labels, (Texts{"1", "2", "3"}));
    EXPECT_EQ(bars[0].values, (Doubles{1, 2, 3}));
    EXPECT_FALSE(bars[0].stack_offsets);  // one series keeps the defaults
    // This default colour is slightly transparent; the explicit "r" further down gives an alpha of
    // 1.
    EXPECT_EQ(bars[0].color, (Rgba{0.2f, 0.6f, 0.9f, 0.95f}));
    EXPECT_EQ(bars[0].bar_width, 0.75f);
    EXPECT_EQ(bars[0].label, "Series 1");
    const auto fig = figure_copy(1);
    const auto& axes = axes_of(fig, 0);
    // bar sets the title, the axis labels and the grid itself, with no option given.
    EXPECT_EQ(axes.title, "Bar Chart");
    EXPECT_EQ(axes.x_label, "Category");
    EXPECT_EQ(axes.y_label, "Value");
    EXPECT_TRUE(axes.grid_enabled);

    // X and Y need not have the same orientation. The labels are the X values as text, with
    // decimals only where needed: 0.5 stays "0.5" and 10 becomes "10".
    ASSERT_TRUE(call("bar", {row({0.5, 1.5}), column({4, 5})}));
    EXPECT_EQ(records_of<BarChart>()[0].labels, (Texts{"0.5", "1.5"}));
    // A colour token may stand before the name/value pairs, and DisplayName replaces the default
    // "Series 1".
    ASSERT_TRUE(call("bar", {row({10, 20, 30}), column({4, 5, 6}), chars("r"), chars("DisplayName"), chars("d")}));
    bars = records_of<BarChart>();
    EXPECT_EQ(bars[0].labels, (Texts{"10", "20", "30"}));
    EXPECT_EQ(bars[0].color, (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(bars[0].label, "d");

    // A row vector is one series of bars at categories 1 to n, as a column is.
    ASSERT_TRUE(call("bar", {row({1, 2, 3})}));
    bars = records_of<BarChart>();
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].values, (Doubles{1, 2, 3}));
    EXPECT_EQ(bars[0].labels, (Texts{"1", "2", "3"}));
    ASSERT_TRUE(call("bar", {row({0.5, 1.5, 2.5}), row({4, 5, 6})}));
    EXPECT_EQ(records_of<BarChart>()[0].labels, (Texts{"0.5", "1.5", "2.5"}));
}

TEST_F(ChartsTest, BarGroupedAndStackedGeometry) {
    // The values are laid out by column, so the first series is 1, 2, 3 and the second 4, 5, 6.
    ASSERT_TRUE(call("bar", {matrix_of({1, 2, 3, 4, 5, 6}, 3, 2)}));
    auto rd = render_data_of(1);
    // Each column becomes a plot of its own, with three bars of four corners each, hence the 12
    // vertices.
    ASSERT_EQ(rd.size(), 2u);
    // Slots of 0.375: the first series centred at i + 1 - 0.1875, the second at i + 1 + 0.1875.
    ASSERT_EQ(rd[0].vertices.size(), 12u);
    // The width 0.75 is shared by two series. The first bar is centred at 1 - 0.1875 = 0.8125 and
    // reaches 0.1875 to each side, from 0.625 to 1.0, where the second series begins.
    EXPECT_FLOAT_EQ(rd[0].vertices[0].position[0], 0.625f);
    EXPECT_FLOAT_EQ(rd[0].vertices[1].position[0], 1.0f);
    EXPECT_FLOAT_EQ(rd[1].vertices[0].position[0], 1.0f);
    // Vertex 2 is a top corner, so its y is the height of the first bar in the second series.
    EXPECT_FLOAT_EQ(rd[1].vertices[2].position[1], 4.0f);
    EXPECT_EQ(records_of<BarChart>()[1].label, "Series 2");

    // The columns are (1, -2), (3, -4) and (NaN, -1). The layout word is accepted in capitals and
    // with blanks around it.
    ASSERT_TRUE(call("bar", {matrix_of({1, -2, 3, -4, std::nan(""), -1}, 2, 3), chars(" STACKED ")}));
    const auto bars = records_of<BarChart>();
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_EQ(bars[0].stack_offsets, (Doubles{0, 0}));
    // An offset is the sum of the earlier columns in that row: the first row stands on 1, the
    // second hangs from -2, and a column later from -2 - 4 = -6.
    EXPECT_EQ(bars[1].stack_offsets, (Doubles{1, -2}));
    EXPECT_EQ(bars[2].stack_offsets, (Doubles{0, -6}));  // NaN: offset 0, sums unchanged
    // Stacked series share one slot in each category, so the group counts as one, not three.
    EXPECT_EQ(bars[2].group_count, 1u);
    rd = render_data_of(1);
    EXPECT_FLOAT_EQ(rd[1].vertices[0].position[1], 1.0f);  // 1 + 3 stands on 1
    EXPECT_FLOAT_EQ(rd[1].vertices[2].position[1], 4.0f);
}

TEST_F(ChartsTest, BarErrorsLeaveTheFigure) {
    const UnchangedFigure fig;
    const char* kInvalid = "Marvex:bar:InvalidArgument";
    fig.expect("none", "bar", {}, "bar: invalid argument: expected at least one input", kInvalid);
    fig.expect("empty", "bar", {row({})}, "bar: invalid argument: input cannot be empty", kInvalid);
    // A plain number is not widened to a one-element vector but refused, and the message prints it
    // as Num(5.0).
    fig.expect("scalar", "bar", {num(5)}, "bar: invalid argument: cannot convert Num(5.0) to Tensor", kInvalid);
    // Unequal lengths come up only when the chart is built, so they carry the internal identifier
    // and not the invalid argument one.
    fig.expect("x length", "bar", {row({1, 2}), column({1, 2, 3})},
               "bar: internal operation failed: Data length mismatch: 2 labels, 3 values", "Marvex:bar:Internal");
    fig.expect("width", "bar", {row({1, 2}), chars("BarWidth"), num(0)}, "bar: BarWidth must be positive", nullptr);
    // The expected message is taken from the same bad Y without X, so the test shows that a
    // leading X does not change the error.
    fig.expect("string array Y", "bar", {row({1, 2}), string_row({"a", "b"})}, failure_of(call("bar", {string_row({"a", "b"})})).message,
               kInvalid);
}

TEST_F(ChartsTest, PieSlicesAndLabels) {
    const double h = number_of(call("pie", {row({1, 2, 3})}));
    EXPECT_EQ(text_of(get_of(h, "Type")), "pie");
    auto pies = records_of<PieChart>();
    ASSERT_EQ(pies.size(), 1u);
    auto slices = slice_labels(pies[0]);
    ASSERT_EQ(slices.size(), 3u);
    // The shares are 1/6, 2/6 and 3/6 of the sum, rounded to whole percents.
    EXPECT_EQ(slices[0].label, "17%");
    EXPECT_EQ(slices[1].label, "33%");
    EXPECT_EQ(slices[2].label, "50%");
    EXPECT_EQ(slices[1].color, (Rgba{0.85f, 0.325f, 0.098f, 1.0f}));
    const auto fig = figure_copy(1);
    const auto& axes = axes_of(fig, 0);
    EXPECT_EQ(axes.title, "Pie Chart");
    // The equal aspect keeps the disc round, and a pie turns the grid off where bar turns it on.
    EXPECT_TRUE(axes.axis_equal);
    EXPECT_FALSE(axes.grid_enabled);

    struct Case {
        std::string label;
        std::vector<Value> args;
        Texts labels;
    };
    // Values with a sum below 1 are taken as fractions of the disc, so 0.2 and 0.3 give 20% and
    // 30%, not 40% and 60%. An all-zero input must not divide by its zero sum. A char array given
    // with two values is a number format, but with a single value it is that slice's label, taken
    // literally. Negative zero counts as nonnegative.
    const Case cases[] = {
        {"part of the disc", {row({0.2, 0.3})}, {"20%", "30%"}},
        {"zeros", {row({0, 0})}, {"0%", "0%"}},
        {"cell", {row({1, 2}), cell_row({chars("a"), chars("b")})}, {"a", "b"}},
        {"string array", {row({1, 2}), string_row({"a", "b"})}, {"a", "b"}},
        {"format", {row({1, 2}), chars("%.1f%%")}, {"33.3%", "66.7%"}},
        {"one value takes no format", {row({1}), chars("%.1f%%")}, {"%.1f%%"}},
        {"negative zero", {row({1, -0.0})}, {"100%", "0%"}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(call("pie", c.args)) << c.label;
        Texts got;
        for (const auto& s : slice_labels(records_of<PieChart>()[0])) got.push_back(s.label);
        EXPECT_EQ(got, c.labels) << c.label;
    }

    // The numeric mask after the labels becomes one flag for each slice, here only for the second.
    ASSERT_TRUE(call("pie", {row({1, 2}), cell_row({chars("a"), chars("b")}), row({0, 1})}));
    pies = records_of<PieChart>();
    EXPECT_EQ(pies[0].explode, (std::vector<bool>{false, true}));
    slices = slice_labels(pies[0]);
    EXPECT_EQ(slices[0].offset[0], 0.0f);
    // A pulled-out slice moves in both x and y, so the test measures the length of its offset.
    EXPECT_GT(std::hypot(slices[1].offset[0], slices[1].offset[1]), 0.11f);
    // The palette has seven colours before it repeats: slice 7, the eighth, gets the colour of
    // slice 0.
    ASSERT_TRUE(call("pie", {row({1, 1, 1, 1, 1, 1, 1, 1})}));
    slices = slice_labels(records_of<PieChart>()[0]);
    EXPECT_EQ(slices[7].color, slices[0].color);
    // Two equal values make two half discs, so the first wedge ends at angle pi.
    ASSERT_TRUE(call("pie", {row({1, 1})}));
    const auto rd = render_data_of(1);
    ASSERT_EQ(rd.size(), 1u);
    // The first wedge: its centre, then its arc from angle 0 to pi.
    const auto& v = rd[0].vertices;
    // Guards the index 64 used below, the last arc point of the first wedge: vertex 0 is the
    // centre and vertices 1 to 64 run along the arc.
    ASSERT_GT(v.size(), 64u);
    EXPECT_EQ(v[0].position, (marvex_plot::core::Vec3{0, 0, 0}));
    EXPECT_EQ(v[1].position, (marvex_plot::core::Vec3{1, 0, 0}));
    EXPECT_NEAR(v[64].position[0], -1.0f, 1e-6);
    EXPECT_EQ(v[1].color, (Rgba{0.0f, 0.447f, 0.741f, 1.0f}));
}

TEST_F(ChartsTest, PieErrors) {
    const UnchangedFigure fig;
    const char* kId = "Marvex:pie:InvalidArgument";
    fig.expect("negative", "pie", {row({1, -1})}, "pie: invalid argument: values must be finite and nonnegative", kId);
    fig.expect("nan", "pie", {row({1, std::nan("")})}, "pie: invalid argument: values must be finite and nonnegative", kId);
    fig.expect("empty", "pie", {row({})}, "pie: invalid argument: pie: empty values", kId);
    // A mask of three entries does not fit two values, so it is not taken as an explode mask but
    // read as labels, which have to be strings.
    fig.expect("mask length", "pie", {row({1, 2}), row({1, 0, 1})}, "pie: invalid argument: labels must be strings", kId);
    fig.expect("label count", "pie", {row({1, 2}), cell_row({chars("a")})},
               "pie: invalid argument: labels must match values length", kId);
    fig.expect("scalar", "pie", {num(3)}, "pie: invalid argument: cannot convert Num(3.0) to Tensor", kId);
    fig.expect("numbers in a cell", "pie", {row({1, 2}), cell_row({num(1), num(2)})},
               "pie: invalid argument: labels must be strings", kId);
    // A real axes handle is consumed as the target and leaves no values, so its error differs from
    // that of the plain number 3 above.
    const double ax = number_of(call("gca", {}));
    fig.expect("lone handle", "pie", {num(ax)}, "pie: invalid argument: expected values input", kId);
}

TEST_F(ChartsTest, AreaStackedSeries) {
    const double h = number_of(call("area", {row({1, 2, 3})}));
    EXPECT_EQ(text_of(get_of(h, "Type")), "area");
    auto areas = records_of<AreaPlot>();
    ASSERT_EQ(areas.size(), 1u);
    // With Y alone, X counts the points from 1.
    EXPECT_EQ(areas[0].x_data, (Doubles{1, 2, 3}));
    EXPECT_EQ(areas[0].y_data, (Doubles{1, 2, 3}));
    // The first series has no lower curve and is filled to its baseline; later ones get the curve
    // below them as lower data.
    EXPECT_FALSE(areas[0].lower_data);
    EXPECT_EQ(areas[0].color, (Rgba{0.0f, 0.447f, 0.741f, 0.4f}));
    EXPECT_EQ(areas[0].label, "Series 1");
    EXPECT_EQ(figure_copy(1).axes_metadata.at(0).title, "Area");

    // The columns are (1, 3) and (2, 4). The second is stored already stacked, as 1 + 2 = 3 and 3
    // + 4 = 7, with (1, 3) as its lower curve.
    ASSERT_TRUE(call("area", {matrix_of({1, 3, 2, 4}, 2, 2), chars("BaseValue"), num(5)}));
    areas = records_of<AreaPlot>();
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0].x_data, (Doubles{1, 2}));
    EXPECT_EQ(areas[0].y_data, (Doubles{1, 3}));
    EXPECT_EQ(areas[0].baseline, 5.0);
    EXPECT_EQ(areas[1].lower_data, (Doubles{1, 3}));
    EXPECT_EQ(areas[1].y_data, (Doubles{3, 7}));
    EXPECT_EQ(areas[1].label, "Series 2");
    EXPECT_EQ(areas[1].color, (Rgba{0.85f, 0.325f, 0.098f, 0.4f}));
    const auto rd = render_data_of(1);
    ASSERT_EQ(rd.size(), 2u);
    // The base value 5 lies above the whole first series, so the lowest point comes from the data.
    EXPECT_FLOAT_EQ(rd[0].bounds->min[1], 1.0f);
    EXPECT_FLOAT_EQ(rd[1].bounds->max[1], 7.0f);

    // One colour token applies to all series, and its alpha of 1 replaces the default 0.4.
    ASSERT_TRUE(call("area", {row({10, 20}), matrix_of({1, 3, 2, 4}, 2, 2), chars("r")}));
    for (const auto& a : records_of<AreaPlot>()) EXPECT_EQ(a.color, (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(records_of<AreaPlot>()[1].x_data, (Doubles{10, 20}));
    // A line style without a colour leaves the fill at its default transparency.
    ASSERT_TRUE(call("area", {row({1, 2}), chars("--")}));
    EXPECT_EQ(records_of<AreaPlot>()[0].color[3], 0.4f);
    // A name alone must not count as a style that replaces the palette colour.
    ASSERT_TRUE(call("area", {row({1, 2}), chars("DisplayName"), chars("only a name")}));
    EXPECT_EQ(records_of<AreaPlot>()[0].color, (Rgba{0.0f, 0.447f, 0.741f, 0.4f}));
    ASSERT_TRUE(call("area", {row({1, 2}), chars("Color"), chars("g"), chars("DisplayName"), chars("g1")}));
    EXPECT_EQ(records_of<AreaPlot>()[0].color, (Rgba{0, 1, 0, 1}));
    EXPECT_EQ(records_of<AreaPlot>()[0].label, "g1");
}

TEST_F(ChartsTest, AreaErrors) {
    const UnchangedFigure fig;
    const char* kId = "Marvex:area:InvalidArgument";
    // The row vector Y is one series of two points, so it needs two X values, not three.
    fig.expect("x length", "area", {row({10, 20, 30}), row({1, 2})},
               "area: invalid argument: X length must match the number of rows in Y", kId);
    // A matrix is refused as X even when its row count matches that of Y.
    fig.expect("x matrix", "area", {matrix_of({1, 3, 2, 4}, 2, 2), matrix_of({1, 3, 2, 4}, 2, 2)},
               "area: invalid argument: X input must be a vector matching the row count of Y", kId);
    fig.expect("base value", "area", {row({1, 2}), chars("BaseValue"), chars("x")},
               "area: invalid argument: BaseValue must be numeric", kId);
    fig.expect("scalar", "area", {num(2)}, "area: invalid argument: cannot convert Num(2.0) to Tensor", kId);
    fig.expect("none", "area", {}, "area: invalid argument: expected Y or X,Y inputs", kId);
    const double ax = number_of(call("gca", {}));
    fig.expect("lone handle", "area", {num(ax)}, "area: invalid argument: expected data after axes handle", kId);
}

// A leading axes handle selects its figure and axes, which are cleared and drawn into.
TEST_F(ChartsTest, LeadingAxesHandleSelectsItsAxes) {
    const double left = number_of(call("subplot", {num(1), num(2), num(1)}));
    // Makes the right axes current, so the handle has to switch back to the left one for the
    // checks below to hold.
    ASSERT_TRUE(call("subplot", {num(1), num(2), num(2)}));
    for (const char* name : {"pie", "area", "quiver", "histogram", "scatter"}) {
        // The same arguments suit all five charts, though the second vector plays a different
        // part: for pie it is the explode mask, for area the Y values.
        ASSERT_TRUE(call(name, {num(left), row({1, 2}), row({1, 2})})) << name;
        EXPECT_EQ(current_axes_of(1), 0u) << name;
        const auto fig = figure_copy(1);
        // One plot in the figure means that the chart of the previous round was cleared before
        // this one was drawn.
        ASSERT_EQ(fig.plot_axes_indices.size(), 1u) << name;
        EXPECT_EQ(fig.plot_axes_indices[0], 0u) << name;
        // Makes the right axes current again; without this the next round would start on the left
        // and prove nothing.
        ASSERT_TRUE(call("subplot", {num(1), num(2), num(2)}));
    }
}

// Each chart drawn in red reaches the printed image.
TEST_F(ChartsTest, PrintedCharts) {
    const std::array<int, 3> red{255, 0, 0};
    const Value y = column({3, 1, 2}), x = row({1, 2, 3});
    struct Case {
        const char* name;
        std::vector<Value> args;
    };
    // Markers of size 400 and arrows of line width 4 make the thin charts cover enough pixels for
    // the count below.
    const Case cases[] = {
        {"bar", {y, chars("r")}},
        {"area", {y, chars("r")}},
        {"scatter", {x, x, num(400), chars("r"), chars("filled")}},
        {"scatter3", {x, x, x, num(400), chars("r"), chars("filled")}},
        {"quiver", {x, x, x, x, chars("r"), chars("LineWidth"), num(4)}},
        {"histogram", {row({1, 2, 2, 3, 3, 3}), chars("FaceColor"), chars("r")}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(call(c.name, c.args)) << c.name;
        // The threshold only shows that the chart was drawn in its colour; it does not fix the
        // exact area.
        EXPECT_GT(printed_pixels_near(red), 100u) << c.name;
    }
    ASSERT_TRUE(call("pie", {row({1, 1})}));
    // The colour (0.85, 0.325, 0.098) times 255 rounds to 217, 83, 25. It fills half the disc,
    // which allows the higher threshold.
    EXPECT_GT(printed_pixels_near({217, 83, 25}), 1000u);  // the second palette colour
    ASSERT_TRUE(call("cla", {}));
    EXPECT_EQ(printed_pixels_near(red), 0u);
}

// Device arrays are downloaded (no shared plotting context) and drawn as their host values.
TEST_F(ChartsTest, DeviceInputsDrawOnTheHost) {
    ThreadFakeProvider p;
    // One device array serves all the charts below, so each of them has to leave it usable for the
    // next.
    const Value y(p.upload(1, {{3, 1, 2}, {3, 1}}, {3, 1}));
    ASSERT_TRUE(call("bar", {y}));
    EXPECT_EQ(records_of<BarChart>()[0].values, (Doubles{3, 1, 2}));
    ASSERT_TRUE(call("pie", {y}));
    EXPECT_EQ(records_of<PieChart>()[0].values, (Doubles{3, 1, 2}));
    ASSERT_TRUE(call("area", {row({1, 2, 3}), y}));
    EXPECT_EQ(records_of<AreaPlot>()[0].y_data, (Doubles{3, 1, 2}));
    ASSERT_TRUE(call("quiver", {y, y, y, y}));
    EXPECT_EQ(records_of<marvex_plot::plots::QuiverPlot>()[0].u_data, (Doubles{3, 1, 2}));
    // hist and histogram are compared with the results for the same host values, so this test does
    // not depend on the binning rules.
    EXPECT_EQ(numbers_of(call("hist", {y, num(2)})), numbers_of(call("hist", {column({3, 1, 2}), num(2)})));
    const double h = number_of(call("histogram", {y}));
    EXPECT_EQ(elements_of(get_of(h, "BinCounts")), elements_of(call("histcounts", {column({3, 1, 2})})));
}

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops
