// Strokes as wide in pixels as their width says, whatever the units of the axes: 2-D line lists become
// quads built in the pixels of their axes, and 3-D strokes are built in the world of their axes' camera
// (each axis scaled onto the unit cube), where one pixel spans as much along every axis.
#pragma once

#include <cstdint>
#include <vector>

#include "marvex/marvex-plot/core/camera.hpp"
#include "marvex/marvex-plot/core/line_simplify.hpp"
#include "marvex/marvex-plot/plots/plot_element.hpp"

namespace marvex_plot::plots {

// The map of data onto the pixels of an area that shows the box's x and y ranges; a span below 1e-12
// (or not finite) counts as 1e-12, an area of no pixels as one pixel.
core::PixelMap pixel_map(const Bounds3& shown, ViewportPx viewport);

// Each full pair of a line list as a quad `width` pixels wide under the map, back in data coordinates;
// a trailing single vertex is ignored.
std::vector<Vertex> thick_pairs_px(const std::vector<Vertex>& list, const core::PixelMap& map, float width);

// Face loops of a 2-D patch stroked `width` pixels wide under the map.
std::vector<Vertex> face_loops_px(const std::vector<Vec3>& points, const std::vector<std::vector<std::uint64_t>>& faces,
                                  const Rgba& color, const core::PixelMap& map, float width);

// Units per pixel near the box's centre as the camera shows it in a W x H area: the smaller of the
// pixel lengths of a small step along the camera's right and up; the box's x and y spans per pixel
// when the projection fails.
float units_per_pixel(core::Camera& camera, const Bounds3& box, std::uint32_t width, std::uint32_t height);

// The strokes of a 3-D axes, built in its camera's world for a box of W x H pixels and put back into
// data coordinates. Each takes the width in pixels.
std::vector<Vertex> tube_in_view(const core::ModelView& view, ViewportPx viewport, const std::vector<Vec3>& points,
                                 const Rgba& color, float width, core::LineStyle style);
std::vector<Vertex> segments_in_view(const core::ModelView& view, ViewportPx viewport,
                                     const std::vector<Vertex>& list, float width);
std::vector<Vertex> face_loops_in_view(const core::ModelView& view, ViewportPx viewport,
                                       const std::vector<Vec3>& points,
                                       const std::vector<std::vector<std::uint64_t>>& faces, const Rgba& color,
                                       float width);

}  // namespace marvex_plot::plots
