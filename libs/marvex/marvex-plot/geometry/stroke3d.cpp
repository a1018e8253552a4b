/*
 * Turns 3-D polylines into closed tubes and indexed faces into flat ribbon outlines, both as plain
 * triangle lists in one colour. The polyline path first cuts the points into runs of consecutive
 * segments that the line style keeps and that are long enough to have a direction. For each run it
 * derives point tangents, carries a cross-section frame along them, and joins rings of eight
 * points. The face path needs no frames: it offsets every loop point sideways and spans each edge
 * with two triangles.
 */
#include "marvex/marvex-plot/geometry/stroke3d.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>

#include "marvex/marvex-plot/geometry/vec3.hpp"

namespace marvex_plot::geometry {

namespace {

// Compared with squared lengths in most places, where it stands for a length of about 0.001, and
// with plain lengths in a few; it is also the smallest tube radius.
constexpr float kEps = 1e-6f;
// The ring angle's divisor 8 and the 48 vertices per segment in append_tube are written for this
// value, so they must change with it.
constexpr int kRing = 8;

using Ring = std::array<Vec3, kRing>;

bool finite3(const Vec3& p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

// Parallel-transported frames along the run's tangents: normals N and binormals B.
void run_frames(const std::vector<Vec3>& t, std::vector<Vec3>& n, std::vector<Vec3>& b) {
    const std::size_t k = t.size() - 1;
    n.resize(k + 1);
    b.resize(k + 1);
    Vec3 u = perpendicular_unit(t[0]);
    Vec3 b0 = cross(t[0], u);
    if (length_squared(b0) <= kEps) {
        u = {0.0f, 1.0f, 0.0f};
        b0 = cross(t[0], u);
    }
    b[0] = normalize_or_zero(b0);
    n[0] = normalize_or_zero(cross(b[0], t[0]));
    for (std::size_t i = 1; i <= k; ++i) {
        Vec3 a = cross(t[i - 1], t[i]);
        float s = length(a);
        Vec3 nn = n[i - 1];
        // Rotates the previous normal by the turn between the two tangents (Rodrigues' formula): a
        // is the axis, s the sine, c the cosine. Turning from x to y gives axis z, so a normal
        // along z stays as it is. With parallel or opposite tangents there is no usable axis, and
        // the old normal is carried over.
        if (s > kEps) {
            a = {a[0] / s, a[1] / s, a[2] / s};
            const float c = std::clamp(dot(t[i - 1], t[i]), -1.0f, 1.0f);
            s = std::min(s, 1.0f);
            const Vec3& p = n[i - 1];
            nn = add(add(scale(p, c), scale(cross(a, p), s)), scale(scale(a, dot(a, p)), 1.0f - c));
        }
        // Removes the part along the new tangent, so rounding errors don't build up over a long
        // run and tilt the rings.
        nn = normalize_or_zero(sub(nn, scale(t[i], dot(nn, t[i]))));
        if (length_squared(nn) <= kEps) nn = perpendicular_unit(t[i]);
        Vec3 bi = normalize_or_zero(cross(t[i], nn));
        if (length_squared(bi) <= kEps) bi = perpendicular_unit(cross(t[i], {1.0f, 0.0f, 0.0f}));
        b[i] = bi;
        n[i] = normalize_or_zero(cross(bi, t[i]));
    }
}

// Appends the tube of one run of points q (at least two).
void append_tube(std::vector<core::Vertex>& out, const Vec3* q, std::size_t count, const core::Rgba& color, float r) {
    const std::size_t k = count - 1;
    std::vector<Vec3> d(k), t(k + 1), n, b;
    for (std::size_t j = 0; j < k; ++j) d[j] = normalize_or_zero(sub(q[j + 1], q[j]));
    t[0] = d[0];
    t[k] = d[k - 1];
    // An inner point takes the bisector of its two segments, so both share one ring there. Where
    // the line folds straight back the sum vanishes, and the outgoing direction is used.
    for (std::size_t i = 1; i < k; ++i) {
        const Vec3 sum = add(d[i - 1], d[i]);
        t[i] = length_squared(sum) > kEps ? normalize_or_zero(sum) : d[i];
    }
    run_frames(t, n, b);

    std::array<float, kRing> cs, sn;
    for (int j = 0; j < kRing; ++j) {
        const float theta = static_cast<float>(j) * (2.0f * std::numbers::pi_v<float>) / 8.0f;
        cs[j] = std::cos(theta);
        sn[j] = std::sin(theta);
    }
    std::vector<Vec3> centre(k + 1);
    std::vector<Ring> rings(k + 1);
    for (std::size_t i = 0; i <= k; ++i) {
        centre[i] = q[i];
        // Both ends are pushed out by the radius, so the caps lie r beyond the first and last
        // points.
        if (i == 0) centre[i] = sub(q[0], scale(t[0], r));
        if (i == k) centre[i] = add(q[k], scale(t[k], r));
        for (int j = 0; j < kRing; ++j)
            rings[i][j] = add(centre[i], scale(add(scale(n[i], cs[j]), scale(b[i], sn[j])), r));
    }
    const std::size_t at = out.size();
    // Eight sides of two triangles make 48 vertices per segment, and the two caps of eight
    // triangles add 48: three points need 2 * 48 + 48 = 144. The writes below must fill exactly
    // this many.
    const std::size_t need = at + k * 48 + 48;
    // Asking for at least double the capacity keeps a line of many short dashes from requesting
    // new storage for each run.
    if (need > out.capacity()) core::reserve_vertices(out, std::max(need, 2 * out.capacity()));
    out.resize(need);
    // Taken after the resize, which may move the storage.
    core::Vertex* w = out.data() + at;
    auto tri = [&](const Vec3& p0, const Vec3& p1, const Vec3& p2) {
        *w++ = core::flat_vertex(p0, color);
        *w++ = core::flat_vertex(p1, color);
        *w++ = core::flat_vertex(p2, color);
    };
    for (std::size_t i = 0; i < k; ++i) {
        for (int j = 0; j < kRing; ++j) {
            const int j1 = (j + 1) % kRing;
            tri(rings[i][j], rings[i + 1][j], rings[i + 1][j1]);
            tri(rings[i][j], rings[i + 1][j1], rings[i][j1]);
        }
    }
    for (int j = 0; j < kRing; ++j) tri(centre[0], rings[0][(j + 1) % kRing], rings[0][j]);
    for (int j = 0; j < kRing; ++j) tri(centre[k], rings[k][j], rings[k][(j + 1) % kRing]);
}

}  // namespace

// Patterns count segments, not distance, so dash length follows the point spacing. Dotted keeps 0,
// 4, 8; DashDot keeps 0, 1 and 3 of every six; the default keeps two, then skips two.
bool keeps_segment(std::uint64_t i, core::LineStyle style) {
    switch (style) {
    case core::LineStyle::Solid: return true;
    case core::LineStyle::Dotted: return i % 4 == 0;
    case core::LineStyle::DashDot: {
        const auto m = i % 6;
        return m == 0 || m == 1 || m == 3;
    }
    default: return i % 4 < 2;
    }
}

bool segment_is_drawable(const Vec3& a, const Vec3& b) {
    return finite3(a) && finite3(b) && length_squared(sub(b, a)) > kEps;
}

// Subtracts from a helper axis its projection on v, which is correct only for unit v. The helper
// is z unless v is within about 18 degrees of it, then x, so the remainder can't vanish for unit
// input; v = (0, 0, 1) gives (1, 0, 0). NaN input fails both length tests and ends at the fixed x
// axis.
Vec3 perpendicular_unit(const Vec3& v) {
    const Vec3 h = std::fabs(v[2]) < 0.95f ? Vec3{0.0f, 0.0f, 1.0f} : Vec3{1.0f, 0.0f, 0.0f};
    Vec3 w = sub(h, scale(v, dot(h, v)));
    if (length_squared(w) > kEps) {
        const float len = length(w);
        return {w[0] / len, w[1] / len, w[2] / len};
    }
    w = sub(Vec3{0.0f, 1.0f, 0.0f}, scale(v, v[1]));
    if (length_squared(w) > kEps) {
        const float len = length(w);
        return {w[0] / len, w[1] / len, w[2] / len};
    }
    return {1.0f, 0.0f, 0.0f};
}

std::vector<core::Vertex> stroke_polyline_3d(const std::vector<Vec3>& points, const core::Rgba& color,
                                             float half_width, core::LineStyle style) {
    std::vector<core::Vertex> out;
    const std::size_t n = points.size();
    if (n < 2) return out;
    // Written so that zero, negative and NaN widths all give the minimum radius.
    const float r = half_width > kEps ? half_width : kEps;
    // Reads points[s + 1], so the loops below test their bounds before calling it.
    auto usable = [&](std::size_t s) { return keeps_segment(s, style) && segment_is_drawable(points[s], points[s + 1]); };
    std::size_t m = 0;
    while (true) {
        std::size_t s = m;
        while (s + 1 < n && !usable(s)) ++s;
        if (s + 1 >= n) break;
        std::size_t e = s;
        while (e + 2 < n && usable(e + 1)) ++e;
        // A run of segments s to e has one more point than segments. Dashed with six points keeps
        // segments 0, 1 and 4, giving runs of three and two points.
        const std::size_t count = e - s + 2;
        append_tube(out, points.data() + s, count, color, r);
        m = e + 1;
    }
    return out;
}

// Values are narrowed to 32 bits, so n must not exceed 2^32 for them to stay distinct.
std::vector<std::uint32_t> sequential_indices(std::uint64_t n) {
    std::vector<std::uint32_t> out(n);
    for (std::uint64_t i = 0; i < n; ++i) out[i] = static_cast<std::uint32_t>(i);
    return out;
}

// A 10 x 4 box on 1000 x 200 pixels gives min(0.01, 0.02) = 0.01. A zero pixel size counts as 1 to
// avoid dividing by zero.
float pixel_scale(const core::Bounds3& box, std::uint32_t width, std::uint32_t height) {
    float dx = std::fabs(box.max[0] - box.min[0]), dy = std::fabs(box.max[1] - box.min[1]);
    if (!(dx > 1e-6f)) dx = 1e-6f;
    if (!(dy > 1e-6f)) dy = 1e-6f;
    const float sx = dx / static_cast<float>(std::max<std::uint32_t>(width, 1));
    const float sy = dy / static_cast<float>(std::max<std::uint32_t>(height, 1));
    return std::min(sx, sy);
}

std::vector<core::Vertex> stroke_face_loops(const std::vector<Vec3>& points,
                                            const std::vector<std::vector<std::uint64_t>>& faces,
                                            const core::Rgba& color, float half_width) {
    std::vector<core::Vertex> out;
    std::vector<Vec3> loop, sides;
    std::vector<std::optional<Vec3>> dirs;
    for (const auto& face : faces) {
        if (face.size() < 2) continue;
        loop.clear();
        // Indices aren't checked here: each must be below points.size().
        for (auto k : face) loop.push_back(points[k]);
        loop.push_back(points[face[0]]);
        const std::size_t n = loop.size();
        // Unit direction of each drawable segment.
        dirs.assign(n - 1, std::nullopt);
        for (std::size_t l = 0; l + 1 < n; ++l)
            if (segment_is_drawable(loop[l], loop[l + 1])) dirs[l] = normalize_or_zero(sub(loop[l + 1], loop[l]));
        sides.assign(n, Vec3{0, 1, 0});
        // Looks outward for the nearest segments with a direction, so repeated points borrow their
        // neighbours'. The search doesn't wrap round: the first point sees only what follows, and
        // its closing copy only what precedes.
        for (std::size_t l = 0; l < n; ++l) {
            std::optional<Vec3> prev, next;
            for (std::size_t k = l; k-- > 0;)
                if (dirs[k]) { prev = dirs[k]; break; }
            for (std::size_t k = l; k + 1 < n; ++k)
                if (dirs[k]) { next = dirs[k]; break; }
            Vec3 tangent{1, 0, 0};
            if (prev && next) {
                const Vec3 sum = add(*prev, *next);
                tangent = length_squared(sum) > 1e-6f ? normalize_or_zero(sum) : *next;
            } else if (prev) {
                tangent = *prev;
            } else if (next) {
                tangent = *next;
            }
            // Crossing with z keeps the ribbon of a loop in the xy plane flat in that plane:
            // tangent (1, 0, 0) gives side (0, -1, 0). Tangents near z use x instead, since their
            // cross product with z would almost vanish.
            const Vec3 reference = std::fabs(tangent[2]) < 0.95f ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
            Vec3 side = cross(tangent, reference);
            if (length_squared(side) > 1e-6f) {
                sides[l] = normalize_or_zero(side);
            } else if (side = cross(tangent, Vec3{0, 1, 0}); length_squared(side) > 1e-6f) {
                sides[l] = normalize_or_zero(side);
            }
        }
        for (std::size_t l = 0; l + 1 < n; ++l) {
            const Vec3 &p0 = loop[l], &p1 = loop[l + 1];
            // Tests the plain length, unlike segment_is_drawable: an edge 0.0005 long is still
            // drawn, with sides taken from its neighbours' directions.
            if (!finite3(p0) || !finite3(p1) || !(length(sub(p1, p0)) > 1e-6f)) continue;
            const Vec3 o0 = scale(sides[l], half_width), o1 = scale(sides[l + 1], half_width);
            // Two triangles sharing the diagonal from p0 + o0 to p1 - o1; adjoining edges meet
            // without a gap because they use the same side vector at their common point.
            for (const Vec3& p : {add(p0, o0), add(p1, o1), sub(p1, o1), add(p0, o0), sub(p1, o1), sub(p0, o0)})
                out.push_back(core::flat_vertex(p, color));
        }
    }
    return out;
}

}  // namespace marvex_plot::geometry
