// 2-D line record and its render data.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-plot/plots/common.hpp"
#include "marvex/marvex-plot/plots/shared_value.hpp"

namespace marvex_plot::plots {

using ViewportPx = std::array<std::uint32_t, 2>;  // width, height in pixels

struct LinePlot : MarkedPlotState {
    // Shared by copies of the record (an export's copy of its figure).
    SharedVector<double> x_data;
    SharedVector<double> y_data;
    Rgba color{0.0f, 0.5f, 1.0f, 1.0f};
    float line_width = 1.0f;
    LineStyle line_style = LineStyle::Solid;
    LineJoin line_join = LineJoin::Miter;
    LineCap line_cap = LineCap::Butt;
    std::uint8_t stroke_mode = 255;  // 255: derive the draw kind from the width
    std::optional<GpuInputs> gpu_inputs;
    std::optional<PackingKey> packing_key;

    static qv::Result<LinePlot, std::string> create(std::vector<double> x, std::vector<double> y);
    LinePlot& with_label(const std::string& text);
    LinePlot& with_style(const Rgba& new_color, float width, LineStyle style);

    Bounds3 bounds();
    RenderData render_data();
    RenderData render_data_with_viewport(std::optional<ViewportPx> viewport_px, std::optional<core::ViewBounds> view);
};

// The view's rectangle in place of the box's x and y when the view is usable.
Bounds3 effective_line_bounds(const Bounds3& bounds, const std::optional<core::ViewBounds>& view);

}  // namespace marvex_plot::plots
