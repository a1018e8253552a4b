// Area record.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "marvex/marvex-plot/plots/common.hpp"

namespace marvex_plot::plots {

struct AreaPlot : PlotGeometryState {
    std::vector<double> x_data;
    std::vector<double> y_data;
    // Lower edge per point. bounds() falls back to baseline when it is absent or too short, so its
    // length need not match y_data.
    std::optional<std::vector<double>> lower_data;
    double baseline = 0.0;
    Rgba color{0.0f, 0.5f, 1.0f, 1.0f};
    std::optional<std::vector<std::uint32_t>> cached_indices;

    Bounds3 bounds();
    RenderData render_data();
};

}  // namespace marvex_plot::plots
