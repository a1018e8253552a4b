// The tagged union over the sixteen plot kinds.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "marvex/marvex-plot/plots/area.hpp"
#include "marvex/marvex-plot/plots/bar.hpp"
#include "marvex/marvex-plot/plots/contour.hpp"
#include "marvex/marvex-plot/plots/errorbar.hpp"
#include "marvex/marvex-plot/plots/line.hpp"
#include "marvex/marvex-plot/plots/line3.hpp"
#include "marvex/marvex-plot/plots/patch.hpp"
#include "marvex/marvex-plot/plots/pie.hpp"
#include "marvex/marvex-plot/plots/quiver.hpp"
#include "marvex/marvex-plot/plots/reference_line.hpp"
#include "marvex/marvex-plot/plots/scatter.hpp"
#include "marvex/marvex-plot/plots/stairs.hpp"
#include "marvex/marvex-plot/plots/stem.hpp"
#include "marvex/marvex-plot/plots/surface.hpp"

namespace marvex_plot::plots {

// Kind indices; legend entries report them as the plot kind.
enum class PlotKind : std::uint8_t {
    Line, Scatter, Bar, ErrorBar, Stairs, Stem, Area, Quiver, Pie, Surface, Patch, Line3, Scatter3, Contour,
    ContourFill, ReferenceLine,
};

struct PlotElement {
    using Variant = std::variant<LinePlot, ScatterPlot, BarChart, ErrorBarPlot, StairsPlot, StemPlot, AreaPlot,
                                 QuiverPlot, PieChart, SurfacePlot, PatchPlot, Line3Plot, Scatter3Plot, ContourPlot,
                                 ContourFillPlot, ReferenceLine>;
    Variant record;

    template <class R>
    PlotElement(R r) : record(std::move(r)) {}
    // Copies, moves and the destructor of the sixteen-kind union are made once, in plot_element.cpp.
    PlotElement(const PlotElement&);
    PlotElement(PlotElement&&) noexcept;
    PlotElement& operator=(const PlotElement&);
    PlotElement& operator=(PlotElement&&) noexcept;
    ~PlotElement();

    PlotKind kind() const { return static_cast<PlotKind>(record.index()); }
    template <class R>
    R* as() { return std::get_if<R>(&record); }
    template <class R>
    const R* as() const { return std::get_if<R>(&record); }

    std::optional<std::string> label() const;
    bool is_visible() const;
    Rgba legend_color() const;
    // Whether the element needs a 3-D axes (a perspective camera).
    bool is_3d() const;
    // The values the element's colours are mapped over through a colormap (what a colour bar beside it
    // shows); none for an element of fixed or given colours.
    std::optional<std::pair<double, double>> mapped_color_range() const;
    // Host geometry of the element (GPU vertices when the record holds them); fills its caches.
    RenderData render_data();
};

}  // namespace marvex_plot::plots
