// 3-D strokes: tubes around polylines and the segment rules shared by line lists.
#pragma once

#include <cstdint>
#include <vector>

#include "marvex/marvex-plot/core/renderer.hpp"

namespace marvex_plot::geometry {

// Whether segment (or point) i is drawn under the style's on/off pattern.
bool keeps_segment(std::uint64_t i, core::LineStyle style);
// The same for a stored style code: codes other than 0, 2 and 3 dash.
inline bool keeps_segment(std::uint64_t i, std::uint32_t code) {
    using core::LineStyle;
    return keeps_segment(i, code == 0   ? LineStyle::Solid
                            : code == 2 ? LineStyle::Dotted
                            : code == 3 ? LineStyle::DashDot
                                        : LineStyle::Dashed);
}

// Both ends finite and the squared length above 1e-6.
bool segment_is_drawable(const core::Vec3& a, const core::Vec3& b);

// A unit vector perpendicular to the unit vector v.
core::Vec3 perpendicular_unit(const core::Vec3& v);

// One closed eight-sided tube per unbroken run of kept, drawable segments, as a triangle list.
std::vector<core::Vertex> stroke_polyline_3d(const std::vector<core::Vec3>& points, const core::Rgba& color,
                                             float half_width, core::LineStyle style);

std::vector<std::uint32_t> sequential_indices(std::uint64_t n);

// Data units per pixel of a box shown in a W x H pixel area: the smaller of the x and y ratios, spans
// not above 1e-6 (or NaN) taken as 1e-6.
float pixel_scale(const core::Bounds3& box, std::uint32_t width, std::uint32_t height);

// Each face (two or more indices) as a closed loop of flat ribbons of half width h, offset along the
// side vector of every loop point; segments with a non-finite end or of length 1e-6 or less are skipped.
std::vector<core::Vertex> stroke_face_loops(const std::vector<core::Vec3>& points,
                                            const std::vector<std::vector<std::uint64_t>>& faces,
                                            const core::Rgba& color, float half_width);

}  // namespace marvex_plot::geometry
