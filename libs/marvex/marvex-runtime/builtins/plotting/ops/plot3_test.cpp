// plot3: triplet grammar, default styles and labels, axes settings, errors; parse_xyz_inputs.
#include "marvex/marvex-runtime/builtins/plotting/ops/common/line_inputs.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/plot_ops_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace {

namespace plotting = builtins::plotting;
using marvex_plot::core::LineStyle;
using marvex_plot::plots::Line3Plot;
using Plot3Test = FreshRegistry;

// Checks the 3-D line builtin through the figure it changes, and below it the parser that turns
// three tensors into coordinate vectors. Successful calls are read back with lines3, failures by
// message and identifier. The final test calls parse_xyz_inputs directly, which shows what the
// parser accepts before plot3 adds rules of its own.
constexpr const char* kId = "Marvex:plot3:InvalidArgument";

// Keeps plots of the 3-D line type and skips others, in figure order. The lines are copied out, so
// the result does not point into the figure copy.
std::vector<Line3Plot> lines3() {
    std::vector<Line3Plot> out;
    for (const auto& e : figure_copy(1).plots)
        if (auto* l = e.as<Line3Plot>()) out.push_back(*l);
    return out;
}

// The name appears twice because the inner validation text carries its own prefix behind the
// general one.
std::string invalid(std::string_view inner) { return "plot3: invalid argument: plot3: " + std::string(inner); }

TEST_F(Plot3Test, DefaultsAndAxesSettings) {
    const double h = number_of(call("plot3", {row({1, 2, 3}), row({4, 5, 6}), row({7, 8, 9})}));
    // This is 2 to the power 40, which a double holds exactly, so plain equality is enough.
    EXPECT_EQ(h, 1099511627776.0);
    EXPECT_EQ(text_of(get_of(h, "Type")), "line");
    const auto ls = lines3();
    ASSERT_EQ(ls.size(), 1u);
    EXPECT_EQ(ls[0].z_data, (std::vector<double>{7, 8, 9}));
    EXPECT_EQ(ls[0].color, (plotting::Rgba{0, 0.4f, 0.8f, 1}));
    EXPECT_EQ(ls[0].line_width, 2.0f);
    EXPECT_EQ(ls[0].line_style, LineStyle::Solid);
    EXPECT_EQ(ls[0].label, "Series 1");
    const auto fig = figure_copy(1);
    const auto& ax = axes_of(fig, 0);
    EXPECT_EQ(ax.title, "3-D Plot");
    EXPECT_EQ(ax.x_label, "X");
    EXPECT_TRUE(ax.grid_enabled);
    EXPECT_TRUE(ax.axis_equal);
}

TEST_F(Plot3Test, SeriesStylesCycleByIndex) {
    // Five triplets: the first has a style, the third a name, and the lone 5 at the end neither
    // adds a line nor fails the call.
    const Value v = row({1, 2});
    ASSERT_TRUE(call("plot3", {v, v, v, chars("--r"), v, v, v, v, v, v, chars("DisplayName"), chars("path"), v, v, v,
                               v, v, v, num(5)}));
    const auto ls = lines3();
    ASSERT_EQ(ls.size(), 5u);
    // The first style comes from "--r". The others follow the series position in a cycle of four:
    // index 1 dashed, 2 dotted, 3 dash-dot, and index 4 wraps round to solid.
    const LineStyle expected[] = {LineStyle::Dashed, LineStyle::Dashed, LineStyle::Dotted, LineStyle::DashDot,
                                  LineStyle::Solid};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(ls[i].line_style, expected[i]) << i;
    EXPECT_EQ(ls[0].color, (plotting::Rgba{1, 0, 0, 1}));
    // Style text applies to its own series, so the second line is back to the default colour.
    EXPECT_EQ(ls[1].color, (plotting::Rgba{0, 0.4f, 0.8f, 1}));
    EXPECT_EQ(ls[2].label, "path");
    EXPECT_EQ(ls[4].label, "Series 5");

    ASSERT_TRUE(call("hold", {chars("on")}));
    ASSERT_TRUE(call("plot3", {v, v, v}));
    const auto held = lines3();
    ASSERT_EQ(held.size(), 6u);
    // The sixth line is labelled "Series 1" because numbering restarts with each call, even while
    // hold keeps the older lines.
    EXPECT_EQ(held[5].label, "Series 1");
}

TEST_F(Plot3Test, Errors) {
    const Value x = row({1, 2, 3});
    expect_failure("two args", "plot3", {x, x}, invalid("expected at least one X,Y,Z series"), kId);
    expect_failure("text z", "plot3", {x, x, chars("z")}, invalid("expected X, Y, and Z data triplets"), kId);
    expect_failure("name alone", "plot3", {x, x, x, chars("LineWidth")}, invalid("name-value arguments must come in pairs"),
                   kId);
    expect_failure("spec after pairs", "plot3", {x, x, x, chars("LineWidth"), num(2), chars("r")},
                   invalid("name-value arguments must come in pairs"), kId);
    expect_failure("empty", "plot3", {row({}), row({}), row({})}, invalid("plot3 requires at least one point"), kId);
    expect_failure("z count", "plot3", {x, x, row({1, 2, 3, 4})},
                   invalid("X, Y, and Z inputs must have the same number of elements"), kId);
    // No failed call may have opened a figure, so arguments are checked before one is created.
    EXPECT_FALSE(figure_open(1));
}

TEST(ParseXyzInputs, CountsNotShapes) {
    auto t = [](std::vector<double> v, std::uint64_t r, std::uint64_t c) { return make_tensor_2d(std::move(v), r, c).value(); };
    // Shapes 2 by 2, 1 by 4 and 4 by 1 agree because each has 4 elements.
    auto ok = plotting::parse_xyz_inputs(t({1, 2, 3, 4}, 2, 2), t({5, 6, 7, 8}, 1, 4), t({9, 10, 11, 12}, 4, 1), "plot3");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->x, (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(ok->z, (std::vector<double>{9, 10, 11, 12}));
    // Counts 3, 2 and 5 all differ, yet the message is about X and Y: that pair is checked before
    // Z. The prefix is the name passed in.
    auto xy = plotting::parse_xyz_inputs(t({1, 2, 3}, 1, 3), t({1, 2}, 1, 2), t({1, 2, 3, 4, 5}, 1, 5), "scatter3");
    ASSERT_FALSE(xy);
    EXPECT_EQ(xy.error().message, "scatter3: X and Y inputs must have the same number of elements");
    EXPECT_FALSE(xy.error().identifier.has_value());
    // Empty input passes the parser, so the "at least one point" error above comes from plot3
    // itself.
    EXPECT_TRUE(plotting::parse_xyz_inputs(t({}, 0, 0), t({}, 0, 0), t({}, 0, 0), "plot3"));
}

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops
