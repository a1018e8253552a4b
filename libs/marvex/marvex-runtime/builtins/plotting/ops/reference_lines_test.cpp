// xline and yline: coordinates, the label-or-style grammar, options, handles and errors.
#include "marvex/marvex-runtime/builtins/plotting/ops/plot_ops_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace {

using marvex_plot::core::LineStyle;
using marvex_plot::plots::ReferenceLine;
using marvex_plot::plots::ReferenceOrientation;
using ReferenceLinesTest = FreshRegistry;
using Rgba = std::array<float, 4>;

// Runs xline and yline through the builtin call path and checks the ReferenceLine records they
// leave in figure 1. This helper copies those records in plot order, skipping other plot kinds,
// and single() builds on it to look at one call at a time. The tests cover defaults and handle
// numbering, then how free text is sorted into label, style or option name, and last the exact
// failure messages. Most calls go to xline, with yline used for horizontal lines and for a matrix
// of coordinates.
std::vector<ReferenceLine> reference_lines() {
    std::vector<ReferenceLine> out;
    // The pointer from as() is null for other plot kinds and otherwise points into the figure
    // being looped over, so the record is copied out before the loop ends.
    for (const auto& e : figure_copy(1).plots)
        if (auto* r = e.as<ReferenceLine>()) out.push_back(*r);
    return out;
}

// The one line a call on fresh axes adds.
ReferenceLine single(std::string_view name, BuiltinArgs args) {
    // Clearing the axes first keeps lines from earlier calls out of the count. The checks here are
    // EXPECT because the ASSERT macros return without a value and cannot be used in a function
    // that returns one.
    EXPECT_TRUE(call("cla", {}));
    const auto r = call(name, std::move(args));
    EXPECT_TRUE(r) << failure_of(r);
    auto ls = reference_lines();
    EXPECT_EQ(ls.size(), 1u);
    // A failed call may leave no line; a default record then avoids indexing an empty vector, and
    // the failure is already recorded.
    return ls.empty() ? ReferenceLine{} : ls[0];
}

TEST_F(ReferenceLinesTest, DefaultsHandlesAndOrder) {
    // A plot is drawn first so the test can tell adding a line from replacing the contents of the
    // axes: two plots must remain after xline.
    ASSERT_TRUE(call("plot", {row({1, 2})}));
    const double h = number_of(call("xline", {num(2)}));
    EXPECT_EQ(text_of(get_of(h, "Type")), "constantline");
    auto ls = reference_lines();
    ASSERT_EQ(ls.size(), 1u);
    EXPECT_EQ(figure_copy(1).plots.size(), 2u);  // the plotted line stays
    EXPECT_EQ(ls[0].value, 2.0);
    EXPECT_EQ(ls[0].orientation, ReferenceOrientation::Vertical);
    EXPECT_EQ(ls[0].color, (Rgba{0, 0, 0, 1}));
    EXPECT_EQ(ls[0].line_width, 1.0f);
    EXPECT_EQ(ls[0].line_style, LineStyle::Solid);
    EXPECT_FALSE(ls[0].label.has_value());
    EXPECT_TRUE(ls[0].visible);
    EXPECT_EQ(ls[0].label_orientation, "aligned");
    const auto figure = figure_copy(1);
    EXPECT_TRUE(axes_of(figure, 0).grid_enabled);

    // A 2-by-2 matrix gives four lines, one per element in stored order. With the earlier xline at
    // index 0, the values 1 and 3 land at indexes 1 and 2.
    const auto handles = elements_of(call("yline", {Value(make_tensor_2d({1, 3, 2, 4}, 2, 2).value())}));
    ASSERT_EQ(handles.size(), 4u);
    for (double x : handles) EXPECT_TRUE(plot_handle_live(x));
    ls = reference_lines();
    ASSERT_EQ(ls.size(), 5u);
    EXPECT_EQ(ls[1].value, 1.0);
    EXPECT_EQ(ls[2].value, 3.0);
    EXPECT_EQ(ls[4].orientation, ReferenceOrientation::Horizontal);
    // A logical value is accepted as a coordinate, and its handle follows directly on the last one
    // yline returned.
    EXPECT_EQ(number_of(call("xline", {Value(true)})), handles.back() + 1);
}

