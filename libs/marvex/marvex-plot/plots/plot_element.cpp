/*
 * Answers questions about a plot element whatever kind its variant holds. The visitors are
 * generic, so a new kind must have visible, label and color members or its own branch, otherwise
 * it does not compile. mapped_color_range instead tests kinds one by one and returns none for a
 * kind it does not list.
 */
#include "marvex/marvex-plot/plots/plot_element.hpp"

#include <algorithm>
#include <memory>

namespace marvex_plot::plots {

namespace {
constexpr Rgba kWhite{1.0f, 1.0f, 1.0f, 1.0f};
}

PlotElement::PlotElement(const PlotElement&) = default;
PlotElement::PlotElement(PlotElement&&) noexcept = default;
// Assignment rebuilds in place rather than instantiating the union's cross-kind assignment.
PlotElement& PlotElement::operator=(PlotElement&& other) noexcept {
    // Without this test, self-assignment would destroy the record it is about to move from. The
    // move must not throw, since the old value is already gone by then.
    if (this != &other) {
        std::destroy_at(this);
        std::construct_at(this, std::move(other));
    }
    return *this;
}

PlotElement& PlotElement::operator=(const PlotElement& other) {
    // The copy is finished before the old record is destroyed, so a copy that throws leaves this
    // element unchanged.
    if (this != &other) *this = PlotElement(other);
    return *this;
}
PlotElement::~PlotElement() = default;

std::optional<std::string> PlotElement::label() const {
    return std::visit(
        [](const auto& r) -> std::optional<std::string> {
            // A reference line works out its label through a method; the other kinds return their
            // field.
            if constexpr (std::is_same_v<std::decay_t<decltype(r)>, ReferenceLine>) return r.legend_label();
            else return r.label;
        },
        record);
}

bool PlotElement::is_visible() const {
    return std::visit([](const auto& r) { return r.visible; }, record);
}

Rgba PlotElement::legend_color() const {
    return std::visit(
        [](const auto& r) -> Rgba {
            using R = std::decay_t<decltype(r)>;
            // Kinds without one plain colour need a choice here: a 3-D scatter uses its first
            // point's colour, and pies, surfaces and contours get white.
            if constexpr (std::is_same_v<R, ScatterPlot>) {
                return r.face_color;
            } else if constexpr (std::is_same_v<R, Scatter3Plot>) {
                return r.colors.empty() ? kWhite : r.colors.front();
            } else if constexpr (std::is_same_v<R, PatchPlot>) {
                Rgba c = r.face_color;
                // The same clamped factor as in PatchPlot::render_data, so the legend colour
                // matches the drawn faces.
                c[3] *= std::clamp(r.face_alpha, 0.0f, 1.0f);
                return c;
            } else if constexpr (std::is_same_v<R, ContourFillPlot>) {
                return {0.9f, 0.9f, 0.9f, 1.0f};
            } else if constexpr (std::is_same_v<R, PieChart> || std::is_same_v<R, SurfacePlot> ||
                                 std::is_same_v<R, ContourPlot>) {
                return kWhite;
            } else {
                return r.color;
            }
        },
        record);
}

std::optional<std::pair<double, double>> PlotElement::mapped_color_range() const {
    // A surface of given colours (a truecolor image) maps nothing; a grayscale image keeps its limits.
    if (const auto* s = as<SurfacePlot>()) return s->color_grid ? s->color_limits : std::optional(s->color_range());
    // Wrapping the range in std::optional gives both arms of the conditional a common type.
    if (const auto* s = as<ScatterPlot>()) return s->color_values ? std::optional(s->value_range()) : std::nullopt;
    if (const auto* s = as<Scatter3Plot>()) return s->color_limits;
    if (const auto* c = as<ContourPlot>()) return c->color_range;
    if (const auto* c = as<ContourFillPlot>()) return c->color_range;
    return std::nullopt;
}

}  // namespace marvex_plot::plots
