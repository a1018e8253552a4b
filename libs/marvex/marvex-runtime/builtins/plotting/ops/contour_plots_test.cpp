// contour, contour3 and contourf by name: the argument forms, the elements and axes they leave,
// meshgrid input, and errors that leave the figure as it was.
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/contour_test_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/plot_ops_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace {

using ContourPlotsTest = FreshRegistry;
using marvex_plot::core::Rgba;
namespace plotting = builtins::plotting;

// Fills whole grids in the data-range failures, where no finite value is left to derive levels
// from.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A 0-by-0 matrix, used as the level vector V: it reaches the contour call as a real argument, so
// the "non-empty" check is what answers, not the default levels of a call without V.
Value empty_matrix() { return grid({}, 0, 0); }

// Looks up what a plot handle refers to. Handles come back as doubles but key the registry as
// 64-bit integers; the values here are near 2^40, far below 2^53, so the cast loses nothing. The
// lookup by at() throws for a handle that is not registered, which fails the test instead of
// giving a default kind.
plotting::PlotObjectKind kind_of(double handle) {
    return plotting::plot_registry()->handles.entries.at(static_cast<std::uint64_t>(handle)).kind;
}

TEST_F(ContourPlotsTest, ContourOfAGridAlone) {
    const double h = number_of(call("contour", {plane(3, 4)}));
    // The first handle of a fresh registry is 2^40. The hold test below relies on the next contour
    // getting the integer after it, so a change of the starting value has to be made in each of
    // these expectations.
    EXPECT_EQ(h, 1099511627776.0);
    EXPECT_EQ(kind_of(h), plotting::PlotObjectKind::Contour);
    const auto c = contours_of(1);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].label, "Contours");
    EXPECT_EQ(c[0].line_width, 1.0f);
    // Without axis vectors the coordinates count from 1, and rows run along x: a 3-by-4 grid spans
    // x 1 to 3 and y 1 to 4. The z range stays 0 because contour draws flat, whatever the heights
    // in Z.
    EXPECT_EQ(c[0].bounds->min, (marvex_plot::core::Vec3{1, 1, 0}));
    EXPECT_EQ(c[0].bounds->max, (marvex_plot::core::Vec3{3, 4, 0}));
    // Checked first because the loop below would pass without testing anything on an empty list.
    ASSERT_FALSE(c[0].cached_vertices->empty());
    for (const auto& v : *c[0].cached_vertices) EXPECT_EQ(v.position[2], 0.0f);
    // The copy is kept in a local so that it stays alive while axes is read from it.
    const auto fig = figure_copy(1);
    const auto& axes = axes_of(fig, 0);
    EXPECT_EQ(axes.title, "Contour Plot");
    EXPECT_EQ(axes.x_label, "X");
    EXPECT_EQ(axes.y_label, "Y");
    EXPECT_TRUE(axes.grid_enabled);
    EXPECT_TRUE(axes.axis_equal);
}

