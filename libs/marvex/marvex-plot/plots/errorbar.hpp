// Error-bar record and its line list.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-plot/plots/common.hpp"

namespace marvex_plot::plots {

enum class ErrorBarOrientation : std::uint8_t { Vertical = 0, Horizontal = 1, Both = 2 };

struct ErrorBarPlot : MarkedPlotState {
    std::vector<double> x_data;
    std::vector<double> y_data;
    std::vector<double> y_neg_error;
    std::vector<double> y_pos_error;
    std::vector<double> x_neg_error;
    std::vector<double> x_pos_error;
    ErrorBarOrientation orientation = ErrorBarOrientation::Vertical;
    Rgba color{0.0f, 0.0f, 0.0f, 1.0f};
    float line_width = 1.0f;
    std::uint32_t line_style = 0;  // a LineStyle code
    float cap_size = 6.0f;         // pixels
    std::optional<GpuInputs> gpu_inputs;

    static qv::Result<ErrorBarPlot, std::string> create(std::vector<double> x, std::vector<double> y,
                                                        std::vector<double> lower, std::vector<double> upper);
    ErrorBarPlot& with_style(std::optional<MarkerStyle> style);
    void set_gpu_vertices(std::optional<GpuVertexBuffer> gpu);

    // Half the cap length in data units along x (the caps of vertical bars) and along y (those of
    // horizontal bars), for a viewport that shows the box; without a viewport the pixels count as data
    // units.
    static std::array<float, 2> cap_half_widths(float cap, const Bounds3& box,
                                                std::optional<std::array<std::uint32_t, 2>> viewport);
    // Caps of vertical bars reach `cap_x` along x, those of horizontal bars `cap_y` along y.
    std::vector<Vertex> segment_vertices(float cap_x, float cap_y) const;
    // How many pixels the strokes reach beyond the bars' box along x and along y: half a cap across the
    // bars (along x for vertical ones) and half a stroke.
    std::array<float, 2> reach_px() const;
    const std::vector<Vertex>& line_vertices();
    Bounds3 bounds();
    RenderData render_data();
};

}  // namespace marvex_plot::plots
