// The render records of a figure export, built for the plot boxes and ranges of its layout.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "marvex/marvex-plot/core/renderer.hpp"

namespace marvex_plot::plots {
struct Figure;
class GpuPacking;
struct SurfacePlot;
}

namespace marvex_plot::export_ {

struct AxesLayout;
struct FigureLayout;

// Every axes' records built for its plot box and view ranges, long solid lines thinned at that
// resolution and fine 3-D surfaces to cells of about two pixels. An image-mode surface of a 2-D axes
// becomes one textured quad over the box, its colours resampled at the box's pixels; it is drawn first
// in its axes.
std::vector<std::pair<std::uint64_t, core::RenderData>> collect_export_records(plots::Figure& figure,
                                                                                const FigureLayout& layout,
                                                                                plots::GpuPacking* packing = nullptr);

// A surface of a 3-D axes whose grid cells would span less than two pixels of its box: every k-th row
// and column (the last ones kept), k as large as keeps the cells within about two pixels, its colours
// those of the full grid's colour range. None when every point is needed (or the data are not on the
// host, or the surface is a wireframe).
std::optional<plots::SurfacePlot> thinned_surface(plots::SurfacePlot& surface, const AxesLayout& axes);

// The textured quad of an image-mode surface over a 2-D axes' box: one texel per box pixel, transparent
// outside the grid. A flat-shaded surface (every shading but interpolated) shows each value as one cell
// of its own colour about its grid point; an interpolated one blends the values across the cells before
// mapping them (given colours are blended as they are). None when the grid's coordinates are not
// monotonic or its data are not on the host.
std::optional<core::RenderData> image_surface_record(const plots::SurfacePlot& surface, const AxesLayout& axes);

}  // namespace marvex_plot::export_
