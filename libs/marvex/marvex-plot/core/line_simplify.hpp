// Thinning of long polylines at pixel resolution, for drawing them: runs of points that stay within a
// tolerance of one straight line are replaced by the run's ends and its farthest point.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace marvex_plot::core {

// Pixel position of a data point: ((float(x) - x0) * kx, (float(y) - y0) * ky).
struct PixelMap {
    float x0 = 0, kx = 1, y0 = 0, ky = 1;
};

// Indices of the points to keep, in order. Every dropped point lies within twice `tolerance_px` of the
// kept polyline (within the tolerance of the run's line, whose kept end may itself be off it by as much);
// the first and last point of every finite run are kept, and non-finite points too, so gaps stay gaps.
std::vector<std::uint32_t> thin_polyline(std::span<const double> x, std::span<const double> y, const PixelMap& map,
                                         double tolerance_px);

}  // namespace marvex_plot::core
