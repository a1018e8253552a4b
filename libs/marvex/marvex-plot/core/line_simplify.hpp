// Thinning of long polylines at pixel resolution, for drawing them: runs of points that stay within a
// tolerance of one straight line are replaced by the run's ends and its farthest point.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "marvex/marvex-plot/core/camera.hpp"
#include "marvex/marvex-plot/core/renderer.hpp"

namespace marvex_plot::plots {
struct Figure;
class GpuPacking;
}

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

// What the render data of a figure is built for: one pixel size for every axes or one per cell of its
// grid, the view ranges of the axes (none where a line's own bounds serve), and the model and camera of
// each 3-D axes (none where the data's own bounds serve).
struct RenderTarget {
    std::optional<std::array<std::uint32_t, 2>> viewport;
    std::optional<std::vector<std::array<std::uint32_t, 2>>> cells;
    std::vector<std::optional<ViewBounds>> views;
    std::vector<std::optional<ModelView>> model_views;
};

// Figure::collect_render_data with each long solid 2-D line (host data of 4096 points or more) thinned
// at the pixel resolution it is drawn at; the originals are put back afterwards. A provisional
// collection (for a camera fit, which reads only bounds) stands in each such line by its first and last
// point and sets `stand_ins`: such records must not be drawn.
std::vector<std::pair<std::uint64_t, RenderData>> collect_thinned_render_data(plots::Figure& figure,
                                                                              const RenderTarget& target,
                                                                              plots::GpuPacking* packing,
                                                                              bool provisional = false,
                                                                              bool* stand_ins = nullptr);

}  // namespace marvex_plot::core