// Each row appends its tail to the same 2-by-4 plane and checks the one contour element that
// results. The widths show a floor: 0.2 is raised to 0.5, while 3 passes unchanged.
TEST_F(ContourPlotsTest, LineWidthColourAndLevelArguments) {
    // An empty colour or a segment count of 0 means that the row leaves this property unchecked.
    // The counts follow from the three cells of the grid, whose corner values span 0..3, 2..5 and
    // 4..7: level 1.5 crosses only the first and 2.5 the first two, which gives 3 segments for
    // both levels and 2 for 2.5 alone. The pair {2.5, 2.5} is thus drawn once, not twice.
    const struct {
        const char* label;
        std::vector<Value> tail;
        float width;
        std::optional<Rgba> colour;  // every vertex's, when fixed
        std::size_t segments;        // over the plane 0..7 of a 2-by-4 grid
    } cases[] = {
        {"thin", {str("LineWidth"), num(0.2)}, 0.5f, {}, 0},
        {"wide", {str("LineWidth"), num(3)}, 3.0f, {}, 0},
        {"black spec", {num(3), str("k")}, 1.0f, Rgba{0, 0, 0, 1}, 0},
        {"dashed red", {num(3), str("r--")}, 1.0f, Rgba{1, 0, 0, 1}, 0},
        {"rgb", {str("Color"), row({0, 1, 0})}, 1.0f, Rgba{0, 1, 0, 1}, 0},
        {"none", {str("Color"), str("none")}, 1.0f, Rgba{0, 0, 0, 0}, 0},
        {"level list", {row({1.5, 2.5})}, 1.0f, {}, 3},
        {"single repeated level", {row({2.5, 2.5})}, 1.0f, {}, 2},
        {"LevelList option", {str("LevelList"), row({1.5, 2.5})}, 1.0f, {}, 3},
        {"manual with levels", {num(4), str("LevelListMode"), str("manual")}, 1.0f, {}, 0},
    };
    for (const auto& c : cases) {
        // Resets the registry for each row, so that figure 1 holds only this row's contour and the
        // size check below can ask for exactly one.
        SetUp();
        std::vector<Value> args{plane(2, 4)};
        args.insert(args.end(), c.tail.begin(), c.tail.end());
        // The second call in the message runs only when the assertion fails, so a passing row
        // draws just once.
        ASSERT_TRUE(call("contour", args)) << c.label << ": " << failure_of(call("contour", args));
        const auto lines = contours_of(1);
        ASSERT_EQ(lines.size(), 1u) << c.label;
        EXPECT_EQ(lines[0].line_width, c.width) << c.label;
        if (c.colour)
            for (const auto& v : *lines[0].cached_vertices) EXPECT_EQ(v.color, *c.colour) << c.label;
        // The vertices form a line list with two per segment, so 3 segments make 6 vertices.
        if (c.segments) EXPECT_EQ(lines[0].cached_vertices->size(), 2 * c.segments) << c.label;
    }
}

// One good contour is drawn first; every failing call after it must leave both the figure's
// revision and its elements as they were. The arguments therefore have to be validated before
// anything on the axes is changed.
TEST_F(ContourPlotsTest, BadInputGivesItsErrorAndLeavesTheFigure) {
    const std::string inv = "Marvex:contour:InvalidArgument";
    ASSERT_TRUE(call("contour", {plane(3, 3)}));
    const auto before = revision_of(1);
    const Value z = plane(3, 4);
    expect_failure("no args", "contour", {}, "expected at least 1 args, got 0", nullptr);
    expect_failure("row", "contour", {row({1, 2, 3})}, "contour: invalid argument: contour: Z must be at least 2x2", inv);
    expect_failure("half", "contour", {z, num(0.5)}, "contour: invalid argument: contour: level count must be positive", inv);
    expect_failure("inf", "contour", {z, num(INFINITY)}, "contour: invalid argument: contour: level count must be finite", inv);
    // Descending values are refused, whereas a repeated pair such as {2.5, 2.5} is accepted in the
    // table above as one level.
    expect_failure("order", "contour", {z, row({1, 3, 2})},
                   "contour: invalid argument: contour: level values must be strictly increasing", inv);
    expect_failure("empty", "contour", {z, empty_matrix()}, "contour: invalid argument: contour: level vector must be non-empty", inv);
    // Manual mode without levels in the same call fails; the table above shows it accepted when a
    // count of 4 comes before it.
    expect_failure("manual", "contour", {z, str("LevelListMode"), str("manual")},
                   "contour: invalid argument: contour: LevelListMode 'manual' requires LevelList or LevelStep in the same call", inv);
    expect_failure("mode", "contour", {z, str("LevelListMode"), str("odd")},
                   "contour: invalid argument: contour: unsupported LevelListMode `odd` (expected 'auto' or 'manual')", inv);
    expect_failure("pairs", "contour", {z, num(10), str("LineWidth")},
                   "contour: invalid argument: contour: name-value arguments must come in pairs", inv);
    // The option is given as `Marker` but reported as `marker`, so the message holds the
    // lower-cased name.
    expect_failure("marker", "contour", {z, num(10), str("Marker"), str("o")},
                   "contour: invalid argument: contour: unsupported option `marker`", inv);
    expect_failure("width", "contour", {z, str("LineWidth"), num(-1)},
                   "contour: invalid argument: contour: LineWidth must be a positive, finite number", inv);
    expect_failure("step", "contour", {z, str("LevelStep"), str("x")},
                   "contour: invalid argument: contour: LevelStep must be numeric", inv);
    expect_failure("linespec", "contour", {z, num(10), str("rq")},
                   "contour: invalid argument: contour: unrecognised line specification `rq`", inv);
    // The length of X sets the rows of Z and the length of Y its columns: 4 and 3 elements need a
    // 4x3 grid, and the 3x4 plane is its transpose.
    expect_failure("axes", "contour", {row({1, 2, 3, 4}), row({1, 2, 3}), plane(3, 4)},
                   "contour: invalid argument: contour: Z must be 4x3 to match axis vectors", inv);
    // Z is 1x3 and so matches both axis lengths, which leaves the one-element axis as the reason
    // for the error. That check also answers ahead of the one for a Z of at least 2x2.
    expect_failure("short axis", "contour", {row({1}), row({1, 2, 3}), plane(1, 3)},
                   "contour: invalid argument: contour: axis vectors must contain at least two elements", inv);
    expect_failure("nan", "contour", {grid({kNaN, kNaN, kNaN, kNaN}, 2, 2)},
                   "contour: invalid argument: contour: unable to determine data range", inv);
    // A text after Z that is no option name is read as V.
    const auto r = failure_of(call("contour", {z, str("r")}));
    // Only the start of the message is compared, so the wording after "cannot convert" may change
    // freely.
    EXPECT_TRUE(r.message.starts_with("contour: invalid argument: contour: cannot convert")) << r.message;
    EXPECT_EQ(revision_of(1), before);
    EXPECT_EQ(element_kinds(1), "c");
}

