/*
 * Turns polylines and single segments into vertices of one colour: two per segment for line lists,
 * or triangles for strokes with a width. The thick 2-D builders put one quad on each drawn segment
 * through append_quad; joins and round caps are then appended as further triangles, while square
 * caps only move the end points beforehand. Builders keep no state between calls and return an
 * empty list for fewer than two points. Where x sets the point count, a shorter y aborts the
 * process; only the dashed thick stroke cuts to the shorter list.
 */
#include "marvex/marvex-plot/core/stroke2d.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace marvex_plot::core {

namespace {

// Serves both as the floor for lengths used as divisors and as the threshold below which a cross
// product counts as zero.
constexpr float kEps = 1e-6f;
constexpr float kPi = std::numbers::pi_v<float>;

[[noreturn]] void y_too_short() {
    std::fputs("marvex_plot: y list shorter than x list handed to a 2-D stroke builder\n", stderr);
    std::abort();
}

// Narrows to float and puts every point at z 0. The caller's n must not exceed x.size(); surplus y
// values are ignored.
std::vector<Vec3> points_of(const std::vector<double>& x, const std::vector<double>& y, std::size_t n) {
    if (y.size() < n) y_too_short();
    std::vector<Vec3> p(n);
    for (std::size_t i = 0; i < n; ++i) p[i] = {static_cast<float>(x[i]), static_cast<float>(y[i]), 0.0f};
    return p;
}

float len2(float x, float y) { return std::sqrt(x * x + y * y); }

void push(std::vector<Vertex>& out, float x, float y, float z, const Rgba& color) {
    out.push_back(flat_vertex({x, y, z}, color));
}

// Appends the quad of one segment: six vertices, half width h.
void append_quad(std::vector<Vertex>& out, const Vec3& p0, const Vec3& p1, const Rgba& color, float h) {
    const float dx = p1[0] - p0[0];
    const float dy = p1[1] - p0[1];
    // The floor keeps coincident points from dividing by zero: their offset becomes zero and the
    // quad collapses, yet six vertices are still written.
    const float len = std::max(len2(dx, dy), kEps);
    // The offset is the left-hand normal scaled to h. From (0,0) to (10,0) with h = 2 it is (0,2),
    // so the corners are a (0,-2), b (0,2), c (10,2) and d (10,-2).
    const float ox = (-dy / len) * h;
    const float oy = (dx / len) * h;
    const Vertex a = flat_vertex({p0[0] - ox, p0[1] - oy, p0[2]}, color);
    const Vertex b = flat_vertex({p0[0] + ox, p0[1] + oy, p0[2]}, color);
    const Vertex c = flat_vertex({p1[0] + ox, p1[1] + oy, p1[2]}, color);
    const Vertex d = flat_vertex({p1[0] - ox, p1[1] - oy, p1[2]}, color);
    const std::size_t at = out.size();
    out.resize(at + 6);
    Vertex* v = out.data() + at;
    v[0] = a;
    v[1] = b;
    v[2] = c;
    v[3] = a;
    v[4] = c;
    v[5] = d;
}

// Appends twelve triangles of a half disc around p, angles start - i * pi/12.
void append_half_disc(std::vector<Vertex>& out, const Vec3& p, float start, float h, const Rgba& color) {
    for (int i = 0; i < 12; ++i) {
        const float t0 = start - static_cast<float>(i) * (kPi / 12.0f);
        const float t1 = start - static_cast<float>(i + 1) * (kPi / 12.0f);
        push(out, p[0], p[1], p[2], color);
        push(out, p[0] + h * std::cos(t0), p[1] + h * std::sin(t0), 0.0f, color);
        push(out, p[0] + h * std::cos(t1), p[1] + h * std::sin(t1), 0.0f, color);
    }
}

// Fills the wedge left open on the outer side of the corner at cur, where the quads of the two
// segments do not meet; on the inner side they already overlap. For (0,0), (10,0), (10,10) and h =
// 2, the outer corners are a = (10,-2) and b = (12,0).
void append_join(std::vector<Vertex>& out, const Vec3& prev, const Vec3& cur, const Vec3& next, float h,
                 LineJoin join, const Rgba& color) {
    const float d0x = cur[0] - prev[0], d0y = cur[1] - prev[1];
    const float d1x = next[0] - cur[0], d1y = next[1] - cur[1];
    const float raw0 = len2(d0x, d0y), raw1 = len2(d1x, d1y);
    const float l0 = std::max(raw0, kEps), l1 = std::max(raw1, kEps);
    const float nax = -d0y / l0, nay = d0x / l0;
    const float nbx = -d1y / l1, nby = d1x / l1;
    const float c = d0x * d1y - d0y * d1x;
    // A straight continuation, an exact reversal and a repeated point all give a cross product of
    // zero and get no join.
    if (c >= -kEps && c <= kEps) return;
    // The normals point left of the direction of travel. A left turn (c > 0) opens its gap on the
    // right, so the sign flips them.
    const float s = c > kEps ? -1.0f : 1.0f;
    const float sh = s * h;
    const float ax = cur[0] + sh * nax, ay = cur[1] + sh * nay;
    const float bx = cur[0] + sh * nbx, by = cur[1] + sh * nby;
    auto bevel = [&] {
        push(out, cur[0], cur[1], cur[2], color);
        push(out, ax, ay, 0.0f, color);
        push(out, bx, by, 0.0f, color);
    };
    switch (join) {
    case LineJoin::Bevel:
        bevel();
        return;
    case LineJoin::Round: {
        const float a0 = std::atan2(ay - cur[1], ax - cur[0]);
        float a1 = std::atan2(by - cur[1], bx - cur[0]);
        // atan2 wraps at pi, so the end angle is shifted by a full turn where needed to make the
        // arc follow the turn: counterclockwise for a left turn, clockwise for a right one.
        // Without this the fan could sweep the long way round, through the stroke.
        if (c > kEps) {
            if (a1 < a0) a1 += 2.0f * kPi;
        } else if (a1 > a0) {
            a1 -= 2.0f * kPi;
        }
        const float step = (a1 - a0) / 10.0f;
        for (int k = 0; k < 10; ++k) {
            const float t0 = a0 + static_cast<float>(k) * step;
            const float t1 = a0 + static_cast<float>(k + 1) * step;
            push(out, cur[0], cur[1], cur[2], color);
            push(out, cur[0] + h * std::cos(t0), cur[1] + h * std::sin(t0), 0.0f, color);
            push(out, cur[0] + h * std::cos(t1), cur[1] + h * std::sin(t1), 0.0f, color);
        }
        return;
    }
    // Any other join is a miter: the outer edges are extended until they meet at m, and the
    // triangle a, m, b is added on top of the bevel. In the example above t = 2 and m = (12,-2).
    default: {
        auto unit = [](float x, float y, float len, float& ux, float& uy) {
            const float inv = 1.0f / len;
            if (std::isfinite(inv) && inv > 0.0f) {
                ux = x / len;
                uy = y / len;
            } else {
                ux = uy = 0.0f;
            }
        };
        float u0x, u0y, u1x, u1y;
        unit(d0x, d0y, raw0, u0x, u0y);
        unit(d1x, d1y, raw1, u1x, u1y);
        // With unit directions this is the sine of the turn angle, independent of segment length.
        // Near zero the edges are almost parallel and have no usable intersection, so the bevel
        // alone is drawn.
        const float den = u0x * u1y - u0y * u1x;
        if (std::fabs(den) < kEps) {
            bevel();
            return;
        }
        const float t = ((bx - ax) * u1y - (by - ay) * u1x) / den;
        const float mx = ax + t * u0x, my = ay + t * u0y;
        bevel();
        push(out, ax, ay, 0.0f, color);
        push(out, mx, my, 0.0f, color);
        push(out, bx, by, 0.0f, color);
        return;
    }
    }
}

}  // namespace

