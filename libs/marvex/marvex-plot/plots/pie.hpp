// Pie chart record and its slices.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "marvex/marvex-plot/plots/common.hpp"

namespace marvex_plot::plots {

struct PieSlice {
    Rgba color{};
    std::string label;
    float mid_angle = 0.0f;  // radians from +x, counter-clockwise
    Vec3 offset{};           // explode displacement
    float fraction = 0.0f;
};

struct PieChart {
    std::vector<double> values;
    std::vector<Rgba> colors{{0.0f, 0.5f, 1.0f, 1.0f}};  // used cyclically; never empty
    std::vector<std::string> slice_labels;
    std::vector<bool> explode;
    std::optional<std::string> label_format;
    std::optional<std::string> label;
    std::optional<std::vector<Vertex>> cached_vertices;
    std::optional<std::vector<std::uint32_t>> cached_indices;
    std::optional<std::vector<PieSlice>> slices;
    std::optional<Bounds3> cached_bounds;
    bool visible = true;
    bool dirty = true;

    RenderData render_data();
};

// The slices of the pie in value order (values that are negative or not finite get none).
std::vector<PieSlice> slice_labels(const PieChart& pie);

}  // namespace marvex_plot::plots
