// Quiver record.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "marvex/marvex-plot/plots/common.hpp"

namespace marvex_plot::plots {

struct QuiverPlot {
    std::vector<double> x_data;
    std::vector<double> y_data;
    std::vector<double> u_data;
    std::vector<double> v_data;
    float scale = 1.0f;
    float head_size = 0.1f;  // data units
    Rgba color{0.0f, 0.5f, 1.0f, 1.0f};
    std::optional<std::string> label;
    std::optional<std::uint64_t> gpu_vertex_count;
    std::optional<GpuVertexBuffer> gpu_vertices;
    std::optional<Bounds3> gpu_bounds;
    std::optional<std::vector<Vertex>> cached_vertices;
    std::optional<Bounds3> cached_bounds;
    bool visible = true;
    bool dirty = true;

    Bounds3 bounds();
};

}  // namespace marvex_plot::plots
