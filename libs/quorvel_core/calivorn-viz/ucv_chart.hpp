// The UCV chart file (`.ucv`): the written document and the chart check's reading view.
#pragma once

#include "quorvel_core/calivorn-viz/mvs_scene.hpp"

#include <variant>

namespace calivorn_viz {

// The x, y or z data of a trace: a list of numbers (one that is not finite is written null, which
// also separates contour segments), or a JSON value as the plot gave it (category labels, rows).
struct UcvData {
    std::variant<std::vector<double>, JsonValue> data;
    static qv::json::JStatus read_json(qv::json::TextSource& s, UcvData& out);
    static void write_json(qv::json::Writer& w, const UcvData& v);
};

struct UcvTrace {
    std::string chart_type;
    std::optional<std::string> name;
    std::optional<std::string> color;
    std::optional<UcvData> x;
    std::optional<UcvData> y;
    std::optional<UcvData> z;
    std::optional<double> line_width;
    std::optional<std::string> line_style;
    std::optional<std::string> marker;
    std::optional<double> marker_size;
    std::optional<std::vector<double>> sizes;
    std::optional<double> alpha;
    std::optional<double> opacity;
    std::optional<double> bar_width;
    std::optional<std::vector<std::string>> colors;
    std::optional<bool> horizontal;
    std::optional<std::vector<double>> bin_edges;
    std::optional<std::string> color_map;
    std::optional<std::vector<double>> levels;
    std::optional<bool> filled;
    std::optional<std::vector<double>> u;
    std::optional<std::vector<double>> v;
    std::optional<double> scale;
    std::optional<double> head_size;
};

struct UcvAxes {
    std::optional<std::string> title;
    std::optional<std::string> x_label;
    std::optional<std::string> y_label;
    std::optional<std::string> z_label;
    std::optional<bool> x_log;
    std::optional<bool> y_log;
    std::optional<NumberPair> x_limits;
    std::optional<NumberPair> y_limits;
    std::optional<NumberPair> z_limits;
    std::optional<bool> grid;
    std::optional<bool> box;
    std::optional<bool> axis_equal;
    std::vector<double> position;  // left, bottom, width, height as fractions of the figure
    std::vector<UcvTrace> traces;
};

inline constexpr std::string_view kUcvVersion = "ucv-v1";

struct UcvChart {
    std::string version{kUcvVersion};
    std::optional<std::string> title;
    std::optional<std::string> background;
    std::optional<bool> show_legend;
    std::optional<bool> grid;
    std::vector<UcvAxes> axes;
};

// The compact text of a chart: keys in table order, keys without value left out.
void append_ucv_text(std::string& out, const UcvChart& chart);
std::string ucv_text(const UcvChart& chart);

// The chart check's reading view: the keys it compares; every other key is skipped.
struct UcvFileTrace {
    std::string chart_type;
};

struct UcvFileAxes {
    std::optional<std::string> title;
    std::optional<std::string> x_label;
    std::optional<std::string> y_label;
    std::vector<UcvFileTrace> traces;
};

struct UcvFile {
    std::optional<std::string> title;
    std::vector<UcvFileAxes> axes;
};

ReadResult<UcvFile> read_ucv_file(std::string_view text);

}  // namespace calivorn_viz
