// stairs and stem: grammar, options, records, axes decorations and error rows.
#include "marvex/marvex-runtime/builtins/plotting/ops/plot_ops_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace {

using marvex_plot::plots::StairsPlot;
using marvex_plot::plots::StemPlot;
using StepPlotsTest = FreshRegistry;
using Rgba = std::array<float, 4>;

// Both must equal the identifier column of the INVALID_ARGUMENT row of their builtin. The error
// cases below expect this one identifier and differ only in the message.
constexpr const char* kStairsId = "Marvex:stairs:InvalidArgument";
constexpr const char* kStemId = "Marvex:stem:InvalidArgument";

// Collects copies of all records of one plot type in the current figure, in stored order. Since
// the results are copies, a test has to call this again after each new plot to see its effect.
template <class R>
std::vector<R> records() {
    std::vector<R> out;
    // Naming the plots member directly in the range keeps a figure returned by value alive for the
    // whole loop.
    for (const auto& e : figure_copy(current_figure()).plots)
        if (auto* r = e.as<R>()) out.push_back(*r);
    return out;
}

// Checks what stairs and stem set on the current axes without being asked: the labels X and Y and
// a visible grid. Only the title differs between the two, so it is the parameter.
void expect_decorations(std::string_view title) {
    const auto fig = figure_copy(current_figure());
    // The reference points into fig, so the copy has to be held in a local variable for as long as
    // ax is used.
    const auto& ax = axes_of(fig, fig.current_axes);
    EXPECT_EQ(ax.title, std::string(title));
    EXPECT_EQ(ax.x_label, "X");
    EXPECT_EQ(ax.y_label, "Y");
    EXPECT_TRUE(ax.grid_enabled);
}

// Draws three times in the same axes. The record count stays at 1, which shows that a new call
// replaces the previous staircase instead of adding to it.
TEST_F(StepPlotsTest, StairsRecords) {
    const double h = number_of(call("stairs", {row({1, 3, 2})}));
    EXPECT_EQ(text_of(get_of(h, "Type")), "stairs");
    expect_decorations("Stairs");
    auto rs = records<StairsPlot>();
    ASSERT_EQ(rs.size(), 1u);
    // Only Y = {1, 3, 2} was passed, so these are the default positions counted from 1 and not the
    // sorted data.
    EXPECT_EQ(rs[0].x_data, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(rs[0].label, "Data");
    EXPECT_FALSE(rs[0].marker.has_value());

    // The requested width of 0.2 comes back as 0.5, the lower bound applied to line widths.
    ASSERT_TRUE(call("stairs", {row({1, 2, 3}), row({1, 2, 3}), chars("--"), chars("LineWidth"), num(0.2)}));
    rs = records<StairsPlot>();
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].line_width, 0.5f);
    // In "ro" the r gives the colour and the o a marker. Plain stairs have no marker, so its
    // presence, fill and size of 6 all come from the spec.
    ASSERT_TRUE(call("stairs", {row({1, 2, 3}), row({1, 2, 3}), chars("ro")}));
    rs = records<StairsPlot>();
    EXPECT_EQ(rs[0].color, (Rgba{1, 0, 0, 1}));
    ASSERT_TRUE(rs[0].marker.has_value());
    EXPECT_TRUE(rs[0].marker->filled);
    EXPECT_EQ(rs[0].marker->size, 6.0f);
}

// One valid plot is drawn first and its revision noted. All the failing calls then run against
// that same figure, so a change made by any of them would show up in the final two checks.
TEST_F(StepPlotsTest, StairsErrorsLeaveAxesAlone) {
    ASSERT_TRUE(call("stairs", {row({1, 2})}));
    const auto revision = revision_of(1);
    const Value x = row({1, 2, 3});
    expect_failure("none", "stairs", {},
                   "stairs: invalid argument: expected Y data or X/Y data after optional axes handle", kStairsId);
    // A scalar and a one-element row fail at different points: 5 is not accepted as an array at
    // all, while {7} is accepted and then found too short.
    expect_failure("scalar", "stairs", {num(5)}, "stairs: invalid argument: stairs: cannot convert Num(5.0) to Tensor",
                   kStairsId);
    expect_failure("one sample", "stairs", {row({7})},
                   "stairs: invalid argument: stairs: inputs must contain at least two elements", kStairsId);
    // A third array straight after X and Y is read as another data series. In the next case a
    // number follows the style "r", so it is reported as data mixed with styles instead.
    expect_failure("data after data", "stairs", {x, x, row({4, 5, 6})},
                   "stairs: invalid argument: stairs: additional data series must precede style arguments", kStairsId);
    expect_failure("interleaved", "stairs", {x, x, chars("r"), num(2)},
                   "stairs: invalid argument: stairs: per-series styles interleaved with data are not supported yet",
                   kStairsId);
    // X has three elements and Y two. Both are long enough on their own, so only the comparison
    // can fail.
    expect_failure("lengths", "stairs", {x, row({1, 2})},
                   "stairs: invalid argument: stairs: X and Y inputs must have the same number of elements", kStairsId);
    EXPECT_EQ(revision_of(1), revision);
    EXPECT_EQ(records<StairsPlot>().size(), 1u);
}

