// Stem record and its line list.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "marvex/marvex-plot/plots/common.hpp"

namespace marvex_plot::plots {

// Holds the points of a stem plot and the baseline their stems start from; line_style thins out
// the stems alone, while the baseline has its own colour and switch and is drawn as one unbroken
// segment.
struct StemPlot : MarkedPlotState {
    std::vector<double> x_data;
    std::vector<double> y_data;
    Rgba color{0.0f, 0.5f, 1.0f, 1.0f};
    double baseline = 0.0;
    Rgba baseline_color{0.0f, 0.0f, 0.0f, 1.0f};
    bool baseline_visible = true;
    float line_width = 1.0f;
    LineStyle line_style = LineStyle::Solid;

    StemPlot& with_style(std::optional<MarkerStyle> style);
    void set_gpu_vertices(std::optional<GpuVertexBuffer> gpu);
    const std::vector<Vertex>& line_vertices();
    Bounds3 bounds();
    RenderData render_data();
};

}  // namespace marvex_plot::plots
