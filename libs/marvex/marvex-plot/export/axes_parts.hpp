// Parts of the export layout and its decorations beyond plain linear axes: log axes, category ticks,
// text annotations, and the legend's placement, rows and swatches.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "marvex/marvex-plot/export/figure_layout.hpp"

namespace marvex_plot::plots {
struct AxesMetadata;
struct LegendStyle;
struct PlotElement;
}  // namespace marvex_plot::plots

namespace marvex_plot::export_ {

// Log axes. The data of each axes' log x or y axis, 2-D or 3-D, are replaced by their log10 in place:
// points at a value of zero or below are dropped (NaN; segments, triangles and arrows that reach one go
// with it), and baselines there (bars, stems, areas, error bars reaching below zero) move below the
// data, so that they run off the bottom of the box. Limits and annotations are mapped too; an axis
// drawn as categories, and an axes holding only pies, stay linear.
struct LogAxes {
    bool x = false, y = false;
    // The log10 extent of the axis' positive data; none without any.
    std::optional<std::pair<double, double>> x_range, y_range;
};
std::vector<LogAxes> map_log_axes(plots::Figure& figure);

// "10" and the exponent in superscript digits: 10³, 10⁻².
std::string power_of_ten(int exponent);

// Ticks of a log axis over the exponents [lo, hi]: the decades (every k-th, k = 1, 2, 5, 10, ... when the
// labels need the room), labelled as powers of ten; a range holding fewer than three decades gets the
// 1, 2 and 5 (or every digit) of its decades instead, the digits labelled as numbers. Minor ticks stand
// at the digits left unlabelled: 2..9 of each decade when every decade is labelled and spans at least
// 40 pixels, and the rest of the digits beside 1, 2 and 5.
Ticks log_ticks(double lo, double hi, double length, std::uint32_t scale, bool labels_along, double gap);

// An axis drawn as categories: the labels the axes' record holds (at 1, 2, ...), else those of its
// first visible bar chart along that axis (at the bars, or the middle of their bins). `axis` 0 is x.
struct Categories {
    std::vector<double> positions;
    std::vector<std::string> labels;
};
std::optional<Categories> axis_categories(const plots::Figure& figure, std::uint64_t axes, int axis);

// Whether x category labels must be turned upright: longer than three characters, they would not stand
// side by side over `length`.
bool categories_upright(const Categories& c, double lo, double hi, double length, std::uint32_t scale);
// The category ticks inside [lo, hi], every k-th one labelled (k = 1, 2, 5, 10, ...) as the labels' room
// along the axis needs: their widths when they lie along it, else the glyph height.
Ticks category_ticks(const Categories& c, double lo, double hi, double length, std::uint32_t scale,
                     bool labels_along, double gap, bool upright);

// A text's lines drawn one below the other from row `top`, 10 pixels a scale apart, each starting at the
// column `line_x` gives for it.
void draw_text_lines(CpuSurface& surface, std::string_view text, std::int64_t top, std::uint32_t scale,
                     std::uint32_t color, const std::function<std::int64_t(std::string_view)>& line_x);

// Text annotations of an axes record in the order given, hidden ones left out; scale from the font size
// (default 1), colour from the style (0: the text colour).
std::vector<TextLabel> annotation_labels(const plots::AxesMetadata& axes);
// Where an annotation's lines are drawn: starting at its position, centred on it vertically; none when
// its position does not map to a pixel.
std::optional<core::PixelRect> annotation_rect(const AxesLayout& axes, const TextLabel& label);
void draw_annotations(CpuSurface& surface, const AxesLayout& axes, std::uint32_t text_color);

// Legends. A row shows the element's colour with a stroke in its dash style and its marker (line kinds),
// its marker alone (scatter kinds) or a filled box (bars, areas, patches and the rest).
LegendRow legend_row(const plots::PlotElement& element, std::string label);

// Where a legend goes (Location: the eight compass words, "best", and the same words with "outside";
// Orientation "horizontal" lays rows side by side), and its size before the box is known.
struct LegendPlan {
    int place = 0;  // 0..8: northeast, northwest, southwest, southeast, east, west, south, north, best
    bool outside = false, horizontal = false, box = true;
    std::uint32_t label_width = 0, row_height = 20, width = 0, height = 0, columns = 1;
};
LegendPlan plan_legend(const AxesLayout& axes, const plots::LegendStyle* style);
// The part of a cell left to the axes beside an outside legend (the cell itself for an inside one).
core::PixelRect cell_beside_legend(const core::PixelRect& cell, const LegendPlan& plan);
// The legend's rectangle and its rows' places, once the box is laid out; "best" takes the inside place
// over the fewest data points.
void place_legend(AxesLayout& axes, LegendPlan plan, plots::Figure& figure, std::uint64_t axes_index);
void draw_legend(CpuSurface& surface, const AxesLayout& axes);

}  // namespace marvex_plot::export_
