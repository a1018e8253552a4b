// fill3 by name: argument groups and the property tail, colours, matrices as several faces, axes
// settings and view, one handle or a row of handles, and the error wrapping.
#include "marvex/marvex-runtime/builtins/plotting/ops/plot_ops_test_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/surface_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace {

using marvex_plot::plots::Rgba;
using Fill3Test = FreshRegistry;

// Calls fill3 by name and checks the patches, axes and handles it leaves in figure 1. The tests
// share one four-cornered polygon through xs, ys and zs and vary the colour, the number of groups,
// the matrix shape or the target axes. Results are read back through support helpers, as handle
// properties, patch lists or a copy of the figure. The last test runs failing calls on a figure
// that already holds a line and checks that it is left alone.
constexpr const char* kFill3Id = "Marvex:fill3:InvalidArgument";
constexpr const char* kPatchId = "Marvex:patch:InvalidArgument";

// Corner i is (xs[i], ys[i], zs[i]), which gives (0,0,0), (1,0,0), (1,1,1) and (0,1,1), a flat
// polygon on the plane z = y. The local static is built on the first call, then shared by
// reference.
const Value& xs() {
    static const Value v = row({0, 1, 1, 0});
    return v;
}
const Value& ys() {
    static const Value v = row({0, 0, 1, 1});
    return v;
}
const Value& zs() {
    static const Value v = row({0, 0, 1, 1});
    return v;
}

TEST_F(Fill3Test, OneGroupWithProperties) {
    const double h = number_of(call("fill3", {xs(), ys(), zs(), chars("r"), chars("FaceAlpha"), num(0.5)}));
    EXPECT_EQ(text_of(get_of(h, "Type")), "patch");
    const auto p = patches_of(1);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].face_color, (Rgba{1, 0, 0, 1}));
    // 0.5 is exact in binary, so plain float equality holds. The opacity goes to face_alpha, while
    // face_color keeps its own alpha of 1.
    EXPECT_EQ(p[0].face_alpha, 0.5f);
    EXPECT_EQ(p[0].vertices[2], (marvex_plot::plots::Vec3{1, 1, 1}));
    const auto fig = figure_copy(1);
    const auto& ax = axes_of(fig, 0);
    EXPECT_EQ(ax.title, "3-D Filled Polygons");
    EXPECT_EQ(ax.x_label, "X");
    EXPECT_TRUE(ax.grid_enabled);
    EXPECT_TRUE(ax.axis_equal);
    EXPECT_EQ(ax.view_azimuth, -37.5f);
    EXPECT_EQ(ax.view_elevation, 30.0f);
}

TEST_F(Fill3Test, GroupsColoursAndHandles) {
    const auto two = elements_of(call("fill3", {xs(), ys(), zs(), chars("r"), xs(), ys(), zs(), row({0, 0, 1})}));
    ASSERT_EQ(two.size(), 2u);
    // Two groups give two handles, numbered one after the other.
    EXPECT_EQ(two[1], two[0] + 1);
    auto p = patches_of(1);
    EXPECT_EQ(p[1].face_color, (Rgba{0, 0, 1, 1}));
    // The tail applies to every group, over the group's own C.
    ASSERT_TRUE(call("fill3", {xs(), ys(), zs(), chars("r"), xs(), ys(), zs(), chars("b"), chars("FaceColor"), chars("g")}));
    // Read again, since p still holds the patches of the earlier call.
    p = patches_of(1);
    ASSERT_EQ(p.size(), 2u) << "hold off replaces the axes' contents";
    for (const auto& q : p) EXPECT_EQ(q.face_color, (Rgba{0, 1, 0, 1}));
    ASSERT_TRUE(call("fill3", {xs(), ys(), zs(), chars("interp")}));
    EXPECT_EQ(patches_of(1)[0].face_mode, 1);
    ASSERT_TRUE(call("fill3", {xs(), ys(), zs(), str("none")}));
    EXPECT_EQ(patches_of(1)[0].face_mode, 2);
    // 3-by-4 matrices: one face per column, one patch and one handle.
    std::vector<double> mx, my, mz;
    // Column c is the triangle (c,0,0), (c+1,0,1), (c,1,2). Each pass appends three values to a
    // list, so four passes give the twelve that a 3-by-4 tensor needs, column by column.
    for (int c = 0; c < 4; ++c) {
        mx.insert(mx.end(), {c + 0.0, c + 1.0, c + 0.0});
        my.insert(my.end(), {0, 0, 1});
        mz.insert(mz.end(), {0, 1, 2});
    }
    auto m = [](std::vector<double> d) { return Value(make_tensor_2d(std::move(d), 3, 4).value()); };
    const double h = number_of(call("fill3", {m(mx), m(my), m(mz), chars("y")}));
    EXPECT_TRUE(plot_handle_live(h));
    p = patches_of(1);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].faces.size(), 4u);
}

