// axis, box, grid, colorbar, colormap and shading called by name.
#include "marvex/marvex-runtime/builtins/plotting/ops/plot_ops_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace {

using marvex_plot::plots::Limits;
using AxesAppearanceTest = FreshRegistry;

// Checks the commands that change how axes look, calling each by name as a script would and then
// reading a copy of figure 1. Three things are compared: the value returned, the stored axes
// fields and the figure's revision number, which shows whether a call changed anything. Rejected
// calls must give the exact message and identifier and leave the figure as it was. Steps within a
// test build on one another, so their order matters.
TEST_F(AxesAppearanceTest, AxisWordsThatChangeNothing) {
    // The last word has spaces and capitals, so it passes only if words are trimmed and lowercased
    // before they are compared.
    for (const char* word : {"on", "off", "ij", "xy", "manual", " MANUAL "})
        expect_call(word, "axis", {chars(word)}, Value(true));
    expect_call("none", "axis", {}, Value(true));
    // Neither these words nor a bare axis call may create a figure as a side effect.
    EXPECT_FALSE(figure_open(1));
}

TEST_F(AxesAppearanceTest, AxisModesAndLimits) {
    // The z limits are set first so that the checks below can show that a four-element axis call
    // leaves them alone.
    ASSERT_TRUE(call("zlim", {row({4, 5})}));
    expect_call("limits", "axis", {row({0, 1, 2, 3})}, Value(true));
    auto figure = figure_copy(1);
    auto a = axes_of(figure, 0);
    EXPECT_EQ(a.x_limits, (Limits{0, 1}));
    EXPECT_EQ(a.y_limits, (Limits{2, 3}));
    EXPECT_EQ(a.z_limits, (Limits{4, 5}));
    ASSERT_TRUE(call("axis", {chars(" EQUAL "), chars("tight")}));  // only the first argument counts
    figure = figure_copy(1);
    a = axes_of(figure, 0);
    EXPECT_TRUE(a.axis_equal);
    // The limits survive because the "tight" in second place was ignored; given alone in the next
    // call, it clears them.
    EXPECT_EQ(a.x_limits, (Limits{0, 1}));
    ASSERT_TRUE(call("axis", {str("tight")}));
    figure = figure_copy(1);
    a = axes_of(figure, 0);
    EXPECT_TRUE(a.axis_equal);
    EXPECT_FALSE(a.x_limits);
    ASSERT_TRUE(call("axis", {row({1, 0, 2, 3})}));  // 4-element bounds keep their order
    figure = figure_copy(1);
    EXPECT_EQ(axes_of(figure, 0).x_limits, (Limits{1, 0}));
    const std::uint64_t before = revision_of(1);
    ASSERT_TRUE(call("axis", {chars("auto")}));
    // A caller that watches revisions sees "auto" as two steps, although it is one command.
    EXPECT_EQ(revision_of(1), before + 2);  // two updates
    figure = figure_copy(1);
    a = axes_of(figure, 0);
    EXPECT_FALSE(a.axis_equal);
    EXPECT_FALSE(a.x_limits);
    EXPECT_FALSE(a.y_limits);
    // "auto" clears the x and y limits and the equal flag, but the z limits set at the start
    // remain.
    EXPECT_EQ(a.z_limits, (Limits{4, 5}));
    // A matrix of six elements counts as six bounds in storage order: x 0 to 0, y 1 to 1, z 2 to
    // 2. Equal bounds are accepted.
    ASSERT_TRUE(call("axis", {Value(make_tensor_2d({0, 0, 1, 1, 2, 2}, 2, 3).value())}));
    figure = figure_copy(1);
    EXPECT_EQ(axes_of(figure, 0).z_limits, (Limits{2, 2}));
}

