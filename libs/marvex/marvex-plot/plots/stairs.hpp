// Stairs record and its line list.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "marvex/marvex-plot/plots/common.hpp"

namespace marvex_plot::plots {

// Holds a stair curve's points, colour and width on top of the marker state it inherits; the x and
// y lists may differ in length, and the shorter one sets how many points count.
struct StairsPlot : MarkedPlotState {
    std::vector<double> x_data;
    std::vector<double> y_data;
    Rgba color{0.0f, 0.5f, 1.0f, 1.0f};
    float line_width = 1.0f;

    StairsPlot& with_style(std::optional<MarkerStyle> style);
    StairsPlot& with_line(const Rgba& line_color, float width);
    void set_gpu_vertices(std::optional<GpuVertexBuffer> gpu);
    const std::vector<Vertex>& line_vertices();
    Bounds3 bounds();
    RenderData render_data();
};

}  // namespace marvex_plot::plots