TEST_F(Fill3Test, HoldAndAxesHandle) {
    ASSERT_TRUE(call("subplot", {num(2), num(1), num(1)}));
    const double top = number_of(call("gca", {}));
    ASSERT_TRUE(call("subplot", {num(2), num(1), num(2)}));
    ASSERT_TRUE(call("plot", {row({1, 2})}));
    ASSERT_TRUE(call("hold", {chars("on")}));
    // No axes handle is given, so the patch joins the line in the lower axes: two plots in the
    // figure.
    ASSERT_TRUE(call("fill3", {xs(), ys(), zs(), chars("r")}));
    EXPECT_EQ(figure_copy(1).plots.size(), 2u) << "hold on keeps the line";
    // The leading number is taken as the axes handle: the third plot lands in axes 0 although the
    // lower axes were current, and axes 0 become the current ones.
    ASSERT_TRUE(call("fill3", {num(top), xs(), ys(), zs(), chars("b")}));
    const auto fig = figure_copy(1);
    ASSERT_EQ(fig.plots.size(), 3u);
    EXPECT_EQ(fig.plot_axes_indices[2], 0u);
    EXPECT_EQ(current_axes_of(1), 0u);
}

TEST_F(Fill3Test, Errors) {
    // The line gives the figure contents that a failing call could lose.
    ASSERT_TRUE(call("plot", {row({1, 2})}));
    const auto before = revision_of(1);
    const std::string wrapped = "fill3: invalid argument: ";
    const std::string patch = "patch: invalid argument: ";
    // The expected id tells which layer's error comes out. Grouping and colour errors carry the
    // fill3 id and prefix, while pairing, conversion and geometry errors keep those of patch.
    const struct {
        std::vector<Value> args;
        Failure expected;
    } cases[] = {
        {{xs(), ys(), zs()}, {wrapped + "fill3: expected X, Y, Z, and C data", kFill3Id}},
        {{xs(), ys(), zs(), chars("r"), xs(), ys()}, {wrapped + "fill3: each polygon group must include X, Y, Z, and C data", kFill3Id}},
        {{xs(), ys(), zs(), chars("r"), chars("EdgeColor")}, {patch + "property/value arguments must come in pairs", kPatchId}},
        // 'abc' is followed two places on by a number: it is the second group's X.
        {{xs(), ys(), zs(), chars("r"), chars("abc"), ys(), zs(), chars("b")},
         {patch + "cannot convert " + chars("abc").fmt_debug() + " to Tensor", kPatchId}},
        {{num(1), num(2), num(3), chars("r")}, {patch + "cannot convert " + num(1).fmt_debug() + " to Tensor", kPatchId}},
        {{xs(), ys(), zs(), row({1, 0, 0, 1})}, {wrapped + "patch: color vectors must contain three elements", kFill3Id}},
        // Geometry texts come once-prefixed here.
        {{row({0, 1, 2, 3}), row({0, 1, 2, 3}), row({0, 0, 0, 0}), chars("r")},
         {patch + "Face polygon must have non-zero area", kPatchId}},
    };
    for (const auto& c : cases) EXPECT_EQ(failure_of(call("fill3", c.args)), c.expected);
    // Compared once after the whole table, so a single failing call that raised the revision is
    // enough to break it.
    EXPECT_EQ(revision_of(1), before);
    EXPECT_EQ(figure_copy(1).plots.size(), 1u);
}

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops
