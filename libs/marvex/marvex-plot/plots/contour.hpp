// Contour line and filled-contour records: prepared geometry.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "marvex/marvex-plot/plots/common.hpp"

namespace marvex_plot::plots {

// The vertices of one level in a contour's line list: those before `end` and after the previous run's.
struct ContourLevelRun {
    float level = 0.0f;
    std::uint64_t end = 0;
};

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
    // Colours that follow the levels: the host line list level by level, in order.
    std::vector<ContourLevelRun> level_runs;
    bool force_3d = false;
    bool visible = true;

    RenderData render_data();
    // Lines whose colours follow their levels take the colour of each level's value over `limits`
    // through `map`; lines of one given colour, and lines on the GPU, keep theirs.
    void map_level_colors(const ColorMap& map, std::pair<double, double> limits);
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