// The pattern counts segments, not length, so dashes are as long as the data's spacing makes them.
// DashDot draws segments 0, 1 and 3 of every six; the default draws two and skips two.
bool is_segment_drawn(std::uint64_t k, LineStyle style) {
    switch (style) {
    case LineStyle::Solid: return true;
    case LineStyle::DashDot: {
        const auto m = k % 6;
        return m == 0 || m == 1 || m == 3;
    }
    default: return k % 4 < 2;
    }
}

// A negative width is treated as zero. Each segment yields exactly six vertices, collapsed ones
// included, and z is kept from the points.
std::vector<Vertex> stroke_segments_2d(const std::vector<Vec3>& points, const Rgba& color, float width) {
    std::vector<Vertex> out;
    if (points.size() < 2) return out;
    const float h = std::max(width, 0.0f) * 0.5f;
    reserve_vertices(out, (points.size() - 1) * 6);
    for (std::size_t k = 0; k + 1 < points.size(); ++k) append_quad(out, points[k], points[k + 1], color, h);
    return out;
}

std::vector<Vertex> stroke_polyline_2d(const std::vector<double>& x, const std::vector<double>& y, const Rgba& color,
                                       float width, LineJoin join) {
    const std::size_t n = x.size();
    const auto p = points_of(x, y, n);
    if (n < 2) return {};
    std::vector<Vertex> out = stroke_segments_2d(p, color, width);
    const float h = std::max(width, 0.0f) * 0.5f;
    // Only interior points get a join, so a polyline that returns to its first point has none
    // there. Joins follow all the quads in the list.
    for (std::size_t k = 1; k + 1 < n; ++k) append_join(out, p[k - 1], p[k], p[k + 1], h, join, color);
    return out;
}

