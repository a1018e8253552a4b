// 3-D line record (plot3).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "marvex/marvex-plot/plots/common.hpp"

namespace marvex_plot::plots {

struct Line3Plot {
    std::vector<double> x_data;
    std::vector<double> y_data;
    std::vector<double> z_data;
    Rgba color{0.0f, 0.5f, 1.0f, 1.0f};
    float line_width = 1.0f;
    LineStyle line_style = LineStyle::Solid;
    std::optional<std::string> label;
    std::optional<GpuInputs> gpu_inputs;
    std::optional<std::uint64_t> gpu_vertex_count;
    std::optional<GpuVertexBuffer> gpu_vertices;
    std::optional<Bounds3> gpu_bounds;
    std::optional<std::vector<Vertex>> cached_vertices;
    std::optional<Bounds3> cached_bounds;
    bool visible = true;
    bool dirty = true;

    const std::vector<Vertex>& line_vertices();
    Bounds3 bounds();
    RenderData render_data();
};

}  // namespace marvex_plot::plots
