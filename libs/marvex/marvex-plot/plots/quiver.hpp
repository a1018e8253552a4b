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

    Bounds3 bounds();
    RenderData render_data();
};

}  // namespace marvex_plot::plots
