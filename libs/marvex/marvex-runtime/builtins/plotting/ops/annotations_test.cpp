// text and legend called by name.
#include "marvex/marvex-runtime/builtins/plotting/ops/plot_ops_test_support.hpp"

#include <cmath>

#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace {

using AnnotationsTest = FreshRegistry;
// This is 2 to the 40th, small enough for a double to hold it and the next few integers exactly,
// so handles can be compared with ==.
constexpr double kFirstPlotHandle = 1099511627776.0;

TEST_F(AnnotationsTest, TextAddsAnnotationsWithHandles) {
    EXPECT_EQ(number_of(call("text", {num(1), num(2), chars("A")})), kFirstPlotHandle);
    // The number in third place is the z coordinate, because the label only follows after it. The
    // option pair comes last.
    EXPECT_EQ(number_of(call("text", {num(1), num(2), num(3), str("B"), chars("FontSize"), num(9)})),
              kFirstPlotHandle + 1);
    // Vectors do not add one annotation per element. The first element of each gives the position,
    // here 1 and 3, and the cell entries are joined by a line break into one text.
    EXPECT_EQ(number_of(call("text", {row({1, 2}), row({3, 4}), cell_row({chars("first"), chars("second")})})),
              kFirstPlotHandle + 2);
    // 1e40 is too large for a float; the call still succeeds and stores infinity, as checked
    // below.
    ASSERT_TRUE(call("text", {num(0), num(1e40), chars("far")}));
    const auto f = figure_copy(1);
    const auto& list = axes_of(f, 0).annotations;
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].text, "A");
    EXPECT_EQ(list[0].position, (marvex_plot::core::Vec3{1, 2, 0}));
    EXPECT_EQ(list[1].position, (marvex_plot::core::Vec3{1, 2, 3}));
    EXPECT_EQ(list[1].style.font_size, 9.0f);
    EXPECT_EQ(list[2].position, (marvex_plot::core::Vec3{1, 3, 0}));
    EXPECT_EQ(list[2].text, "first\nsecond");
    EXPECT_TRUE(std::isinf(list[3].position[1]));
    // Each of the four calls raises the revision by exactly one.
    EXPECT_EQ(revision_of(1), 4u);
    auto reg = builtins::plotting::plot_registry();
    // The second handle must lead back to the second annotation, whose index is 1.
    const auto& entry = reg->handles.entries.at(static_cast<std::uint64_t>(kFirstPlotHandle + 1));
    EXPECT_EQ(entry.kind, builtins::plotting::PlotObjectKind::Text);
    EXPECT_EQ(entry.element_index, 1u);
}

TEST_F(AnnotationsTest, TextOnAnotherAxes) {
    ASSERT_TRUE(call("subplot", {num(1), num(2), num(1)}));
    // The leading number is taken as an axes handle and not as x, so the text lands on the second
    // axes.
    ASSERT_TRUE(call("text", {num(1048577), num(1), num(2), chars("R")}));
    const auto figure = figure_copy(1);
    EXPECT_EQ(axes_of(figure, 1).annotations.size(), 1u);
    // Addressing axes by handle also makes them the current ones.
    EXPECT_EQ(current_axes_of(1), 1u);
}

// The failures are checked for both message and identifier, and at the end for having left the
// figure untouched.
TEST_F(AnnotationsTest, TextErrorsCarryTheirRows) {
    const std::string bad = "text: invalid argument: ";
    const char* id = "Marvex:text:InvalidArgument";
    expect_failure("two", "text", {num(1), num(2)}, bad + "expected text(x, y, label) or text(x, y, z, label)", id);
    // Three numbers fill x, y and z, which leaves no argument for the label.
    expect_failure("no label", "text", {num(1), num(2), num(3)}, bad + "expected annotation string", id);
    expect_failure("x", "text", {chars("a"), num(2), chars("b")}, bad + "x must be numeric", id);
    expect_failure("y", "text", {num(1), chars("a"), chars("b")}, bad + "y must be numeric", id);
    // With four numbers the last one stands where the label belongs.
    expect_failure("label", "text", {num(1), num(2), num(3), num(4)}, bad + "label must be text", id);
    // A logical value does not pass as a coordinate.
    expect_failure("z", "text", {num(1), num(2), Value(true), chars("A")}, bad + "z must be numeric for the 3-D form", id);
    expect_failure("pairs", "text", {num(1), num(2), chars("A"), chars("FontSize")},
                   bad + "text: property/value arguments must come in pairs", id);
    // Even though x, y and label would fit these three arguments, the large number is tried as an
    // axes handle and refused.
    expect_failure("axes", "text", {num(1500000), num(2), chars("far")}, bad + "text: invalid axes handle", id);
    const auto figure = figure_copy(1);
    EXPECT_TRUE(axes_of(figure, 0).annotations.empty());
    // Failed calls must not raise the revision.
    EXPECT_EQ(revision_of(1), 0u);
}