std::vector<Vertex> stroke_polyline_2d_square_caps(const std::vector<double>& x, const std::vector<double>& y,
                                                   const Rgba& color, float width) {
    const std::size_t n = x.size();
    auto p = points_of(x, y, n);
    if (n <= 1) return {};
    const float h = width * 0.5f;
    // q is the same object as from or to, so the direction must be computed before q is changed.
    auto move = [&](Vec3& q, const Vec3& from, const Vec3& to, float sign) {
        const float dx = to[0] - from[0], dy = to[1] - from[1];
        const float len = std::max(len2(dx, dy), kEps);
        q[0] += sign * ((dx / len) * h);
        q[1] += sign * ((dy / len) * h);
    };
    move(p[0], p[0], p[1], -1.0f);
    // With two points this sees the already moved p[0], which is harmless because the move was
    // along the line: (0,0) to (10,0) at width 4 becomes (-2,0) to (12,0).
    move(p[n - 1], p[n - 2], p[n - 1], 1.0f);
    return stroke_segments_2d(p, color, width);
}

std::vector<Vertex> stroke_polyline_2d_round_caps(const std::vector<double>& x, const std::vector<double>& y,
                                                  const Rgba& color, float width) {
    const std::size_t n = x.size();
    const auto p = points_of(x, y, n);
    if (n <= 1) return {};
    const float h = width * 0.5f;
    std::vector<Vertex> out = stroke_segments_2d(p, color, width);
    // Two caps of twelve triangles with three vertices each make 72.
    reserve_vertices(out, out.size() + 72);
    const float alpha = std::atan2(p[1][1] - p[0][1], p[1][0] - p[0][0]);
    // Sweeps from alpha + 270° through alpha + 180° to alpha + 90°, which is the side facing away
    // from the line. The end cap below starts at beta + 90° and passes through beta, facing
    // forwards.
    append_half_disc(out, p[0], alpha + 3.0f * kPi / 2.0f, h, color);
    const float beta = std::atan2(p[n - 1][1] - p[n - 2][1], p[n - 1][0] - p[n - 2][0]);
    append_half_disc(out, p[n - 1], beta + kPi / 2.0f, h, color);
    return out;
}

std::vector<Vertex> stroke_dashed_polyline_2d(const std::vector<double>& x, const std::vector<double>& y,
                                              const Rgba& color, float width, LineStyle style) {
    const std::size_t n = std::min(x.size(), y.size());
    std::vector<Vertex> out;
    if (n < 2) return out;
    const float h = std::max(width, 0.0f) * 0.5f;
    std::size_t kept = 0;
    // Counts the drawn segments first so that the reservation matches what the second loop
    // appends; both loops must use the same test.
    for (std::size_t k = 0; k + 1 < n; ++k) kept += is_segment_drawn(k, style) ? 1 : 0;
    reserve_vertices(out, kept * 6);
    for (std::size_t k = 0; k + 1 < n; ++k) {
        if (!is_segment_drawn(k, style)) continue;
        const Vec3 a{static_cast<float>(x[k]), static_cast<float>(y[k]), 0.0f};
        const Vec3 b{static_cast<float>(x[k + 1]), static_cast<float>(y[k + 1]), 0.0f};
        append_quad(out, a, b, color, h);
    }
    return out;
}

