// The plot-scene file (`.mvs`) that the Marvex tool writes for one figure: records and reader.
#pragma once

#include "common/json/source.hpp"
#include "common/json/writer.hpp"
#include "common/result/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calivorn_viz {

using JsonValue = nlohmann::json;
using ReadError = qv::json::JsonError;
// Holds either the value or the error with its message and line, so it has to be tested before the
// value is used.
template <class T>
using ReadResult = qv::Result<T, ReadError>;

// Two numbers, lower bound first.
struct NumberPair {
    // read_json does not compare the two numbers, so a file may give a `lo` above `hi`.
    double lo = 0;
    double hi = 0;
    bool operator==(const NumberPair&) const = default;
    // Fills `out` while reading: after `[5]` fails for its length, `lo` is already 5.
    static qv::json::JStatus read_json(qv::json::TextSource& s, NumberPair& out);
    static void write_json(qv::json::Writer& w, const NumberPair& v);
};

struct MvsAxesMetadata {
    std::optional<std::string> title;
    std::optional<std::string> x_label;
    std::optional<std::string> y_label;
    std::optional<std::string> z_label;
    std::optional<bool> x_log;
    std::optional<bool> y_log;
    std::optional<bool> grid_enabled;
    std::optional<bool> box_enabled;
    std::optional<bool> axis_equal;
    std::optional<bool> legend_enabled;
    std::optional<NumberPair> x_limits;
    std::optional<NumberPair> y_limits;
    std::optional<NumberPair> z_limits;
};

struct MvsFigureMetadata {
    std::optional<std::string> title;
    std::optional<std::string> x_label;
    std::optional<std::string> y_label;
    std::optional<std::string> z_label;
    std::optional<bool> grid_enabled;
    std::optional<bool> legend_enabled;
    // Components on a scale of 0 to 1. Fewer than three count as no colour when the figure is
    // converted.
    std::optional<std::vector<double>> background_rgba;
    std::optional<std::uint32_t> active_axes_index;
    // Item i describes axes i. A list longer than the layout asks for raises the number of axes.
    std::optional<std::vector<MvsAxesMetadata>> axes_metadata;
};

struct MvsLayout {
    std::optional<std::uint32_t> axes_rows;
    std::optional<std::uint32_t> axes_cols;
    // Item p is the axes of plot p, used when that plot has no usable `axes_index` of its own.
    std::optional<std::vector<std::uint32_t>> axes_indices;
};

struct MvsLegendEntry {
    // Plots with this same label take the entry's colour when they have none.
    std::string label;
    std::optional<std::vector<double>> color_rgba;
    std::optional<std::string> line_style;
    std::optional<std::string> marker_style;
};

struct MvsContourVertex {
    // With fewer than two numbers here, the vertex and its partner are left out of the converted
    // contour.
    std::vector<double> position;
    std::optional<std::vector<double>> color_rgba;
};

struct MvsPlot {
    std::string kind;
    std::optional<std::vector<double>> x;
    std::optional<std::vector<double>> y;
    std::optional<JsonValue> z;  // a flat list of numbers or a list of rows, as given
    std::optional<std::string> label;
    std::optional<std::vector<double>> color_rgba;
    std::optional<std::string> line_style;
    std::optional<double> line_width;
    std::optional<std::string> marker_style;
    std::optional<double> marker_size;
    std::optional<bool> fill;
    std::optional<std::vector<double>> values;
    // Kept as JSON because text, numbers and null may stand side by side in one list.
    std::optional<std::vector<JsonValue>> labels;
    // Counted from 0; a merged bar without a naming label shows this plus one.
    std::optional<std::uint32_t> group_index;
    // Above 1 on a bar, it merges that many plots, this one included, into one trace.
    std::optional<std::uint32_t> group_count;
    std::optional<std::uint32_t> axes_index;
    // One more edge than there are bins. Its presence turns a bar into a histogram.
    std::optional<std::vector<double>> histogram_bin_edges;
    std::optional<std::vector<MvsLegendEntry>> legend_entries;
    // Taken two at a time, each pair being one line segment.
    std::optional<std::vector<MvsContourVertex>> vertices;
    std::optional<std::vector<double>> bounds_min;
    std::optional<std::vector<double>> bounds_max;
    std::optional<double> base_z;
    std::optional<bool> force_3d;
    std::optional<std::vector<double>> u;
    std::optional<std::vector<double>> v;
    std::optional<double> scale;
    std::optional<double> head_size;
};

struct MvsFigure {
    std::uint32_t schema_version = 0;
    std::optional<MvsLayout> layout;
    std::optional<MvsFigureMetadata> metadata;
    // Not optional: a missing list reads as empty.
    std::vector<MvsPlot> plots;
};

struct MvsFigureScene {
    std::uint32_t schema_version = 0;
    std::string kind;
    MvsFigure figure;
};

// Reads a whole plot-scene file. Errors name the first problem and where reading stopped
// ("missing field `kind` at line 3 column 9"); nothing of a scene that fails is kept.
ReadResult<MvsFigureScene> read_mvs_figure_scene(std::string_view bytes);

}  // namespace calivorn_viz
