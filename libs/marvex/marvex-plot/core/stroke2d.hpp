// 2-D strokes in the units of their coordinates: line lists, thick polylines with joins or caps, dashes.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "marvex/marvex-plot/core/renderer.hpp"

namespace marvex_plot::core {

// Segment k of a 2-D line is drawn under the style's on/off pattern (Dotted draws as Dashed).
bool is_segment_drawn(std::uint64_t k, LineStyle style);

std::vector<Vertex> stroke_segments_2d(const std::vector<Vec3>& points, const Rgba& color, float width);
std::vector<Vertex> stroke_polyline_2d(const std::vector<double>& x, const std::vector<double>& y, const Rgba& color,
                                       float width, LineJoin join);
std::vector<Vertex> stroke_polyline_2d_square_caps(const std::vector<double>& x, const std::vector<double>& y,
                                                   const Rgba& color, float width);
std::vector<Vertex> stroke_polyline_2d_round_caps(const std::vector<double>& x, const std::vector<double>& y,
                                                  const Rgba& color, float width);
std::vector<Vertex> stroke_dashed_polyline_2d(const std::vector<double>& x, const std::vector<double>& y,
                                              const Rgba& color, float width, LineStyle style);
std::vector<Vertex> line_list_vertices(const std::vector<double>& x, const std::vector<double>& y, const Rgba& color);
std::vector<Vertex> dashed_line_list_vertices(const std::vector<double>& x, const std::vector<double>& y,
                                              const Rgba& color, LineStyle style);
std::vector<Vertex> segment_vertex_pair(const Vec3& a, const Vec3& b, const Rgba& color);
std::vector<Vertex> thick_segment_2d(std::pair<double, double> x, std::pair<double, double> y, const Rgba& color,
                                     float width);
std::vector<Vertex> thick_segment_3d(const Vec3& a, const Vec3& b, const Rgba& color, float half_width);

}  // namespace marvex_plot::core
