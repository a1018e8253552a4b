#include <gtest/gtest.h>

#include <set>

#include "marvex/marvex-plot/plots/patch.hpp"

namespace marvex_plot::plots {
namespace {

using Indices = std::vector<std::uint32_t>;

const std::string kZeroArea = "patch: Face polygon must have non-zero area";

Indices triangulate(const std::vector<Vec3>& v, const std::vector<std::uint64_t>& face, std::uint32_t base = 0) {
    Indices out;
    auto r = triangulate_patch_face(v, face, base, out);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return out;
}

std::string refusal(const std::vector<Vec3>& v, const std::vector<std::uint64_t>& face) {
    Indices out;
    auto r = triangulate_patch_face(v, face, 0, out);
    return r ? std::string("accepted") : r.error();
}

const std::vector<Vec3> kSquare{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

TEST(TriangulatePatchFace, SmallFaces) {
    Indices out;
    ASSERT_TRUE(triangulate_patch_face(kSquare, {0, 1}, 0, out));
    EXPECT_TRUE(out.empty());
    // Three corners need no area test, even when collinear.
    EXPECT_EQ(triangulate({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {0, 1, 2}, 10), (Indices{10, 11, 12}));
}

TEST(TriangulatePatchFace, SquaresInAnyAxisPlaneAndOrientation) {
    EXPECT_EQ(triangulate(kSquare, {0, 1, 2, 3}), (Indices{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(triangulate({{5, 0, 0}, {5, 1, 0}, {5, 1, 1}, {5, 0, 1}}, {0, 1, 2, 3}), (Indices{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(triangulate(kSquare, {3, 2, 1, 0}), (Indices{0, 1, 2, 0, 2, 3}));  // clockwise: corners in face order
    EXPECT_EQ(triangulate(kSquare, {0, 1, 2, 3}, 7), (Indices{7, 8, 9, 7, 9, 10}));
}

TEST(TriangulatePatchFace, ConcaveFacesClipAroundTheReflexCorner) {
    // L-shaped hexagon; corner 3 at (1, 1) is reflex.
    const std::vector<Vec3> l{{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
    const Indices tris = triangulate(l, {0, 1, 2, 3, 4, 5});
    // Ears at 1 and 2 first; 3 becomes an ear tip only once it is convex in what remains.
    EXPECT_EQ(tris, (Indices{0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5}));
    float area = 0;
    for (std::size_t t = 0; t < tris.size(); t += 3) {
        const Vec3 &a = l[tris[t]], &b = l[tris[t + 1]], &c = l[tris[t + 2]];
        const float twice = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
        EXPECT_GT(twice, 0.0f) << "orientation kept";
        area += twice / 2;
    }
    EXPECT_FLOAT_EQ(area, 3.0f);
    // Starting the walk at corner 3 (reflex) skips it and clips at 4.
    const Indices rotated = triangulate(l, {2, 3, 4, 5, 0, 1});
    ASSERT_EQ(rotated.size(), 12u);
    EXPECT_EQ((Indices{rotated[0], rotated[1], rotated[2]}), (Indices{1, 2, 3}));
}

TEST(TriangulatePatchFace, NonPlanarFacesUseTheirBestFitPlane) {
    // A slightly warped quad leaning towards z: dominant normal axis is z.
    const std::vector<Vec3> warped{{0, 0, 0}, {2, 0, 0.3f}, {2, 2, 0}, {0, 2, 0.3f}};
    EXPECT_EQ(triangulate(warped, {0, 1, 2, 3}), (Indices{0, 1, 2, 0, 2, 3}));
    // A pentagon in a tilted plane (x + z = 1) projects onto (y, z) or (x, y) without losing area.
    const std::vector<Vec3> tilted{{0, 0, 1}, {1, 0, 0}, {1, 1, 0}, {0.5f, 2, 0.5f}, {0, 1, 1}};
    EXPECT_EQ(triangulate(tilted, {0, 1, 2, 3, 4}).size(), 9u);
}

// A closed outline repeats its first point last: the two copies are neighbours and do not block the
// ears at that corner.
TEST(TriangulatePatchFace, ClosedOutlineRepeatingItsFirstPoint) {
    EXPECT_EQ(triangulate({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}}, {0, 1, 2, 3, 4}).size(), 9u);
    EXPECT_EQ(triangulate({{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}, {0, 0, 0}},
                          {0, 1, 2, 3, 4, 5, 6}).size(), 15u);
}

TEST(TriangulatePatchFace, RefusesFacesThatCannotBeDrawn) {
    EXPECT_EQ(refusal({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {0, 1, 2, 3}), kZeroArea);
    EXPECT_EQ(refusal({{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2, 3}), kZeroArea);  // bow-tie
    EXPECT_EQ(refusal({{0, 0, 0}, {1e-4f, 0, 0}, {1e-4f, 1e-4f, 0}, {0, 1e-4f, 0}}, {0, 1, 2, 3}), kZeroArea);
    // Two squares pinched at a shared corner: once the first lobe is clipped, every candidate ear holds
    // the repeated corner; the triangles found before the refusal stay in the output.
    const std::vector<Vec3> pinched{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0}, {1, 1, 0}, {0, 1, 0}};
    Indices out;
    auto r = triangulate_patch_face(pinched, {0, 1, 2, 3, 4, 5, 6, 7}, 0, out);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "patch: Face polygon could not be triangulated; faces must be simple polygons");
    EXPECT_EQ(out.size(), 6u);
}

TEST(PatchRenderData, FacesBecomeIndexedTriangles) {
    PatchPlot p;
    p.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 5, 5}};
    p.faces = {{0, 1, 2, 3}, {0, 4}, {4, 1, 2}};
    p.face_color = {1, 0, 0, 1};
    p.face_alpha = 0.5f;
    auto rd = p.render_data();
    ASSERT_EQ(rd.vertices.size(), 7u);  // the two-index face adds nothing
    EXPECT_EQ(rd.vertices[4].position, (Vec3{5, 5, 5}));
    EXPECT_EQ(rd.vertices[0].color, (Rgba{1, 0, 0, 0.5f}));
    EXPECT_EQ(*rd.indices, (Indices{0, 1, 2, 0, 2, 3, 4, 5, 6}));
    EXPECT_EQ(rd.pipeline, core::PipelineType::Triangles);
    EXPECT_EQ(rd.material.transparency, 2);
    EXPECT_EQ(rd.material.aux_flag, 1);
    EXPECT_EQ(rd.material.width, 0.5f);
    EXPECT_EQ(rd.draw_calls.at(0).index_count, 9u);
    EXPECT_EQ(rd.draw_calls.at(0).index_offset, 0u);
    EXPECT_EQ(rd.draw_calls.at(0).vertex_count, 7u);
    EXPECT_EQ(rd.bounds, (Bounds3{{0, 0, 0}, {5, 5, 5}}));
    EXPECT_FALSE(p.dirty);

    p.face_mode = 2;
    p.invalidate();
    rd = p.render_data();
    EXPECT_TRUE(rd.vertices.empty());
    EXPECT_TRUE(rd.indices->empty());
    EXPECT_EQ(rd.draw_calls.at(0).index_count, 0u);
    EXPECT_EQ(rd.draw_calls.at(0).vertex_count, 0u);
}

}  // namespace
}  // namespace marvex_plot::plots
