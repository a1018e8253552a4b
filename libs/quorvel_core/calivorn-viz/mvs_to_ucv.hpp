// Plot scenes to UCV charts: the conversion of one figure, and of a run's list of produced files.
#pragma once

#include "quorvel_core/calivorn-viz/ucv_chart.hpp"

#include <cstddef>
#include <filesystem>
#include <span>
#include <unordered_map>

namespace calivorn_viz::mvs_to_ucv {

// Legend label to colour text, built once per figure from the plots' legend entries.
using LegendColors = std::unordered_map<std::string, std::string>;

// A figure may have at most this many axes; one that asks for more is refused whole, since an
// axes index near 2^32 would otherwise allocate billions of axes.
inline constexpr std::uint64_t kMaxAxes = 4096;

// A plot-scene file larger than this is not read (its chart would be past what a chart check reads).
inline constexpr std::size_t kMaxSceneFileBytes = std::size_t{32} << 20;

// "rgba(R,G,B,A)": R, G and B the first three components times 255, rounded half away from zero and
// clamped to 0..255 (NaN gives 0); A the fourth component in plain decimal form, or 1. Needs at
// least three components.
std::string rgba_css_string(std::span<const double> components);

LegendColors legend_colors(const MvsFigure& figure);

// The trace of one plot, or nothing for a kind without a chart type. The plot's lists move into
// the trace.
std::optional<UcvTrace> mvs_plot_to_ucv_trace(MvsPlot plot, const LegendColors& legend);

// One bar trace for the plots of a bar group, in order; nothing for an empty group.
std::optional<UcvTrace> merge_grouped_bars(std::span<const MvsPlot> group, const LegendColors& legend);

// The number of axes the figure asks for: 1, the largest layout axes index plus one, or the
// number of axes metadata items, whichever is largest.
std::uint64_t axes_count(const MvsFigure& figure);

// The chart of a figure. Fails only when the figure asks for more than kMaxAxes axes.
qv::Result<UcvChart, qv::Error> mvs_figure_to_ucv(MvsFigure figure);

// Every file of the list whose extension is exactly "mvs" is read, converted and written beside it
// as ".ucv", which takes its place in the list; the scene file is then deleted. A file that cannot
// be read, parsed or written is logged and left out, its scene file kept. Other files stay as they are.
std::vector<std::filesystem::path> convert_mvs_to_ucv(const std::vector<std::filesystem::path>& files);

}  // namespace calivorn_viz::mvs_to_ucv
