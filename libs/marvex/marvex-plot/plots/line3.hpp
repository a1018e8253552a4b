// 3-D line record (plot3).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "marvex/marvex-plot/plots/common.hpp"

namespace marvex_plot::plots {

// The fields are plain members without setters: after editing coordinates, set dirty, because
// bounds() otherwise returns the box it cached before the edit.
struct Line3Plot : PlotGeometryState {
    std::vector<double> x_data;
    std::vector<double> y_data;
    std::vector<double> z_data;
    Rgba color{0.0f, 0.5f, 1.0f, 1.0f};
    float line_width = 1.0f;
    LineStyle line_style = LineStyle::Solid;
    std::optional<GpuInputs> gpu_inputs;

    const std::vector<Vertex>& line_vertices();
    Bounds3 bounds();
    RenderData render_data();
};

}  // namespace marvex_plot::plots
