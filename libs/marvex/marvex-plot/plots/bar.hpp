// Bar chart record (bar, hist, histogram).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-plot/plots/common.hpp"

namespace marvex_plot::plots {

enum class BarOrientation : std::uint8_t { Vertical = 0, Horizontal = 1 };

struct BarChart : PlotGeometryState {
    std::vector<std::string> labels;
    std::optional<std::vector<double>> values;  // none when the values live on the GPU
    std::uint64_t bar_count = 0;
    Rgba color{0.0f, 0.5f, 1.0f, 1.0f};
    std::optional<std::vector<Rgba>> per_bar_colors;
    std::optional<Rgba> outline_color;  // none: bars without an outline
    float outline_width = 1.0f;
    std::optional<std::vector<double>> stack_offsets;
    std::optional<std::vector<double>> bin_edges;
    float bar_width = 0.8f;
    std::uint64_t group_index = 0;
    std::uint64_t group_count = 1;
    BarOrientation orientation = BarOrientation::Vertical;
    std::optional<std::vector<std::uint32_t>> cached_indices;

    static qv::Result<BarChart, std::string> create(std::vector<std::string> bar_labels, std::vector<double> bar_values);
    // Refused (record unchanged) unless the lengths match and are non-zero.
    qv::Result<qv::Ok, std::string> set_data(std::vector<std::string> bar_labels, std::vector<double> bar_values);
    // The (min, max) x extent of bar i when it has two finite bin edges.
    std::optional<std::pair<float, float>> bar_span(std::uint64_t i) const;
    Bounds3 bounds();
    RenderData render_data();
};

}  // namespace marvex_plot::plots