// Two visible lines, optionally a hidden one in front, on axes 0 of figure 1.
void place_lines(bool hidden_first) {
    // Without hold each new line would replace the one before it.
    ASSERT_TRUE(call("hold", {chars("on")}));
    if (hidden_first) {
        place_test_line();
        auto reg = builtins::plotting::plot_registry();
        // Hides the line placed just above, which is the last in the list at this point.
        reg->figure_mut(1).figure.plots.back().as<marvex_plot::plots::LinePlot>()->visible = false;
    }
    place_test_line();
    place_test_line();
}

// Lists the labels in plotting order, hidden elements included; nullopt means the element has
// none.
std::vector<std::optional<std::string>> labels_of_figure_1() {
    std::vector<std::optional<std::string>> out;
    for (const auto& e : figure_copy(1).plots) out.push_back(e.label());
    return out;
}

TEST_F(AnnotationsTest, LegendHandsLabelsToVisibleElements) {
    place_lines(true);
    // The hidden line is passed over, so "a" and "b" go to the two visible ones and the surplus
    // "c" is ignored.
    EXPECT_EQ(number_of(call("legend", {chars("a"), str("b"), chars("c")})), 16777221);
    EXPECT_EQ(labels_of_figure_1(), (std::vector<std::optional<std::string>>{std::nullopt, "a", "b"}));
    // Fewer labels than lines change only the first ones; "b" stays from the call before.
    ASSERT_TRUE(call("legend", {chars("z")}));
    EXPECT_EQ(labels_of_figure_1(), (std::vector<std::optional<std::string>>{std::nullopt, "z", "b"}));
    // A cell inside the cell is one label of several rows, joined by a line break.
    ASSERT_TRUE(call("legend", {cell_row({chars("u"), cell_row({chars("v"), chars("w")})})}));
    EXPECT_EQ(labels_of_figure_1(), (std::vector<std::optional<std::string>>{std::nullopt, "u", "v\nw"}));
    ASSERT_TRUE(call("legend", {string_row({"p", "q"})}));
    EXPECT_EQ(labels_of_figure_1(), (std::vector<std::optional<std::string>>{std::nullopt, "p", "q"}));
    // "on" switches the legend only when it stands alone.
    ASSERT_TRUE(call("legend", {chars("on"), chars("x")}));  // two labels
    EXPECT_EQ(labels_of_figure_1(), (std::vector<std::optional<std::string>>{std::nullopt, "on", "x"}));
    ASSERT_TRUE(call("legend", {chars("a"), chars("String"), cell_row({chars("z")})}));  // String is dropped
    EXPECT_EQ(labels_of_figure_1(), (std::vector<std::optional<std::string>>{std::nullopt, "a", "x"}));
}

TEST_F(AnnotationsTest, LegendPieTakesOneLabelPerSlice) {
    {
        auto reg = builtins::plotting::plot_registry();
        marvex_plot::plots::PieChart pie;
        pie.values = {1, 2, 3};
        // The pie is added before the lines, so it is first in line when labels are handed out.
        reg->figure_mut(1).figure.add_plot(pie, 0);
    }
    place_lines(false);
    // Three labels go to the three slices, the fourth to the first line, and the second line gets
    // none.
    ASSERT_TRUE(call("legend", {chars("p"), chars("q"), chars("r"), chars("s")}));
    const auto f = figure_copy(1);
    EXPECT_EQ(f.plots[0].as<marvex_plot::plots::PieChart>()->slice_labels, (std::vector<std::string>{"p", "q", "r"}));
    EXPECT_EQ(f.plots[1].label(), "s");
    // The list of slice labels is replaced as a whole: one label leaves one entry, not "p"
    // followed by the old "q" and "r".
    ASSERT_TRUE(call("legend", {chars("p")}));
    EXPECT_EQ(figure_copy(1).plots[0].as<marvex_plot::plots::PieChart>()->slice_labels, (std::vector<std::string>{"p"}));
}

