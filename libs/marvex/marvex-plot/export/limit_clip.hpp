// The records of a 3-D axes cut at the limits set on it: what lies beyond them is not drawn, as a 2-D
// axes' records are clipped at its plot box.
#pragma once

#include <array>
#include <optional>
#include <utility>

#include "marvex/marvex-plot/core/renderer.hpp"

namespace marvex_plot::export_ {

// The range each axis (x, y, z) is held to; none for an axis without limits.
using AxesLimits = std::array<std::optional<std::pair<float, float>>, 3>;

// Clips a record's host geometry to the limits: triangles (indexed or not) become a plain triangle list
// cut at every limit plane, segments of a line list are shortened, points beyond a limit are dropped;
// cut vertices take their attributes (colour, normal, texture coordinates) in proportion. A record whose
// bounds lie within the limits, or whose vertices live on the GPU, is left as it is.
void clip_to_limits(core::RenderData& record, const AxesLimits& limits);

}  // namespace marvex_plot::export_