// Goes from the defaults to explicit options. Each call redraws the stem plot, so each block of
// checks sees only the options of its own call.
TEST_F(StepPlotsTest, StemRecordsAndOptions) {
    const double h = number_of(call("stem", {row({1, 2, 3})}));
    EXPECT_EQ(text_of(get_of(h, "Type")), "stem");
    expect_decorations("Stem");
    auto rs = records<StemPlot>();
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].x_data, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(rs[0].baseline, 0.0);
    EXPECT_TRUE(rs[0].baseline_visible);
    EXPECT_EQ(rs[0].label, "Data");
    // Unlike stairs, stem has a marker without being asked for one, drawn hollow in the default
    // blue.
    ASSERT_TRUE(rs[0].marker.has_value());
    EXPECT_FALSE(rs[0].marker->filled);
    EXPECT_EQ(rs[0].marker->face_color, (Rgba{0, 0.447f, 0.741f, 1}));

    // Upper case and the trailing space are deliberate: the token has to be recognised regardless
    // of both, and directly after a lone Y.
    ASSERT_TRUE(call("stem", {row({1, 2, 3}), chars("FILLED ")}));
    EXPECT_TRUE(records<StemPlot>()[0].marker->filled);

    // Mixes a line spec with pairs in one call. The r colours the stems and the baseline,
    // BaseValue moves the baseline to 2, and the width 0.3 is raised to 0.5.
    ASSERT_TRUE(call("stem", {row({1, 2, 3}), row({4, 5, 6}), chars("r"), chars("BaseValue"), num(2), chars("BaseLine"),
                              chars("off"), chars("LineWidth"), num(0.3)}));
    rs = records<StemPlot>();
    EXPECT_EQ(rs[0].baseline, 2.0);
    EXPECT_FALSE(rs[0].baseline_visible);
    EXPECT_EQ(rs[0].color, (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(rs[0].baseline_color, (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(rs[0].line_width, 0.5f);
    EXPECT_EQ(rs[0].marker->face_color, (Rgba{0, 0.447f, 0.741f, 1}));  // default marker stays blue

    // Here the spec names a marker as well, so the marker takes the red and is filled. With "r"
    // alone, in the previous call, it kept its own colour.
    ASSERT_TRUE(call("stem", {row({1, 2, 3}), row({4, 5, 6}), chars("ro")}));
    rs = records<StemPlot>();
    EXPECT_TRUE(rs[0].marker->filled);
    EXPECT_EQ(rs[0].marker->face_color, (Rgba{1, 0, 0, 1}));
}

// No plot is drawn beforehand, unlike the stairs error test, so the last check can show that none
// of the failing calls opened a figure.
TEST_F(StepPlotsTest, StemErrors) {
    const Value x = row({1, 2, 3});
    expect_failure("none", "stem", {}, "stem: invalid argument: stem: expected at least Y data", kStemId);
    expect_failure("scalar", "stem", {num(5)}, "stem: invalid argument: stem: cannot convert Num(5.0) to Tensor",
                   kStemId);
    expect_failure("base value", "stem", {x, x, chars("BaseValue"), Value(true)},
                   "stem: invalid argument: stem: BaseValue must be numeric", kStemId);
    expect_failure("baseline", "stem", {x, x, chars("BaseLine"), chars("maybe")},
                   "stem: invalid argument: stem: BaseLine must be logical", kStemId);
    expect_failure("lengths", "stem", {row({1, 2}), x},
                   "stem: invalid argument: stem: X and Y inputs must have the same number of elements", kStemId);
    // Stem rejects zero samples, while the corresponding stairs message asks for at least two.
    expect_failure("empty", "stem", {row({})}, "stem: invalid argument: stem: X and Y must be same non-zero length",
                   kStemId);
    // BaseValue has no value after it, so it is not taken as a pair. Only the failure is checked
    // here, not its text.
    EXPECT_FALSE(call("stem", {x, x, chars("BaseValue")}));  // goes to the style parser
    EXPECT_FALSE(figure_open(1));
}

// Builds two side-by-side axes and draws into each through its handle. Besides directing the plot,
// the handle makes its axes current, which later calls without a handle depend on.
TEST_F(StepPlotsTest, LeadingAxesHandleSelectsThatAxes) {
    const double first = number_of(call("subplot", {num(1), num(2), num(1)}));
    const double second = number_of(call("subplot", {num(1), num(2), num(2)}));
    // The second subplot call left the second axes current, so this plot lands there without a
    // handle. It is the record that stairs must later remove.
    ASSERT_TRUE(call("plot", {row({1, 2})}));  // on the second axes
    ASSERT_TRUE(call("stem", {num(first), row({1, 2})}));
    // Axes indices count from 0, while the subplot positions passed above count from 1.
    EXPECT_EQ(current_axes_of(1), 0u);
    ASSERT_TRUE(call("stairs", {num(second), row({1, 2})}));
    EXPECT_EQ(current_axes_of(1), 1u);
    const auto fig = figure_copy(1);
    // Three plots were drawn, but stairs replaced the line plot in the second axes, leaving one
    // stem and one staircase. The stem in the first axes must survive that clearing.
    ASSERT_EQ(fig.plots.size(), 2u);  // the second axes was cleared for stairs
    EXPECT_EQ(axes_of(fig, 0).title, "Stem");
    EXPECT_EQ(axes_of(fig, 1).title, "Stairs");
}

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops
