// Reference line record (xline, yline).
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "marvex/marvex-plot/plots/line.hpp"

namespace marvex_plot::plots {

enum class ReferenceOrientation : std::uint8_t { Horizontal = 0, Vertical = 1 };

struct ReferenceLine {
    Rgba color{0.0f, 0.0f, 0.0f, 1.0f};
    double value = 0.0;
    ReferenceOrientation orientation = ReferenceOrientation::Horizontal;
    float line_width = 1.0f;
    LineStyle line_style = LineStyle::Solid;
    std::optional<std::string> label;
    std::optional<std::string> display_name;
    std::string label_orientation = "aligned";  // "aligned" or "horizontal"
    bool visible = true;

    // `label`, else `display_name`.
    std::optional<std::string> legend_label() const;
    RenderData render_data(std::pair<double, double> x_span, std::pair<double, double> y_span,
                           std::optional<ViewportPx> viewport_px) const;
};

// A usable axis span: non-finite ends give (0, 1); a span thinner than 2^-52 is widened.
std::pair<double, double> expand_degenerate_range(double a, double b);

}  // namespace marvex_plot::plots