namespace {
std::vector<Vertex> line_list(const std::vector<double>& x, const std::vector<double>& y, const Rgba& color,
                              LineStyle style) {
    const std::size_t n = x.size();
    if (y.size() < n) y_too_short();
    std::vector<Vertex> out;
    if (n < 2) return out;
    // An upper bound: a dashed style skips segments and fills less of it.
    reserve_vertices(out, (n - 1) * 2);
    for (std::size_t k = 0; k + 1 < n; ++k) {
        if (!is_segment_drawn(k, style)) continue;
        push(out, static_cast<float>(x[k]), static_cast<float>(y[k]), 0.0f, color);
        push(out, static_cast<float>(x[k + 1]), static_cast<float>(y[k + 1]), 0.0f, color);
    }
    return out;
}
}  // namespace

std::vector<Vertex> line_list_vertices(const std::vector<double>& x, const std::vector<double>& y, const Rgba& color) {
    return line_list(x, y, color, LineStyle::Solid);
}

std::vector<Vertex> dashed_line_list_vertices(const std::vector<double>& x, const std::vector<double>& y,
                                              const Rgba& color, LineStyle style) {
    return line_list(x, y, color, style);
}

std::vector<Vertex> segment_vertex_pair(const Vec3& a, const Vec3& b, const Rgba& color) {
    return {flat_vertex(a, color), flat_vertex(b, color)};
}

// The pairs group by coordinate, not by point: the segment runs from (x.first, y.first) to
// (x.second, y.second).
std::vector<Vertex> thick_segment_2d(std::pair<double, double> x, std::pair<double, double> y, const Rgba& color,
                                     float width) {
    const std::vector<Vec3> p{{static_cast<float>(x.first), static_cast<float>(y.first), 0.0f},
                              {static_cast<float>(x.second), static_cast<float>(y.second), 0.0f}};
    return stroke_segments_2d(p, color, width);
}

// Builds a flat ribbon of two triangles around a-b, and takes half the width where the 2-D
// builders take all of it. Coincident ends give a zero direction and collapse the ribbon to a
// point.
std::vector<Vertex> thick_segment_3d(const Vec3& a, const Vec3& b, const Rgba& color, float half_width) {
    auto unit = [](const Vec3& v) -> Vec3 {
        const float inv = 1.0f / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (std::isfinite(inv) && inv > 0.0f) return {v[0] * inv, v[1] * inv, v[2] * inv};
        return {0.0f, 0.0f, 0.0f};
    };
    const Vec3 u = unit({b[0] - a[0], b[1] - a[1], b[2] - a[2]});
    // This is u × z, a sideways vector lying in the xy plane. It vanishes when the segment runs
    // along z, so u × x replaces it there.
    Vec3 side{u[1], -u[0], 0.0f};
    if (side[0] * side[0] + side[1] * side[1] + side[2] * side[2] < kEps) side = {0.0f, u[2], -u[1]};
    side = unit(side);
    // Written so that a NaN width also falls back to the minimum.
    const float r = half_width > 1e-4f ? half_width : 1e-4f;
    const Vec3 o{side[0] * r, side[1] * r, side[2] * r};
    const Vec3 ap{a[0] + o[0], a[1] + o[1], a[2] + o[2]}, am{a[0] - o[0], a[1] - o[1], a[2] - o[2]};
    const Vec3 bp{b[0] + o[0], b[1] + o[1], b[2] + o[2]}, bm{b[0] - o[0], b[1] - o[1], b[2] - o[2]};
    return {flat_vertex(ap, color), flat_vertex(bp, color), flat_vertex(bm, color),
            flat_vertex(ap, color), flat_vertex(bm, color), flat_vertex(am, color)};
}

}  // namespace marvex_plot::core
