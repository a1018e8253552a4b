/*
 * Turns polygon faces into one coloured triangle list by ear clipping. For each face, render_data
 * copies the corners into their own run of vertices, then triangulate_patch_face appends indices
 * into that run, so faces share no vertices. The lists are cached until dirty is set, which the
 * setters do through invalidate. render_data calls bounds() first, because the box is recomputed
 * only while dirty is still set and the rebuild clears it.
 */
#include "marvex/marvex-plot/plots/patch.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "marvex/marvex-plot/plots/detail.hpp"

namespace marvex_plot::plots {

namespace {

// The tolerance is absolute, in squared data units: a square of side 0.0005 has twice its area at
// 5e-7 and counts as having none.
constexpr float kEps = 1e-6f;
const char* const kZeroArea = "patch: Face polygon must have non-zero area";
const char* const kNotSimple = "patch: Face polygon could not be triangulated; faces must be simple polygons";

struct P2 {
    float x, y;
};

bool same_point(const P2& a, const P2& b) { return a.x == b.x && a.y == b.y; }

// Gives twice the signed area of the triangle, positive for a counter-clockwise turn: (0,0),
// (1,0), (0,1) gives 1.
float cross2(const P2& o, const P2& a, const P2& b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// A non-finite alpha also becomes 0, which makes the colour fully transparent.
Rgba finite_or_zero(const Rgba& c) {
    Rgba out = c;
    for (float& v : out)
        if (!std::isfinite(v)) v = 0.0f;
    return out;
}

}  // namespace

// Success on n corners, n at least 3, appends exactly n - 2 triangles; fewer corners succeed and
// add nothing. Face indices are not range-checked, so the caller must do that first. If clipping
// stalls, the triangles already appended stay in out, so a failed result must not be drawn.
qv::Result<qv::Ok, std::string> triangulate_patch_face(const std::vector<Vec3>& vertices,
                                                       const std::vector<std::uint64_t>& face, std::uint32_t base,
                                                       std::vector<std::uint32_t>& out) {
    const std::size_t n = face.size();
    if (n < 3) return qv::Ok{};
    if (n == 3) {
        out.insert(out.end(), {base, base + 1, base + 2});
        return qv::Ok{};
    }
    // Newell's sum over all edges gives a normal even when the first corners are collinear or the
    // face is concave. A unit square in the xy plane yields (0, 0, 2), twice its area.
    Vec3 nrm{0.0f, 0.0f, 0.0f};
    for (std::size_t j = 0; j < n; ++j) {
        const Vec3& a = vertices[face[j]];
        const Vec3& b = vertices[face[(j + 1) % n]];
        nrm[0] += (a[1] - b[1]) * (a[2] + b[2]);
        nrm[1] += (a[2] - b[2]) * (a[0] + b[0]);
        nrm[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    const float ax = std::fabs(nrm[0]), ay = std::fabs(nrm[1]), az = std::fabs(nrm[2]);
    if (std::max({ax, ay, az}) <= kEps) return qv::fail(std::string(kZeroArea));
    int u = 0, v = 1;  // kept axes
    // Dropping the axis where the normal is largest keeps the projection from collapsing: a face
    // at constant x keeps y and z.
    if (ax >= ay && ax >= az) u = 1, v = 2;
    else if (ay >= az) u = 0, v = 2;
    std::vector<P2> p(n);
    for (std::size_t j = 0; j < n; ++j) p[j] = {vertices[face[j]][u], vertices[face[j]][v]};
    // Orientation is measured again in 2-D because dropping an axis can mirror the face. The ear
    // tests below depend on this sign.
    float twice = 0.0f;
    for (std::size_t j = 0; j < n; ++j) {
        const P2& a = p[j];
        const P2& b = p[(j + 1) % n];
        twice += a.x * b.y - a.y * b.x;
    }
    const float area = 0.5f * twice;
    if (std::fabs(area) <= kEps) return qv::fail(std::string(kZeroArea));
    const bool ccw = area > 0.0f;

    // These are positions within the face, not vertex-list indices; adding base gives the output
    // index because the caller copied the corners in face order.
    std::vector<std::uint32_t> rest(n);
    for (std::size_t j = 0; j < n; ++j) rest[j] = static_cast<std::uint32_t>(j);
    // Starting at corner 1 makes a convex quad split into (0,1,2) and (0,2,3).
    std::size_t f = 1;
    while (rest.size() > 3) {
        const std::size_t m = rest.size();
        bool clipped = false;
        for (std::size_t j = 0; j < m && !clipped; ++j) {
            const std::size_t i = (f + j) % m;
            const std::uint32_t a = rest[(i + m - 1) % m], b = rest[i], c = rest[(i + 1) % m];
            const std::uint32_t before = rest[(i + m - 2) % m], after = rest[(i + 2) % m];
            const float turn = cross2(p[a], p[b], p[c]);
            // Only a corner that turns with the outline can be an ear. The negated comparison also
            // rejects a NaN turn.
            if (ccw ? !(turn > kEps) : !(turn < -kEps)) continue;
            bool blocked = false;
            for (std::uint32_t q : rest) {
                if (q == a || q == b || q == c) continue;
                // A neighbour repeating the corner next to it (a closed outline's last point) does not block.
                if ((q == before && same_point(p[q], p[a])) || (q == after && same_point(p[q], p[c]))) continue;
                const float e1 = cross2(p[c], p[a], p[q]);
                const float e2 = cross2(p[a], p[b], p[q]);
                const float e3 = cross2(p[b], p[c], p[q]);
                // The tolerance counts points on the triangle's border as inside, so a corner
                // touching the cut blocks it too.
                blocked = ccw ? (e1 >= -kEps && e2 >= -kEps && e3 >= -kEps) : (e1 <= kEps && e2 <= kEps && e3 <= kEps);
                if (blocked) break;
            }
            if (blocked) continue;
            out.insert(out.end(), {base + a, base + b, base + c});
            rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
            // The search resumes at the corner that slid into the clipped one's place, or at the
            // last corner if the end was removed.
            f = std::min(i, rest.size() - 1);
            clipped = true;
        }
        // A full pass without an ear would repeat forever, so it ends in failure.
        if (!clipped) return qv::fail(std::string(kNotSimple));
    }
    out.insert(out.end(), {base + rest[0], base + rest[1], base + rest[2]});
    return qv::Ok{};
}

void PatchPlot::invalidate() {
    dirty = true;
    cached_bounds.reset();
    cached_vertices.reset();
    cached_indices.reset();
    cached_edge_vertices.reset();
}

void PatchPlot::set_face_color(const Rgba& c) {
    face_color = finite_or_zero(c);
    invalidate();
}

void PatchPlot::set_edge_color(const Rgba& c) {
    edge_color = finite_or_zero(c);
    invalidate();
}

void PatchPlot::set_label(std::optional<std::string> text) {
    label = std::move(text);
    invalidate();
}

Bounds3 PatchPlot::bounds() {
    if (cached_bounds && !dirty) return *cached_bounds;
    detail::BoxBuilder b;
    for (const Vec3& p : vertices)
        if (std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])) b.add(p[0], p[1], p[2]);
    cached_bounds = b.or_zero();
    return *cached_bounds;
}

RenderData PatchPlot::render_data() {
    const Bounds3 b = bounds();
    Rgba c = face_color;
    // The alpha factor goes into a local copy, so repeated draws do not compound it: 0.8 with a
    // factor of 0.5 always gives 0.4.
    c[3] *= std::clamp(face_alpha, 0.0f, 1.0f);
    if (!cached_vertices || !cached_indices || dirty) {
        std::vector<Vertex> verts;
        std::vector<std::uint32_t> idx;
        // With mode 2 the lists stay empty but are still cached, giving a draw call with zero
        // counts.
        if (face_mode != 2) {
            std::size_t corners = 0, triangles = 0;
            // A face of 5 corners needs 5 vertices and 3 triangles, hence 9 indices.
            for (const auto& face : faces)
                if (face.size() >= 3) corners += face.size(), triangles += face.size() - 2;
            core::reserve_vertices(verts, corners);
            idx.reserve(triangles * 3);
            for (const auto& face : faces) {
                if (face.size() < 3) continue;
                // Taken before the corners are pushed, so it points at this face's first one.
                const auto base = static_cast<std::uint32_t>(verts.size());
                for (std::uint64_t j : face) {
                    // This check must stay ahead of the triangulation, which indexes vertices
                    // without testing.
                    if (j >= vertices.size()) {
                        std::fputs("marvex_plot: patch face index beyond the vertex list\n", stderr);
                        std::abort();
                    }
                    verts.push_back(core::flat_vertex(vertices[j], c));
                }
                if (!triangulate_patch_face(vertices, face, base, idx)) {
                    std::fputs("marvex_plot: validated patch face should triangulate\n", stderr);
                    std::abort();
                }
            }
        }
        cached_vertices = std::move(verts);
        cached_indices = std::move(idx);
        dirty = false;
    }
    RenderData rd;
    rd.pipeline = core::PipelineType::Triangles;
    rd.vertices = core::copy_vertices(*cached_vertices);
    rd.indices = *cached_indices;
    rd.bounds = b;
    rd.material.color = c;
    rd.material.width = 0.5f;
    rd.material.transparency = c[3] < 1.0f ? 2 : 0;
    rd.material.aux_flag = 1;
    core::DrawCall call = core::vertex_draw_call(rd.vertices.size());
    call.index_offset = 0;
    call.index_count = rd.indices->size();
    rd.draw_calls.push_back(call);
    return rd;
}

}  // namespace marvex_plot::plots
