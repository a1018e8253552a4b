// meshc and surfc by name: the surface, then its contours at the lowest z, options reaching both,
// and errors that leave the figure as it was.
#include <limits>

#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/contour_test_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/plot_ops_test_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/surface_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace {

using SurfaceCompositeTest = FreshRegistry;
using marvex_plot::core::ColorMap;
using marvex_plot::core::ColorMapKind;
namespace plotting = builtins::plotting;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Both builtins run through the same checks, and the table holds just what differs between them:
// title, default colormap, wireframe and shading.
TEST_F(SurfaceCompositeTest, SurfaceThenContoursAtTheLowestPoint) {
    const struct {
        const char* name;
        const char* title;
        ColorMapKind map;
        bool wireframe;
        std::uint8_t shading;
    } cases[] = {{"meshc", "Mesh with Contours", ColorMapKind::Turbo, true, 2},
                 {"surfc", "Surface with Contours", ColorMapKind::Parula, false, 1}};
    for (const auto& c : cases) {
        // Each case starts from a fresh registry, otherwise the second one would not find its own
        // plots alone in figure 1.
        SetUp();
        const double h = number_of(call(c.name, {grid({1, 3, 2, 4}, 2, 2)}));
        // The returned handle must name the surface, not the contour plot added after it.
        EXPECT_EQ(plotting::plot_registry()->handles.entries.at(static_cast<std::uint64_t>(h)).kind,
                  plotting::PlotObjectKind::Surface);
        // One letter per plot in drawing order, the surface first and the contours second.
        EXPECT_EQ(element_kinds(1), "sc") << c.name;
        const auto s = surfaces_of(1);
        EXPECT_EQ(s[0].colormap, ColorMap(c.map)) << c.name;
        EXPECT_EQ(s[0].wireframe, c.wireframe);
        EXPECT_EQ(s[0].shading, c.shading);
        const auto lines = contours_of(1);
        // Guards the loop below, which would pass without checking anything on an empty list.
        ASSERT_FALSE(lines[0].cached_vertices->empty());
        // The grid holds 1, 3, 2 and 4, so the lines must lie flat at height 1.
        for (const auto& v : *lines[0].cached_vertices) EXPECT_EQ(v.position[2], 1.0f) << c.name;
        EXPECT_EQ(lines[0].label, "Contours");
        const auto figure = figure_copy(1);
        const auto axes = axes_of(figure, 0);
        EXPECT_EQ(axes.title, c.title);
        EXPECT_FALSE(axes.axis_equal);
    }
}

TEST_F(SurfaceCompositeTest, OptionsReachTheSurfaceAndTheLineColours) {
    // X has 3 entries for the 3 columns and Y has 2 for the 2 rows. EdgeColor flat must switch on
    // the wireframe, which surfc leaves off by default.
    ASSERT_TRUE(call("surfc", {row({1, 2, 3}), row({1, 2}), plane(2, 3), str("Colormap"), str("hot"),
                               str("EdgeColor"), str("flat")}));
    EXPECT_EQ(surfaces_of(1)[0].colormap, ColorMap(ColorMapKind::Hot));
    EXPECT_TRUE(surfaces_of(1)[0].wireframe);
    // Ten levels over 0..5: the first level's colour is the colormap's start.
    const auto lines = contours_of(1);
    const auto rgb = ColorMap(ColorMapKind::Hot).map_value(0.0f);
    bool start = false;
    // Looking for one matching vertex is enough and avoids depending on the order of the segments;
    // red and green are compared.
    for (const auto& v : *lines[0].cached_vertices) start |= v.color[0] == rgb[0] && v.color[1] == rgb[1];
    EXPECT_TRUE(start);

    SetUp();
    // The reverse case: none switches off the wireframe meshc has by default, and the colormap
    // name is matched despite its spaces, capitals and British spelling.
    ASSERT_TRUE(call("meshc", {row({1, 2}), row({1, 2}), plane(2, 2), str("EdgeColor"), str("none"),
                               str("Colormap"), str(" GREY ")}));
    EXPECT_FALSE(surfaces_of(1)[0].wireframe);
    EXPECT_EQ(surfaces_of(1)[0].colormap, ColorMap(ColorMapKind::Gray));

    // NaN stays out of the base height and the levels; a constant grid gives no lines.
    SetUp();
    // The smallest value that is a number is 2, which is the height expected below.
    ASSERT_TRUE(call("surfc", {grid({kNaN, 3, 2, 4}, 2, 2)}));
    const auto partial = contours_of(1);
    for (const auto& v : *partial[0].cached_vertices) EXPECT_EQ(v.position[2], 2.0f);
    SetUp();
    // The contour plot itself must still exist, since contours_of(1)[0] is read; it just has no
    // vertices.
    ASSERT_TRUE(call("meshc", {grid({5, 5, 5, 5}, 2, 2)}));
    EXPECT_TRUE(contours_of(1)[0].cached_vertices->empty());
}

TEST_F(SurfaceCompositeTest, ErrorsLeaveTheFigure) {
    // A successful call first gives the failures something they could damage.
    ASSERT_TRUE(call("meshc", {plane(2, 2)}));
    const auto before = revision_of(1);
    const std::string m = "Marvex:meshc:InvalidArgument", s = "Marvex:surfc:InvalidArgument";
    expect_failure("two", "meshc", {row({1, 2}), row({1, 2})}, "meshc: invalid argument: meshc: expected Z or X,Y,Z input", m);
    expect_failure("none", "surfc", {}, "surfc: invalid argument: surfc: expected Z or X,Y,Z input", s);
    // Z is 2 by 4, so X needs 4 entries and has 3, while Y with 2 is right.
    expect_failure("axes", "meshc", {row({1, 2, 3}), row({1, 2}), grid(std::vector<double>(8, 1), 2, 4)},
                   "meshc: invalid argument: meshc: X must have length 4 and Y must have length 2 to match size(Z) = 2x4", m);
    expect_failure("pairs", "meshc", {row({1, 2}), row({1, 2}), plane(2, 2), str("FaceAlpha")},
                   "meshc: invalid argument: meshc: name-value arguments must come in pairs for surface plots", m);
    expect_failure("bogus", "meshc", {row({1, 2}), row({1, 2}), plane(2, 2), str("Bogus"), num(1)},
                   "meshc: invalid argument: meshc: unsupported surface option `bogus`", m);
    // With nothing but NaN there is no minimum or maximum to place the contours by, unlike the
    // partly NaN grid above, which draws.
    expect_failure("nan", "surfc", {grid({kNaN, kNaN, kNaN, kNaN}, 2, 2)},
                   "surfc: invalid argument: surfc: unable to determine data range", s);
    // The revision catches any change to the figure, even one that would leave the list of plots
    // the same.
    EXPECT_EQ(revision_of(1), before);
    EXPECT_EQ(element_kinds(1), "sc");
}

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops
