// patch by name: the positional grammar, Faces/Vertices, structs, properties, geometry checks and
// their messages, the axes handle, and the triangles of concave and non-planar faces.
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/plotting/core/style.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/plot_ops_test_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/surface_test_support.hpp"

namespace marvex_runtime::testing::plot_ops::patch_builtin_test {
namespace {

using marvex_plot::plots::PatchPlot;
using marvex_plot::plots::Rgba;
using PatchTest = FreshRegistry;

// Calls patch by name and checks what it leaves behind. Successful calls go through only_patch,
// which reads the single patch stored in figure 1, so a repeated call within a test is expected to
// replace the patch before it. Failing calls are compared as a pair of message and identifier. The
// last test goes one stage further and measures the triangles in the render data rather than the
// stored faces.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Every failure expected in these tests carries this identifier, so the cases differ in their
// message text alone.
constexpr const char* kId = "Marvex:patch:InvalidArgument";

// Values run down the columns, so data must hold rows times cols of them. For example {0, 1, 1, 0,
// 0, 0, 1, 1} as 4 by 2 gives the points (0,0), (1,0), (1,1), (0,1).
Value matrix(std::vector<double> col_major, std::uint64_t rows, std::uint64_t cols) {
    return Value(make_tensor_2d(std::move(col_major), rows, cols).value());
}

// The one patch of figure 1 after a successful call.
PatchPlot only_patch(const BuiltinResult& r) {
    // EXPECT is used because the ASSERT macros need a function returning void. The helper
    // therefore carries on after a failed call.
    EXPECT_TRUE(r) << failure_of(r);
    auto all = patches_of(1);
    EXPECT_EQ(all.size(), 1u);
    // With no patch found, a default one is returned so that the caller's checks fail normally
    // instead of indexing an empty vector.
    return all.empty() ? PatchPlot{} : all[0];
}

// Heights in vertex order. Patches given without Z are expected to yield zeros here.
std::vector<float> zs(const PatchPlot& p) {
    std::vector<float> out;
    for (const auto& v : p.vertices) out.push_back(v[2]);
    return out;
}

using Faces = std::vector<std::vector<std::uint64_t>>;

TEST_F(PatchTest, PositionalForms) {
    const Rgba red{1, 0, 0, 1}, fallback{0, 0.447f, 0.741f, 1};
    // The text in third place cannot be coordinates, so it is the face colour and the outline
    // stays at height 0.
    PatchPlot p = only_patch(call("patch", {row({0, 1, 0}), row({0, 0, 1}), chars("r")}));
    EXPECT_EQ(p.face_color, red);
    EXPECT_EQ(p.faces, (Faces{{0, 1, 2}}));
    EXPECT_EQ(zs(p), (std::vector<float>{0, 0, 0}));
    // No edge property was given, so these two checks pin the defaults: opaque black and a width
    // of 0.5.
    EXPECT_EQ(p.edge_color, (Rgba{0, 0, 0, 1}));
    EXPECT_EQ(p.edge_width, 0.5f);
    // A third argument shaped like X is Z, unless it is a 1-by-3 colour.
    p = only_patch(call("patch", {row({0, 1, 1, 0}), row({0, 0, 1, 1}), row({0, 0, 2, 2})}));
    // X is 1 by 4 here, so the third row of the same shape became heights and no colour was given,
    // which leaves the default blue.
    EXPECT_EQ(zs(p), (std::vector<float>{0, 0, 2, 2}));
    EXPECT_EQ(p.face_color, fallback);
    // All three rows are 1 by 3, the ambiguous case: [1 0 0] is taken as red and not as heights,
    // so z stays 0.
    p = only_patch(call("patch", {row({0, 1, 0}), row({0, 0, 1}), row({1, 0, 0})}));
    EXPECT_EQ(p.face_color, red);
    EXPECT_EQ(zs(p), (std::vector<float>{0, 0, 0}));
    // patch(X, Y, Z, 5): a positional colour that cannot be read is ignored...
    p = only_patch(call("patch", {row({0, 1, 1, 0}), row({0, 0, 1, 1}), row({1, 1, 1, 1}), num(5)}));
    EXPECT_EQ(p.face_color, fallback);
    EXPECT_EQ(zs(p), (std::vector<float>{1, 1, 1, 1}));
    // ... but with 1-by-3 rows the third row is the colour and the 5 is left unpaired.
    EXPECT_EQ(failure_of(call("patch", {row({0, 1, 0}), row({0, 0, 1}), row({0, 0, 1}), num(5)})),
              (Failure{"patch: invalid argument: property/value arguments must come in pairs", kId}));
    // X, Y, Z, C and trailing properties.
    p = only_patch(call("patch", {row({0, 1, 1, 0}), row({0, 0, 1, 1}), row({1, 2, 3, 4}), chars("g"),
                                  chars("FaceAlpha"), num(0.5)}));
    // With Z and a colour in the first four places, the property pairs start at the fifth
    // argument.
    EXPECT_EQ(zs(p), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(p.face_color, (Rgba{0, 1, 0, 1}));
    EXPECT_EQ(p.face_alpha, 0.5f);
}

TEST_F(PatchTest, FacesVerticesAndStructs) {
    // The unit square, one corner per row, going round from (0,0) to (0,1).
    const Value square = matrix({0, 1, 1, 0, 0, 0, 1, 1}, 4, 2);
    PatchPlot p = only_patch(call("patch", {chars("Faces"), row({1, 2, 3, 4}), chars("Vertices"), square}));
    // Faces are given counting from 1 and stored counting from 0, so [1 2 3 4] becomes {0, 1, 2,
    // 3}.
    EXPECT_EQ(p.faces, (Faces{{0, 1, 2, 3}}));
    EXPECT_EQ(p.vertices.size(), 4u);
    // A closing repeat is removed; NaN fills rows of different lengths; [2 2 2] is dropped.
    // Rows [1 2 3 1], [1 2 4 NaN] and [2 2 2 NaN].
    p = only_patch(call("patch", {chars("Faces"), matrix({1, 1, 2, 2, 2, 2, 3, 4, 2, 1, kNaN, kNaN}, 3, 4),
                                  chars("Vertices"), square}));
    // Row [1 2 3 1] loses its last entry and becomes {0, 1, 2}; row [1 2 4 NaN] stops before the
    // filler and becomes {0, 1, 3}; the third row names a single vertex and leaves no face.
    EXPECT_EQ(p.faces, (Faces{{0, 1, 2}, {0, 1, 3}}));
    // Per-vertex and per-face colour data are not read: FaceColor decides.
    p = only_patch(call("patch", {chars("Faces"), row({1, 2, 3, 4}), chars("Vertices"), square, chars("FaceVertexCData"),
                                  matrix(std::vector<double>(12, 0.5), 4, 3), chars("FaceColor"), chars("interp")}));
    // Mode 1 is what "interp" gives; the Properties test shows "none" giving mode 2.
    EXPECT_EQ(p.face_mode, 1);
    p = only_patch(call("patch", {chars("Faces"), row({1, 2, 3, 4}), chars("Vertices"), square, chars("CData"),
                                  row({0.2}), chars("FaceColor"), chars("c")}));
    // The colour is the cyan of "c", untouched by the 0.2 passed as CData.
    EXPECT_EQ(p.face_color, (Rgba{0, 1, 1, 1}));
    // Vertices go in before Faces, so the result must not depend on Faces coming first. The Tag
    // field shows that a field patch does not use is no error.
    StructValue s;
    s.insert("Vertices", square);
    s.insert("Faces", row({1, 2, 3}));
    s.insert("Tag", chars("ignored"));
    // Property pairs may follow the struct.
    p = only_patch(call("patch", {Value(s), chars("EdgeColor"), chars("none")}));
    EXPECT_EQ(p.faces, (Faces{{0, 1, 2}}));
    // Edge colour "none" sets a flag and leaves the stored colour at its default black.
    EXPECT_TRUE(p.hide_edges);
    EXPECT_EQ(p.edge_color, (Rgba{0, 0, 0, 1}));
}

TEST_F(PatchTest, Properties) {
    const Value x = row({0, 1, 0}), y = row({0, 0, 1});
    // The padded lower-case name shows that case and outer spaces do not matter. The numbers lie
    // outside their ranges on purpose: alpha 2 is clamped to 1, alpha -1 to 0 and width -3 to 0. A
    // numeric DisplayName leaves the label unset, and an unknown name is skipped without an error.
    PatchPlot p = only_patch(call("patch", {x, y, chars(" facecolor "), chars("interp"), chars("FaceAlpha"), num(2),
                                            chars("EdgeAlpha"), num(-1), chars("LineWidth"), num(-3),
                                            chars("Visible"), chars("off"), chars("DisplayName"), num(5),
                                            chars("Unknown"), num(1)}));
    EXPECT_EQ(p.face_mode, 1);
    EXPECT_EQ(p.face_alpha, 1.0f);
    EXPECT_EQ(p.edge_alpha, 0.0f);
    EXPECT_EQ(p.edge_width, 0.0f);
    EXPECT_FALSE(p.visible);
    EXPECT_FALSE(p.label);
    // "Color" acts on the face colour, as reading FaceColor back shows. A NaN alpha must not be
    // stored; the check below expects 1.
    const auto r = call("patch", {x, y, chars("Color"), chars("none"), chars("FaceAlpha"), num(kNaN),
                                  chars("DisplayName"), str("tri"), chars("EdgeColor"), row({0, 0, 1})});
    // The result is kept in r because the handle inside it is needed for the property lookup that
    // follows.
    p = only_patch(r);
    EXPECT_EQ(text_of(get_of(number_of(r), "FaceColor")), "none");
    EXPECT_EQ(p.face_mode, 2);
    EXPECT_EQ(p.face_alpha, 1.0f);
    EXPECT_EQ(p.label, "tri");
    EXPECT_EQ(p.edge_color, (Rgba{0, 0, 1, 1}));
}

TEST_F(PatchTest, GeometryFromCoordinates) {
    // A 3-by-2 XData gives one face per column; a column with two valid points gives none.
    PatchPlot p = only_patch(call("patch", {matrix({0, 1, 0, 2, 3, 2}, 3, 2), matrix({0, 0, 1, 0, 0, 1}, 3, 2)}));
    // Each column holds three points, so the second face starts at vertex 3.
    EXPECT_EQ(p.faces, (Faces{{0, 1, 2}, {3, 4, 5}}));
    p = only_patch(call("patch", {matrix({0, 1, 0, 2, kNaN, 2}, 3, 2), matrix({0, 0, 1, 0, 0, 1}, 3, 2)}));
    // The second column keeps two points after its NaN is skipped, too few for a face. The vertex
    // count is then 3 + 2 = 5.
    EXPECT_EQ(p.faces, (Faces{{0, 1, 2}}));
    EXPECT_EQ(p.vertices.size(), 5u) << "the dropped face's points stay, unreferenced";
    // NaN points are skipped; a closed outline keeps both ends as separate vertices.
    p = only_patch(call("patch", {row({0, kNaN, 1, 1, 0}), row({0, 5, 0, 1, 0})}));
    // Of five points the NaN one goes, leaving (0,0), (1,0), (1,1), (0,0). First and last coincide
    // in position but have different indices, so the closing repeat is not removed as it is for
    // Faces rows.
    EXPECT_EQ(p.faces, (Faces{{0, 1, 2, 3}}));
    // Three collinear points are accepted.
    EXPECT_TRUE(call("patch", {row({0, 1, 2}), row({0, 1, 2})}));
}

TEST_F(PatchTest, Errors) {
    // Puts one line into figure 1 first, so that the checks after the loop can show that failed
    // patch calls change neither its revision nor its contents.
    ASSERT_TRUE(call("plot", {row({1, 2})}));
    const auto before = revision_of(1);
    const std::string arg = "patch: invalid argument: ";
    const std::string check = arg + "patch: ";  // validation texts keep their own prefix
    const Value sq = matrix({0, 1, 1, 0, 0, 0, 1, 1}, 4, 2);
    // The expected colour message is taken from the parser itself, so the test follows its
    // wording. The matching case cuts off the first 7 characters, the length of "patch: ", because
    // the prefix in arg already names the builtin.
    const std::string colour = builtins::plotting::parse_color_spec("patch", num(5)).error().message;
    // The cases run from argument grammar through property types to geometry. Two neighbours show
    // how the third argument steers parsing: after "r" the next number stands where a property
    // name belongs, while 1 followed by 2 makes the 1 a Z that cannot be converted. The value
    // 1e300 is finite as a double but beyond the range of a float, and it must give the same
    // message as infinity.
    const struct {
        std::vector<Value> args;
        std::string message;
    } cases[] = {
        {{}, arg + "expected input data"},
        {{num(5)}, arg + "property/value arguments must come in pairs"},
        {{chars("XData"), row({1, 2, 3}), chars("YData")}, arg + "property/value arguments must come in pairs"},
        {{row({0, 1, 0}), row({0, 0, 1}), chars("r"), num(1), num(2)}, arg + "property names must be strings"},
        {{row({0, 1, 0}), row({0, 0, 1}), num(1), num(2)}, arg + "cannot convert " + num(1).fmt_debug() + " to Tensor"},
        {{chars("FaceAlpha"), chars("x")}, arg + "FaceAlpha must be numeric"},
        {{chars("LineWidth"), Value(true)}, arg + "LineWidth must be numeric"},
        {{chars("Visible"), chars("sometimes")}, arg + "Visible must be on/off"},
        {{chars("XData"), chars("abc")}, arg + "cannot convert " + chars("abc").fmt_debug() + " to Tensor"},
        {{chars("FaceColor"), num(5)}, arg + colour.substr(7)},
        {{chars("YData"), row({1, 2, 3})}, arg + "missing XData"},
        {{chars("Faces"), row({1, 2, 3})}, arg + "missing XData"},
        {{row({0, 1, 0}), row({0, 0})}, arg + "XData and YData must have the same size"},
        {{row({0, 1, 0}), row({0, 0, 1}), chars("ZData"), row({0, 0})}, arg + "ZData must have the same size as XData and YData"},
        {{chars("Faces"), row({1, 2, 3}), chars("Vertices"), matrix(std::vector<double>(8), 2, 4)},
         arg + "Vertices must be an N-by-2 or N-by-3 matrix"},
        {{chars("Faces"), matrix({}, 0, 0), chars("Vertices"), sq}, arg + "Faces must not be empty"},
        {{chars("Faces"), row({0, 1, 2}), chars("Vertices"), sq}, arg + "Faces must contain positive integer vertex indices"},
        {{chars("Faces"), row({1, 1.5, 2}), chars("Vertices"), sq}, arg + "Faces must contain positive integer vertex indices"},
        {{chars("Faces"), row({1, 2, 5}), chars("Vertices"), sq}, check + "Faces index exceeds Vertices row count"},
        {{chars("Faces"), row({1, 2}), chars("Vertices"), sq}, check + "Faces must contain at least one polygon"},
        {{row({kNaN, kNaN, kNaN}), row({0, 0, 1})}, check + "Vertices must not be empty"},
        {{row({0, 1e300, 0}), row({0, 0, 1})}, check + "Vertices must contain finite Vec3 coordinates before bounds/render_data"},
        {{row({0, INFINITY, 0}), row({0, 0, 1})}, check + "Vertices must contain finite Vec3 coordinates before bounds/render_data"},
        {{row({0, 1, 2, 3}), row({0, 1, 2, 3})}, check + "Face polygon must have non-zero area"},
        // A bow-tie: its two halves cancel, so the signed area is zero.
        {{row({0, 1, 1, 0}), row({0, 1, 0, 1})}, check + "Face polygon must have non-zero area"},
    };
    // In the bow-tie case the points are (0,0), (1,1), (1,0), (0,1), whose cross terms 0, -1, 1
    // and 0 add up to zero. Four collinear points fail in the same way, although three are
    // accepted in the geometry test.
    for (const auto& c : cases) EXPECT_EQ(failure_of(call("patch", c.args)), (Failure{c.message, kId}));
    EXPECT_EQ(revision_of(1), before);
    EXPECT_EQ(figure_copy(1).plots.size(), 1u);
}

TEST_F(PatchTest, AxesHandleAndSettings) {
    ASSERT_TRUE(call("subplot", {num(1), num(2), num(1)}));
    // The handle of the left axes is taken before the next subplot call makes the right axes
    // current; otherwise the test could not tell the handle from the default target.
    const double ax = number_of(call("gca", {}));
    ASSERT_TRUE(call("subplot", {num(1), num(2), num(2)}));
    const double h = number_of(call("patch", {num(ax), row({0, 1, 0}), row({0, 0, 1}), chars("b")}));
    EXPECT_EQ(text_of(get_of(h, "Type")), "patch");
    const auto fig = figure_copy(1);
    // Stops the test here on a wrong count, since the at(0) that follows needs an entry.
    ASSERT_EQ(fig.plots.size(), 1u);
    EXPECT_EQ(fig.plot_axes_indices.at(0), 0u);
    // Nothing in this test sets a title or the grid, so these values come from the patch call.
    EXPECT_EQ(axes_of(fig, 0).title, "Patch");
    EXPECT_TRUE(axes_of(fig, 0).grid_enabled);
    EXPECT_FALSE(axes_of(fig, 0).axis_equal);
    // Drawing through a handle also makes those axes the current ones: index 0, although subplot
    // had last chosen the second.
    EXPECT_EQ(current_axes_of(1), 0u);
    // A real axes handle with nothing after it has its own message; the bare 5 in the Errors test
    // gets the one about pairs.
    EXPECT_EQ(failure_of(call("patch", {num(ax)})), (Failure{"patch: invalid argument: expected data after axes handle", kId}));
}

// Takes indices 3t to 3t + 2 as corners and returns half the length of the cross product of two
// sides. The result has no sign, so overlapping or reversed triangles add to a sum instead of
// cancelling. The render data must have indices, as the pointer is used unchecked.
double triangle_area(const marvex_plot::core::RenderData& rd, std::size_t t) {
    const auto& i = *rd.indices;
    const auto& a = rd.vertices[i[3 * t]].position;
    const auto& b = rd.vertices[i[3 * t + 1]].position;
    const auto& c = rd.vertices[i[3 * t + 2]].position;
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    return 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
}

// A concave L of area 3 and a non-planar quad: the triangles cover each face exactly once, in the
// face colour with its alpha.
TEST_F(PatchTest, TrianglesOfConcaveAndNonPlanarFaces) {
    // The outline runs (0,0), (2,0), (2,1), (1,1), (1,2), (0,2): a 2 by 2 square without its upper
    // right quarter, so its area is 4 - 1 = 3.
    ASSERT_TRUE(call("patch", {row({0, 2, 2, 1, 1, 0}), row({0, 0, 1, 1, 2, 2}), chars("m"), chars("FaceAlpha"),
                               num(0.25)}));
    auto rd = render_data_of(1);  // the faces first, then the edges
    ASSERT_GE(rd.size(), 1u);
    ASSERT_TRUE(rd[0].indices);
    // A simple polygon of 6 corners splits into 6 - 2 = 4 triangles, hence 12 indices. The loop
    // below relies on that count, so a mismatch ends the test.
    ASSERT_EQ(rd[0].indices->size(), 12u);
    double area = 0;
    for (std::size_t t = 0; t < 4; ++t) {
        area += triangle_area(rd[0], t);
        // Every triangle's centroid lies inside the L (not in its missing upper-right square).
        float cx = 0, cy = 0;
        for (int k = 0; k < 3; ++k) {
            cx += rd[0].vertices[(*rd[0].indices)[3 * t + k]].position[0] / 3;
            cy += rd[0].vertices[(*rd[0].indices)[3 * t + k]].position[1] / 3;
        }
        EXPECT_FALSE(cx > 1 && cy > 1) << t;
    }
    // Area alone could be matched by a wrong split; together with the centroid checks it rules out
    // triangles that fill the notch.
    EXPECT_NEAR(area, 3.0, 1e-5);
    // "m" is magenta, and the face alpha arrives as the fourth component of each vertex colour.
    for (const auto& v : rd[0].vertices) EXPECT_EQ(v.color, (Rgba{1, 0, 1, 0.25f}));

    // Opposite corners are at heights 0 and 0.2, so the four points share no plane and the quad
    // has to fold along a diagonal.
    ASSERT_TRUE(call("patch", {row({0, 1, 1, 0}), row({0, 0, 1, 1}), row({0, 0.2, 0, 0.2})}));
    rd = render_data_of(1);
    ASSERT_EQ(rd[0].indices->size(), 6u);
    std::vector<int> uses(4, 0);
    // at() throws on an index above 3, so a reference to a corner that does not exist cannot go
    // unnoticed.
    for (auto i : *rd[0].indices) ++uses.at(i);
    EXPECT_EQ(std::count(uses.begin(), uses.end(), 0), 0) << "every corner is used";
    // Whichever diagonal is used, each half has area sqrt(1.08) / 2, about 0.52. The sum is about
    // 1.039, which the tolerance of 0.05 around the flat area 1 allows.
    EXPECT_NEAR(triangle_area(rd[0], 0) + triangle_area(rd[0], 1), 1.0, 0.05);
}

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops::patch_builtin_test