// Meshgrid matrices hold y along their rows, while a plain grid holds x there. Z has to be turned
// together with them, or the lines would come out along the wrong axis.
TEST_F(ContourPlotsTest, MeshgridMatricesAreReadTransposed) {
    // [X, Y] = meshgrid([1 2 3], [10 20]); Z = X: the lines run along y at constant x.
    const Value x = grid({1, 1, 2, 2, 3, 3}, 2, 3), y = grid({10, 20, 10, 20, 10, 20}, 2, 3);
    ASSERT_TRUE(call("contour", {x, y, x, row({1.5, 2.5})}));
    const auto c = contours_of(1);
    ASSERT_EQ(c.size(), 1u);
    // Each level crosses just one of the two cells along x, giving one segment per level and four
    // vertices.
    ASSERT_EQ(c[0].cached_vertices->size(), 4u);
    // Vertices come level by level, so k = 0, 1 lie at x = 1.5 and k = 2, 3 at x = 2.5; within
    // each segment the even vertex is at y = 10 and the odd one at y = 20.
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ((*c[0].cached_vertices)[k].position[0], k < 2 ? 1.5f : 2.5f);
        EXPECT_EQ((*c[0].cached_vertices)[k].position[1], k % 2 ? 20.0f : 10.0f);
    }
    EXPECT_EQ(c[0].bounds->max, (marvex_plot::core::Vec3{3, 20, 0}));
}

// A grid of equal values has no level line to draw, yet the call succeeds: it adds an element with
// an empty vertex list and returns the next handle in sequence.
TEST_F(ContourPlotsTest, HoldKeepsEarlierContoursAndConstantGridsStillPlace) {
    ASSERT_TRUE(call("contour", {plane(3, 3)}));
    ASSERT_TRUE(call("hold", {str("on")}));
    const double h = number_of(call("contour", {grid({2, 2, 2, 2}, 2, 2)}));
    EXPECT_EQ(h, 1099511627777.0);
    const auto c = contours_of(1);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_TRUE(c[1].cached_vertices->empty());
}