TEST_F(AnnotationsTest, LegendModesAndOptions) {
    ASSERT_TRUE(call("legend", {chars("a"), chars("Location"), chars("north"), chars("location"), chars("south")}));
    auto figure = figure_copy(1);
    auto a = axes_of(figure, 0);
    EXPECT_EQ(a.legend_style.location, "north");  // the pair nearer the front wins
    ASSERT_TRUE(call("legend", {chars("off")}));
    figure = figure_copy(1);
    a = axes_of(figure, 0);
    EXPECT_FALSE(a.legend_enabled);
    EXPECT_FALSE(a.legend_style.location);  // the style is replaced
    // Mode words are trimmed and matched in any case.
    ASSERT_TRUE(call("legend", {chars(" SHOW ")}));
    figure = figure_copy(1);
    EXPECT_TRUE(axes_of(figure, 0).legend_enabled);
    ASSERT_TRUE(call("legend", {chars("boxoff")}));
    figure = figure_copy(1);
    EXPECT_EQ(axes_of(figure, 0).legend_style.box_visible, false);
    ASSERT_TRUE(call("legend", {chars("hide")}));
    EXPECT_FALSE(figure_copy(1).legend_enabled);  // the figure-level copy follows
    // The option values are stored with little change: the orientation even keeps its capital
    // letter.
    ASSERT_TRUE(call("legend", {chars("a"), chars("FontSize"), num(12), chars("TextColor"), chars("r"),
                                chars("Box"), Value(true), chars("Orientation"), chars("Horizontal")}));
    figure = figure_copy(1);
    a = axes_of(figure, 0);
    EXPECT_EQ(a.legend_style.font_size, 12.0f);
    EXPECT_TRUE(a.legend_style.color);
    EXPECT_EQ(a.legend_style.box_visible, true);
    EXPECT_EQ(a.legend_style.orientation, "Horizontal");
    // Options are only split off behind a label. With "Location" in front all three texts are
    // labels, and the location stays unset.
    ASSERT_TRUE(call("legend", {chars("Location"), chars("north"), chars("a")}));  // three labels
    figure = figure_copy(1);
    EXPECT_FALSE(axes_of(figure, 0).legend_style.location);
    // A call without arguments is valid and returns the same handle as a call with labels.
    EXPECT_EQ(number_of(call("legend", {})), 16777221);
}

TEST_F(AnnotationsTest, LegendErrorsChangeNothing) {
    place_lines(false);
    ASSERT_TRUE(call("legend", {chars("keep")}));
    // Taken after the successful call, so that any later change shows as a difference.
    const std::uint64_t before = revision_of(1);
    const std::string bad = "legend: invalid argument: ";
    const char* id = "Marvex:legend:InvalidArgument";
    // "LineWidth" is not a legend option, so the pair is not split off and the number is judged as
    // a label.
    expect_failure("number label", "legend", {chars("a"), chars("LineWidth"), num(2)},
                   bad + "legend: labels must be strings or char arrays", id);
    expect_failure("empty cell", "legend", {cell_row({})}, bad + "legend: labels cannot be empty", id);
    expect_failure("font size", "legend", {chars("a"), chars("FontSize"), chars("big")},
                   bad + "legend: FontSize must be numeric", id);
    // The value of "String" is still validated, although a valid one has no effect.
    expect_failure("string value", "legend", {chars("a"), chars("String"), num(5)},
                   bad + "legend: labels must be strings or char arrays", id);
    expect_failure("box", "legend", {chars("a"), chars("Box"), chars("maybe")}, bad + "legend: Box must be logical", id);
    // The same number is a valid handle in the subplot test above, but this figure has no second
    // axes.
    expect_failure("axes", "legend", {num(1048577), chars("a")}, bad + "legend: invalid axes handle", id);
    EXPECT_EQ(revision_of(1), before);
    // The label from before the failures must still be there, even though several of those calls
    // began with a valid one.
    EXPECT_EQ(figure_copy(1).plots[0].label(), "keep");
}

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops
