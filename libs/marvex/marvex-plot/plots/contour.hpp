// Contour line and filled-contour records: prepared geometry.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "marvex/marvex-plot/plots/common.hpp"

namespace marvex_plot::plots {

struct ContourPlot {
    std::optional<std::string> label;
    std::optional<std::vector<Vertex>> cached_vertices;  // line list, each vertex with its own colour
    std::optional<std::uint64_t> gpu_vertex_count;
    std::optional<GpuVertexBuffer> gpu_vertices;
    std::optional<Bounds3> bounds;
    float line_width = 1.0f;
    float z_level = 0.0f;  // the base height stored with the lines
    // The levels that the line colours run over (first and last), when the colours follow the levels.
    std::optional<std::pair<double, double>> color_range;
    bool force_3d = false;
    bool visible = true;

    RenderData render_data();
};

struct ContourFillPlot {
    std::optional<std::string> label;
    std::optional<std::vector<Vertex>> cached_vertices;  // fill triangles
    std::optional<std::uint64_t> gpu_vertex_count;
    std::optional<GpuVertexBuffer> gpu_vertices;
    Bounds3 bounds;
    // The levels that the band colours run over (first and last).
    std::optional<std::pair<double, double>> color_range;
    bool visible = true;

    RenderData render_data() const;
};

}  // namespace marvex_plot::plots