// contour3 keeps the width floor of contour (0.25 becomes 0.5) but raises its lines to their
// levels. The z bounds follow the data: the 3-by-4 plane runs from 0 to 2 + 2 * 3 = 8.
TEST_F(ContourPlotsTest, Contour3LiesAtLevelHeights) {
    const double h = number_of(call("contour3", {plane(3, 4), str("LineWidth"), num(0.25)}));
    EXPECT_EQ(kind_of(h), plotting::PlotObjectKind::Contour);
    const auto c = contours_of(1);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].line_width, 0.5f);
    EXPECT_EQ(c[0].bounds->min[2], 0.0f);
    EXPECT_EQ(c[0].bounds->max[2], 8.0f);
    // One vertex above z = 0 is enough, so the check does not depend on which levels are chosen
    // automatically.
    bool lifted = false;
    for (const auto& v : *c[0].cached_vertices) lifted |= v.position[2] > 0.0f;
    EXPECT_TRUE(lifted);
    const auto figure = figure_copy(1);
    EXPECT_EQ(axes_of(figure, 0).title, "3-D Contour Plot");

    // No colour still places a (transparent) element and returns its handle.
    SetUp();
    const double none = number_of(call("contour3", {plane(3, 4), str("LineColor"), str("none")}));
    EXPECT_EQ(none, 1099511627776.0);
    ASSERT_EQ(contours_of(1).size(), 1u);
    // The vector is kept in a local because the loop reads vertices through its first element;
    // looping over a temporary could leave that reference dangling.
    const auto clear = contours_of(1);
    for (const auto& v : *clear[0].cached_vertices) EXPECT_EQ(v.color[3], 0.0f);

    // These messages lack the "invalid argument" part that contour and contourf put in front of
    // the same complaints.
    expect_failure("no args", "contour3", {}, "contour3: expected at least one input", nullptr);
    expect_failure("small", "contour3", {row({1, 2})}, "contour3: Z must be at least 2x2", nullptr);
}

// contourf adds two elements but returns the handle of the fill. The fill has to come first in the
// figure, since the lines are drawn over it.
TEST_F(ContourPlotsTest, ContourfFillsBandsUnderItsLines) {
    const Value z = grid({1, 3, 2, 4}, 2, 2);
    const double h = number_of(call("contourf", {z}));
    EXPECT_EQ(kind_of(h), plotting::PlotObjectKind::ContourFill);
    EXPECT_EQ(element_kinds(1), "fc") << "the fill first, its lines over it";
    const auto f = fills_of(1);
    EXPECT_EQ(f[0].label, "Filled Contours");
    EXPECT_EQ(f[0].bounds.min, (marvex_plot::core::Vec3{1, 1, 0}));
    EXPECT_EQ(f[0].bounds.max, (marvex_plot::core::Vec3{2, 2, 0}));
    ASSERT_FALSE(f[0].cached_vertices->empty());
    for (const auto& v : *f[0].cached_vertices) EXPECT_FLOAT_EQ(v.color[3], 0.95f);
    const auto figure = figure_copy(1);
    EXPECT_EQ(axes_of(figure, 0).title, "Filled Contour Plot");

    SetUp();
    // The levels 0 and 5 enclose all the data, 1 to 4, so the single cell is one band: two
    // triangles, 6 vertices. With no line colour the line element is left out entirely, unlike
    // contour3, which keeps a transparent one.
    ASSERT_TRUE(call("contourf", {z, row({0, 5}), str("LineColor"), str("none")}));
    EXPECT_EQ(element_kinds(1), "f");
    EXPECT_EQ(fills_of(1)[0].cached_vertices->size(), 6u);

    SetUp();
    // Both levels lie above the largest value, 4, so no band meets the data; the fill is still
    // placed, with no vertices.
    ASSERT_TRUE(call("contourf", {z, row({10, 11})}));
    EXPECT_TRUE(fills_of(1)[0].cached_vertices->empty());

    const std::string inv = "Marvex:contourf:InvalidArgument";
    expect_failure("no args", "contourf", {}, "expected at least 1 args, got 0", nullptr);
    expect_failure("small", "contourf", {row({1, 2})}, "contourf: invalid argument: contourf: Z must be at least 2x2", inv);
    expect_failure("nan", "contourf", {grid({kNaN, kNaN, kNaN, kNaN}, 2, 2)},
                   "contourf: invalid argument: contourf: unable to determine data range", inv);
}

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops
