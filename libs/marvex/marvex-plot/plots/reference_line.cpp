/*
 * Draws a reference line by building a two-point LinePlot on each call and returning that plot's
 * render data, so styling and viewport handling stay with LinePlot. The caller supplies the axis
 * spans; the line runs across one of them at a fixed value on the other axis.
 */
#include "marvex/marvex-plot/plots/reference_line.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace marvex_plot::plots {

std::optional<std::string> ReferenceLine::legend_label() const { return label ? label : display_name; }

RenderData ReferenceLine::render_data(std::pair<double, double> x_span, std::pair<double, double> y_span,
                                      std::optional<ViewportPx> viewport_px) const {
    std::vector<double> xs, ys;
    if (orientation == ReferenceOrientation::Horizontal) {
        xs = {x_span.first, x_span.second};
        ys = {value, value};
    } else {
        xs = {value, value};
        ys = {y_span.first, y_span.second};
    }
    auto made = LinePlot::create(std::move(xs), std::move(ys));
    // If LinePlot refuses the two points, there is no geometry to return, so the process ends.
    if (!made) {
        std::fputs("marvex_plot: reference line builds finite two-point line\n", stderr);
        std::abort();
    }
    LinePlot line = std::move(made).value();
    line.with_style(color, line_width, line_style);
    if (auto text = legend_label()) line.label = std::move(text);
    return line.render_data_with_viewport(viewport_px, std::nullopt);
}

std::pair<double, double> expand_degenerate_range(double a, double b) {
    if (!std::isfinite(a) || !std::isfinite(b)) return {0.0, 1.0};
    const double lo = std::min(a, b), hi = std::max(a, b);
    if (hi - lo < 2.220446049250313e-16) {
        // The padding is half the size of the lower end, but at least 0.5: ends 4 and 4 give (2,
        // 6), and 0 and 0 give (-0.5, 0.5).
        const double p = std::max(std::fabs(lo), 1.0) * 0.5;
        return {lo - p, hi + p};
    }
    return {lo, hi};
}

}  // namespace marvex_plot::plots