TEST_F(ReferenceLinesTest, LabelOrStyle) {
    // Style and label are accepted in either order; the next call swaps them and must give the
    // same label and colour.
    auto r = single("yline", {num(0.5), chars("--r"), chars("Limit")});
    EXPECT_EQ(r.color, (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(r.line_style, LineStyle::Dashed);
    EXPECT_EQ(r.line_width, 1.0f);
    EXPECT_EQ(r.label, "Limit");
    r = single("yline", {num(0.5), chars("Limit"), chars("--r")});
    EXPECT_EQ(r.label, "Limit");
    EXPECT_EQ(r.color, (Rgba{1, 0, 0, 1}));
    // "Alpha" does not parse as a style, so it becomes the label, and "B" is then read as the
    // colour blue, in upper case too.
    r = single("xline", {num(3), chars("Alpha"), chars("B")});
    EXPECT_EQ(r.label, "Alpha");
    EXPECT_EQ(r.color, (Rgba{0, 0, 1, 1}));
    r = single("xline", {num(3), chars("--")});
    EXPECT_FALSE(r.label.has_value());
    EXPECT_EQ(r.color, (Rgba{0, 0, 0, 1}));
    // An option name directly after the coordinate starts the name-value pairs and is not taken as
    // a label.
    r = single("xline", {num(3), chars("LineWidth"), num(3)});
    EXPECT_EQ(r.line_width, 3.0f);
    EXPECT_EQ(r.color, (Rgba{0, 0, 0, 1}));
    r = single("xline", {num(3), chars("Color"), chars("g")});
    EXPECT_EQ(r.color, (Rgba{0, 1, 0, 1}));
    EXPECT_EQ(r.line_width, 1.0f);
    // DisplayName also sets the label, so "L" replaces the earlier "Threshold" in both fields.
    r = single("xline", {num(3), chars("Threshold"), chars("DisplayName"), chars("L")});
    EXPECT_EQ(r.label, "L");
    EXPECT_EQ(r.display_name, "L");
    r = single("xline", {num(3), chars("Visible"), chars("off"), chars("LabelOrientation"), chars("Horizontal")});
    EXPECT_FALSE(r.visible);
    EXPECT_EQ(r.label_orientation, "horizontal");
    // An unknown word for Visible is no error and leaves the line visible, unlike the array value
    // in the Errors test.
    r = single("xline", {num(3), chars("Visible"), chars("maybe")});
    EXPECT_TRUE(r.visible);
}

TEST_F(ReferenceLinesTest, Errors) {
    struct Case {
        const char* label;
        std::vector<Value> args;
        const char* message;
    };
    // After a style has been read, a second style counts as an option name without a value, so
    // "two specs" gets the pairs message, while two plain texts get the extra label message.
    const Case cases[] = {
        {"none", {}, "xline: expected a coordinate argument"},
        {"empty", {row({})}, "xline: coordinate vector cannot be empty"},
        {"nan", {num(NAN)}, "xline: coordinate values must be finite"},
        {"inf", {row({1, INFINITY})}, "xline: coordinate values must be finite"},
        {"text", {chars("a")}, "xline: cannot convert CharArray(CharArray { data: ['a'], rows: 1, cols: 1 }) to Tensor"},
        {"extra label", {num(3), chars("Alpha"), chars("Beta")}, "xline: unexpected extra label or style argument"},
        {"two specs", {num(3), chars("--"), chars("r")}, "xline: name-value arguments must come in pairs"},
        {"spec after pair", {num(3), chars("LineWidth"), num(2), chars("r")},
         "xline: name-value arguments must come in pairs"},
        {"name alone", {num(3), chars("LineWidth")}, "xline: name-value arguments must come in pairs"},
        {"number option", {num(3), num(5)}, "xline: style and option names must be strings"},
        {"visible array", {num(3), chars("Visible"), row({1, 0})}, "xline: Visible must be boolean"},
        {"orientation kind", {num(3), chars("LabelOrientation"), num(1)}, "xline: LabelOrientation must be a string"},
        {"orientation word", {num(3), chars("LabelOrientation"), chars("vertical")},
         "xline: LabelOrientation must be 'aligned' or 'horizontal'"},
    };
    for (const Case& c : cases) {
        const auto r = call("xline", c.args);
        // ASSERT ends the test on an unexpected success, since error() below needs a failed
        // result.
        ASSERT_FALSE(r) << c.label;
        EXPECT_EQ(r.error().message, c.message) << c.label;
        EXPECT_FALSE(r.error().identifier.has_value()) << c.label;
    }
    // Each call above failed, and none of them may have opened a figure on the way.
    EXPECT_FALSE(figure_open(1));
}

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops
