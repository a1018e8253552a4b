// Quiver record.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "marvex/marvex-plot/plots/common.hpp"

namespace marvex_plot::plots {

struct QuiverPlot : PlotGeometryState {
    std::vector<double> x_data;
    std::vector<double> y_data;
    std::vector<double> u_data;
    std::vector<double> v_data;
    float scale = 1.0f;
    float head_size = 0.1f;  // data units
    float line_width = 1.0f;
    Rgba color{0.0f, 0.5f, 1.0f, 1.0f};

    // The arrows as a line list: each shaft, then its two head strokes when it has a length.
    const std::vector<Vertex>& line_vertices();
    Bounds3 bounds();
    RenderData render_data();
};

}  // namespace marvex_plot::plots