TEST_F(AxesAppearanceTest, AxisRejects) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const char* bad = "axis: invalid argument";
    const char* id = "Marvex:axis:InvalidArgument";
    // Six bounds must not decrease, unlike the four-element form, which accepts 1 before 0.
    expect_failure("decreasing 6", "axis", {row({1, 0, 2, 3, 4, 5})}, bad, id);
    expect_failure("nan", "axis", {row({0, nan, 1, 2})}, bad, id);
    expect_failure("three", "axis", {row({0, 1, 2})}, bad, id);
    expect_failure("scalar", "axis", {num(5)}, bad, id);
    // 1048576 is 2^20, the value from which the title and label commands read a leading number as
    // an axes handle. axis takes no such argument and rejects it.
    expect_failure("handle first", "axis", {num(1048576), chars("equal")}, bad, id);
    expect_failure("word", "axis", {chars("Square")}, "axis: invalid argument: unsupported argument 'square'", id);
    EXPECT_FALSE(figure_open(1));
}

TEST_F(AxesAppearanceTest, OnOffToggles) {
    // The first three calls flip the starting state, so they also fix the defaults: box and grid
    // on, colorbar off.
    expect_call("box toggles off", "box", {}, Value(false));
    expect_call("grid toggles off", "grid", {}, Value(false));
    expect_call("colorbar toggles on", "colorbar", {}, Value(true));
    expect_call("box back", "box", {}, Value(true));
    expect_call("grid on", "grid", {chars(" ON ")}, Value(true));
    expect_call("colorbar off", "colorbar", {str("off")}, Value(false));
    expect_call("first argument only", "box", {chars("off"), chars("on")}, Value(false));
    const auto figure = figure_copy(1);
    const auto a = axes_of(figure, 0);
    EXPECT_FALSE(a.box_enabled);
    EXPECT_TRUE(a.grid_enabled);
    EXPECT_FALSE(a.colorbar_enabled);
    // One revision for each of the seven successful calls above.
    EXPECT_EQ(revision_of(1), 7u);

    for (const char* name : {"box", "grid", "colorbar"}) {
        const std::string n(name);
        const std::string id = "Marvex:" + n + ":InvalidArgument";
        expect_failure(n + " number", name, {num(1)}, n + ": invalid argument: expected string argument", id);
        expect_failure(n + " word", name, {chars("Minor")},
                       n + ": invalid argument: expected 'on' or 'off' (got 'minor')", id);
    }
    // The six rejected calls, two for each command, add no revision.
    EXPECT_EQ(revision_of(1), 7u);
}

TEST_F(AxesAppearanceTest, ColormapNames) {
    expect_call("grey", "colormap", {chars("GREY")}, Value(true));
    auto figure = figure_copy(1);
    // The British spelling is an alias that stores the same Gray map.
    EXPECT_EQ(axes_of(figure, 0).colormap, marvex_plot::core::ColorMap(marvex_plot::core::ColorMapKind::Gray));
    expect_call("jet", "colormap", {str(" jet ")}, Value(true));
    figure = figure_copy(1);
    EXPECT_EQ(axes_of(figure, 0).colormap, marvex_plot::core::ColorMap(marvex_plot::core::ColorMapKind::Jet));
    const char* id = "Marvex:colormap:InvalidArgument";
    expect_failure("none", "colormap", {}, "colormap: invalid argument", id);
    expect_failure("matrix", "colormap", {Value(make_tensor_2d({0, 1, 0, 1, 0, 1}, 2, 3).value())},
                   "colormap: invalid argument", id);
    expect_failure("unknown", "colormap", {chars("Rainbow")},
                   "colormap: invalid argument: unknown colormap 'rainbow'", id);
    // Only the two accepted names count; the three failures leave the revision at 2.
    EXPECT_EQ(revision_of(1), 2u);
}

TEST_F(AxesAppearanceTest, ShadingModes) {
    expect_call("no surfaces", "shading", {chars("interp")}, Value(true));
    // With no surface to change, the call still succeeds and still counts as one update.
    EXPECT_EQ(revision_of(1), 1u);
    const char* id = "Marvex:shading:InvalidArgument";
    expect_failure("none", "shading", {}, "shading: invalid argument", id);
    expect_failure("number", "shading", {num(1)}, "shading: invalid argument", id);
    expect_failure("word", "shading", {chars("Smooth")}, "shading: invalid argument: unknown mode 'smooth'", id);
    EXPECT_EQ(revision_of(1), 1u);
}

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops
