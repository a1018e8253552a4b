/*
 * Clips a record's vertices against axis-aligned half-spaces, two for each axis that has a limit.
 * The entry point returns early when there is nothing to cut, then hands the record to a routine
 * chosen by its pipeline. Triangles go through a polygon cutter one plane at a time, segments
 * through a parametric interval, and points through a plain test. The triangle and segment
 * routines read corners through the indices and write an unindexed list, so the draw call is
 * rebuilt last from the new vertex count.
 */
#include "marvex/marvex-plot/export/limit_clip.hpp"

#include <algorithm>
#include <vector>

namespace marvex_plot::export_ {

namespace {

using core::Vertex;

// One side of a limit: points with `sign` * (coordinate - value) >= 0 are kept.
struct Plane {
    int axis;
    float value;
    float sign;
    float distance(const Vertex& v) const { return sign * (v.position[axis] - value); }
};

Vertex lerp(const Vertex& a, const Vertex& b, float t) {
    Vertex out;
    auto mix = [t](const auto& x, const auto& y, auto& r) {
        for (std::size_t k = 0; k < r.size(); ++k) r[k] = x[k] + (y[k] - x[k]) * t;
    };
    mix(a.position, b.position, out.position);
    mix(a.color, b.color, out.color);
    mix(a.normal, b.normal, out.normal);
    mix(a.tex_coords, b.tex_coords, out.tex_coords);
    return out;
}

// Each limit becomes a lower plane with sign 1 and an upper plane with sign -1, so inside is
// non-negative for both. With limits 0 and 2, a coordinate of 3 has distances 3 and -1 and is
// outside.
std::vector<Plane> planes_of(const AxesLimits& limits) {
    std::vector<Plane> out;
    for (int k = 0; k < 3; ++k)
        if (limits[k]) {
            out.push_back({k, limits[k]->first, 1.0f});
            out.push_back({k, limits[k]->second, -1.0f});
        }
    return out;
}

// Vertex i of the record's primitives: through its indices when it has them; none for an index past
// the vertex list.
const Vertex* corner(const core::RenderData& rd, std::size_t i) {
    if (!rd.indices) return &rd.vertices[i];
    const std::uint32_t k = (*rd.indices)[i];
    return k < rd.vertices.size() ? &rd.vertices[k] : nullptr;
}

std::size_t corner_count(const core::RenderData& rd) { return rd.indices ? rd.indices->size() : rd.vertices.size(); }

// The two extreme corners suffice because every plane is perpendicular to an axis. The negated
// comparison makes a NaN bound count as not within, so such a record is still clipped.
bool within(const core::Bounds3& b, const std::vector<Plane>& planes) {
    for (const Plane& p : planes)
        for (const auto& corner : {b.min, b.max})
            if (!(p.sign * (corner[p.axis] - p.value) >= 0.0f)) return false;
    return true;
}

// A convex polygon cut at one plane (Sutherland-Hodgman); a vertex exactly on the plane is kept.
void cut(std::vector<Vertex>& poly, std::vector<Vertex>& scratch, const Plane& plane) {
    scratch.clear();
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const Vertex& a = poly[i];
        const Vertex& b = poly[(i + 1) % poly.size()];
        const float da = plane.distance(a), db = plane.distance(b);
        if (da >= 0.0f) scratch.push_back(a);
        // The edge crosses the plane where the distance reaches zero. For distances -1 and 2, t is
        // -1 / -3, a third of the way from a to b. The self-comparisons keep a NaN distance from
        // producing a cut vertex.
        if ((da >= 0.0f) != (db >= 0.0f) && da == da && db == db) scratch.push_back(lerp(a, b, da / (da - db)));
    }
    poly.swap(scratch);
}

void clip_triangles(core::RenderData& rd, const std::vector<Plane>& planes) {
    const std::size_t n = corner_count(rd);
    std::vector<Vertex> out, poly, scratch;
    out.reserve(n);
    for (std::size_t i = 0; i + 2 < n; i += 3) {
        const Vertex *a = corner(rd, i), *b = corner(rd, i + 1), *c = corner(rd, i + 2);
        if (!a || !b || !c) continue;
        poly.assign({*a, *b, *c});
        for (const Plane& p : planes) {
            cut(poly, scratch, p);
            // Fewer than three vertices enclose no area, and the fan below then emits nothing.
            if (poly.size() < 3) break;
        }
        // The cut polygon stays convex, so a fan from its first vertex covers it: four vertices
        // give triangles 0-1-2 and 0-2-3.
        for (std::size_t k = 1; k + 1 < poly.size(); ++k) out.insert(out.end(), {poly[0], poly[k], poly[k + 1]});
    }
    rd.vertices = std::move(out);
    rd.indices.reset();
}

void clip_segments(core::RenderData& rd, const std::vector<Plane>& planes) {
    const std::size_t n = corner_count(rd);
    std::vector<Vertex> out;
    for (std::size_t i = 0; i + 1 < n; i += 2) {
        const Vertex *a = corner(rd, i), *b = corner(rd, i + 1);
        if (!a || !b) continue;
        // The kept part of the segment is the interval t0 to t1, narrowed by each plane. From -1
        // to 3 with limits 0 and 2, t0 becomes 0.25 and t1 becomes 0.75, which gives end points 0
        // and 2.
        float t0 = 0.0f, t1 = 1.0f;
        bool kept = true;
        for (const Plane& p : planes) {
            const float da = p.distance(*a), db = p.distance(*b);
            if (!(da >= 0.0f) && !(db >= 0.0f)) {
                kept = false;
                break;
            }
            if (da < 0.0f) t0 = std::max(t0, da / (da - db));
            if (db < 0.0f) t1 = std::min(t1, da / (da - db));
        }
        // The interval is empty when the segment passes outside a corner of the limits without
        // having both ends beyond one plane.
        if (!kept || t0 > t1) continue;
        out.push_back(lerp(*a, *b, t0));
        out.push_back(lerp(*a, *b, t1));
    }
    rd.vertices = std::move(out);
    rd.indices.reset();
}

}  // namespace

void clip_to_limits(core::RenderData& rd, const AxesLimits& limits) {
    if (rd.gpu_vertices || rd.vertices.empty()) return;
    const std::vector<Plane> planes = planes_of(limits);
    if (planes.empty() || (rd.bounds && within(*rd.bounds, planes))) return;
    switch (rd.pipeline) {
        case core::PipelineType::Triangles: clip_triangles(rd, planes); break;
        case core::PipelineType::Lines: clip_segments(rd, planes); break;
        case core::PipelineType::Points:
        case core::PipelineType::Scatter3:
            // The negated test also drops points whose limited coordinate is NaN.
            std::erase_if(rd.vertices, [&](const Vertex& v) {
                for (const Plane& p : planes)
                    if (!(p.distance(v) >= 0.0f)) return true;
                return false;
            });
            break;
        default: return;
    }
    // The earlier draw calls counted vertices that may be gone, so one call over the remaining
    // list replaces them.
    rd.draw_calls = {core::vertex_draw_call(rd.vertices.size())};
}

}  // namespace marvex_plot::export_
