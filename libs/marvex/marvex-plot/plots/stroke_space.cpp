/*
 * Builds strokes whose width is given in pixels and returns them as vertices in data coordinates.
 * Each builder moves its input into a space where a pixel has one size in every direction, widens
 * it there, and moves the result back. The 2-D builders use a PixelMap, as made by pixel_map();
 * the 3-D ones use the view's to_world() and to_data(), with units_per_pixel() turning the width
 * into world units. The 3-D scale is measured once per call, at the centre of the whole input's
 * box, so one call gives all its strokes the same world width.
 */
#include "marvex/marvex-plot/plots/stroke_space.hpp"

#include <algorithm>
#include <cmath>

#include "marvex/marvex-plot/core/stroke2d.hpp"
#include "marvex/marvex-plot/geometry/stroke3d.hpp"
#include "marvex/marvex-plot/geometry/vec3.hpp"

namespace marvex_plot::plots {

namespace {

std::uint32_t at_least_one(std::uint32_t v) { return std::max<std::uint32_t>(v, 1); }

// The vertices moved back from pixels (or a camera's world) into data coordinates, in place.
template <class Back>
std::vector<Vertex> moved_back(std::vector<Vertex> list, Back&& back) {
    // Only positions are changed; colours and the other vertex fields stay as the stroke builder
    // set them.
    for (Vertex& v : list) v.position = back(v.position);
    return list;
}

Bounds3 box_of(const std::vector<Vec3>& points) {
    Bounds3 box = Bounds3::empty();
    for (const Vec3& p : points) core::extend_bounds(box, p);
    return box;
}

// World units per pixel of the view's camera for a box of world points in a W x H area.
float world_per_pixel(const core::ModelView& view, ViewportPx viewport, const Bounds3& world_box) {
    // Works on a copy, so the view's own camera keeps its aspect ratio.
    core::Camera camera = view.camera;
    const std::uint32_t w = at_least_one(viewport[0]), h = at_least_one(viewport[1]);
    // The ratio must match the pixel area before anything is projected, or steps along right and
    // up would be measured for a differently shaped area. Raising both sizes to at least 1 avoids
    // a division by zero here and in units_per_pixel().
    camera.aspect_ratio = std::max(static_cast<float>(w) / static_cast<float>(h), 1e-6f);
    camera.dirty = true;
    return units_per_pixel(camera, world_box, w, h);
}

std::vector<Vec3> in_world(const core::ModelView& view, const std::vector<Vec3>& points) {
    std::vector<Vec3> out(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) out[i] = view.to_world(points[i]);
    return out;
}

}  // namespace

core::PixelMap pixel_map(const Bounds3& shown, ViewportPx viewport) {
    auto per_unit = [](float lo, float hi, std::uint32_t pixels) {
        // The difference is taken in double, where the span of two finite floats cannot overflow.
        // The negated test below also catches NaN, which a plain span < 1e-12 would let through.
        double span = std::fabs(static_cast<double>(hi) - lo);
        if (!(span >= 1e-12) || !std::isfinite(span)) span = 1e-12;
        // Pixels per data unit: a range of 0 to 10 shown over 500 pixels gives 50. The result is
        // positive, so the ways back can divide by it.
        return static_cast<float>(at_least_one(pixels) / span);
    };
    // Field order is x origin, x scale, y origin, y scale.
    return {shown.min[0], per_unit(shown.min[0], shown.max[0], viewport[0]), shown.min[1],
            per_unit(shown.min[1], shown.max[1], viewport[1])};
}

std::vector<Vertex> thick_pairs_px(const std::vector<Vertex>& list, const core::PixelMap& m, float width) {
    std::vector<Vertex> out;
    if (list.size() < 2) return out;
    core::reserve_vertices(out, list.size() / 2 * 6);
    // Half the width, since each edge is offset to its own side of the segment; a negative width
    // counts as zero.
    const double h = std::max(width, 0.0f) * 0.5;
    // Inverse of the pixel mapping in the loop below; z is passed through because the map covers x
    // and y only.
    auto back = [&](double px, double py, float z) {
        return Vec3{static_cast<float>(px / m.kx + m.x0), static_cast<float>(py / m.ky + m.y0), z};
    };
    for (std::size_t k = 0; k + 1 < list.size(); k += 2) {
        const Vec3& a = list[k].position;
        const Vec3& b = list[k + 1].position;
        const double ax = (static_cast<double>(a[0]) - m.x0) * m.kx, ay = (static_cast<double>(a[1]) - m.y0) * m.ky;
        const double bx = (static_cast<double>(b[0]) - m.x0) * m.kx, by = (static_cast<double>(b[1]) - m.y0) * m.ky;
        const double len = std::hypot(bx - ax, by - ay);
        // A segment of no length has no direction: its quad has no width, as in data space.
        const double ox = len > 1e-9 ? -(by - ay) / len * h : 0.0, oy = len > 1e-9 ? (bx - ax) / len * h : 0.0;
        // The quad takes the first vertex's colour, so a colour change within a pair is not
        // carried over.
        const Rgba& c = list[k].color;
        // The offset is the segment's normal scaled to half the width. For width 4 and pixels (0,
        // 0) to (10, 0) it is (0, 2), giving corners (0, -2), (0, 2), (10, 2) and (10, -2), split
        // into two triangles along p0-p2.
        const Vertex p0 = core::flat_vertex(back(ax - ox, ay - oy, a[2]), c);
        const Vertex p1 = core::flat_vertex(back(ax + ox, ay + oy, a[2]), c);
        const Vertex p2 = core::flat_vertex(back(bx + ox, by + oy, b[2]), c);
        const Vertex p3 = core::flat_vertex(back(bx - ox, by - oy, b[2]), c);
        out.insert(out.end(), {p0, p1, p2, p0, p2, p3});
    }
    return out;
}

std::vector<Vertex> face_loops_px(const std::vector<Vec3>& points, const std::vector<std::vector<std::uint64_t>>& faces,
                                  const Rgba& color, const core::PixelMap& m, float width) {
    std::vector<Vec3> px(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        px[i] = {(points[i][0] - m.x0) * m.kx, (points[i][1] - m.y0) * m.ky, points[i][2]};
    // The half width is floored so that a zero or negative width still gives the stroke builder a
    // positive one.
    return moved_back(geometry::stroke_face_loops(px, faces, color, std::max(width * 0.5f, 1e-6f)),
                      [&](const Vec3& p) { return Vec3{p[0] / m.kx + m.x0, p[1] / m.ky + m.y0, p[2]}; });
}

float units_per_pixel(core::Camera& cam, const Bounds3& b, std::uint32_t w, std::uint32_t h) {
    using namespace geometry;
    // Right and up are rebuilt from the viewing direction because cam.up need not be perpendicular
    // to it. When the target equals the position, or up is parallel to the direction, no such
    // basis exists and the fallback below is used.
    const Vec3 d = normalize_or_zero(sub(cam.target, cam.position));
    if (length_squared(d) > 1e-8f) {
        const Vec3 right = normalize_or_zero(cross(d, cam.up));
        const Vec3 up = normalize_or_zero(cross(right, d));
        if (length_squared(right) > 1e-8f && length_squared(up) > 1e-8f) {
            const Vec3 c = scale(add(b.min, b.max), 0.5f);
            // The probe step is a thousandth of the box diagonal, at least 0.001, so that a box of
            // a single point still gives a step to divide by.
            const float e = std::max(length(sub(b.max, b.min)) * 0.001f, 0.001f);
            const auto pc = cam.project_to_pixel(c, w, h);
            const auto pr = cam.project_to_pixel(add(c, scale(right, e)), w, h);
            const auto pu = cam.project_to_pixel(add(c, scale(up, e)), w, h);
            if (pc && pr && pu) {
                // Pixels moved per unit of step. With e = 0.01, moves of 2 pixels right and 1
                // pixel up give 200 and 100; the smaller, 100, makes a pixel 0.01 units.
                const float dr = std::hypot((*pr)[0] - (*pc)[0], (*pr)[1] - (*pc)[1]) / e;
                const float du = std::hypot((*pu)[0] - (*pc)[0], (*pu)[1] - (*pc)[1]) / e;
                const float m = std::isnan(std::min(dr, du)) ? dr : std::min(dr, du);
                return 1.0f / std::max(m, 1e-6f);
            }
        }
    }
    // Fallback without projection: the box's spans over the pixel counts. It divides by w and h,
    // so callers must pass them nonzero.
    const float sx = std::max(std::fabs(b.max[0] - b.min[0]), 1e-6f) / static_cast<float>(w);
    const float sy = std::max(std::fabs(b.max[1] - b.min[1]), 1e-6f) / static_cast<float>(h);
    const float m = std::min(sx, sy);
    return std::isnan(m) ? sx : m;
}

std::vector<Vertex> tube_in_view(const core::ModelView& view, ViewportPx viewport, const std::vector<Vec3>& points,
                                 const Rgba& color, float width, core::LineStyle style) {
    const std::vector<Vec3> world = in_world(view, points);
    const float q = world_per_pixel(view, viewport, box_of(world));
    return moved_back(geometry::stroke_polyline_3d(world, color, q * width * 0.5f, style),
                      [&](const Vec3& p) { return view.to_data(p); });
}

std::vector<Vertex> segments_in_view(const core::ModelView& view, ViewportPx viewport,
                                     const std::vector<Vertex>& list, float width) {
    // Every vertex is converted, since the scale is measured from the box of the whole list before
    // any quad is built.
    std::vector<Vec3> world(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) world[i] = view.to_world(list[i].position);
    const float half = world_per_pixel(view, viewport, box_of(world)) * width * 0.5f;
    std::vector<Vertex> out;
    for (std::size_t k = 0; k + 1 < list.size(); k += 2) {
        auto quad = core::thick_segment_3d(world[k], world[k + 1], list[k].color, half);
        out.insert(out.end(), quad.begin(), quad.end());
    }
    return moved_back(std::move(out), [&](const Vec3& p) { return view.to_data(p); });
}

std::vector<Vertex> face_loops_in_view(const core::ModelView& view, ViewportPx viewport,
                                       const std::vector<Vec3>& points,
                                       const std::vector<std::vector<std::uint64_t>>& faces, const Rgba& color,
                                       float width) {
    const std::vector<Vec3> world = in_world(view, points);
    // Unlike the two strokes above, the half width has a floor here, as in face_loops_px().
    const float half = std::max(world_per_pixel(view, viewport, box_of(world)) * width * 0.5f, 1e-6f);
    return moved_back(geometry::stroke_face_loops(world, faces, color, half),
                      [&](const Vec3& p) { return view.to_data(p); });
}

}  // namespace marvex_plot::plots
