/*
 * Splits the arguments of a plot call into line series and prepares what the line builtins draw
 * from them. parse_line_series walks the values once from left to right: one or two data values
 * open a series, the style tokens behind them close it, and index_x_for supplies X when Y stands
 * alone. The data stay in a PlotInput, host tensor or device handle, until host_xy_data turns both
 * into host vectors. Markers are resolved apart from the parsing, by marker_style_from_spec,
 * because they need the series colour.
 */
#include "marvex/marvex-runtime/builtins/plotting/ops/common/line_inputs.hpp"

#include <array>
#include <string_view>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-plot/styling/config.hpp"
#include "marvex/marvex-plot/styling/theme.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/common.hpp"

namespace marvex_runtime::builtins::plotting {

namespace {

constexpr std::string_view kPlot = "plot";

// Integers, numbers, logical scalars, tensors and device arrays; logical arrays are not data.
bool is_data_argument(const Value& v) { return is_numeric_value(v); }

bool is_style_token(const Value& v) {
    using K = Value::Kind;
    return v.kind() == K::String || v.kind() == K::CharArray;
}

// Names in lower case, since the token is trimmed and lowered before the comparison. A match makes
// parse_line_series take the next argument as its value.
constexpr std::array<std::string_view, 10> kOptionNames{
    "color",      "label",       "marker",         "linewidth",       "linestyle",
    "markersize", "displayname", "linestyleorder", "markeredgecolor", "markerfacecolor",
};

bool is_line_option_name(const Value& token) {
    const auto text = char_or_string_to_string(token);
    if (!text) return false;
    const std::string name = marvex_builtins::ascii_lower(marvex_builtins::trim_unicode_space(*text));
    for (std::string_view option : kOptionNames)
        if (name == option) return true;
    return false;
}

qv::Result<Tensor, RuntimeError> host_tensor_of(const PlotInput& input, std::string_view builtin) {
    if (auto* t = std::get_if<Tensor>(&input)) return *t;
    return plot_input_tensor(std::get<GpuTensorHandle>(input), builtin);
}

}  // namespace

qv::Result<PlotInput, RuntimeError> index_x_for(const Value& y, std::string_view builtin, bool allow_empty) {
    std::uint64_t n = 0;
    // A device array is counted from its shape alone, so nothing is gathered: 2 by 3 gives n = 6
    // and X = 1..6.
    if (auto* g = y.get_if<GpuTensorHandle>()) {
        n = 1;
        for (std::uint64_t d : g->shape) n *= d;
    } else {
        auto t = Tensor::try_from_value(y);
        if (!t) return qv::fail(plot_message_error(builtin, t.error()));
        n = t->data.size();
    }
    if (!allow_empty) n = std::max<std::uint64_t>(n, 1);
    std::vector<double> xs(n);
    for (std::uint64_t i = 0; i < n; ++i) xs[i] = static_cast<double>(i + 1);
    return PlotInput(marvex_builtins::make_tensor_2d(std::move(xs), n, 1).value());
}

qv::Result<std::pair<std::vector<double>, std::vector<double>>, RuntimeError> host_xy_data(
    const PlotInput& x, const PlotInput& y, std::string_view builtin) {
    Tensor xt = QV_TRY(host_tensor_of(x, builtin));
    Tensor yt = QV_TRY(host_tensor_of(y, builtin));
    return xy_input_tensors(std::move(xt), std::move(yt), builtin);
}

qv::Result<LineSeriesList, RuntimeError> parse_line_series(std::span<const Value> args) {
    if (args.empty()) return qv::fail(plot_message_error(kPlot, "expected at least one data series"));
    const StyleParseContext ctx{.builtin = kPlot};
    LineSeriesList out;
    std::size_t i = 0;
    // For x, y, "r", y2 the first round takes x and y with y_position 1 and then the token; the
    // second takes y2 alone with y_position 3. Three data values in a row make a pair and then a
    // lone Y. Each round consumes at least one data value, so the loop ends.
    while (i < args.size()) {
        if (!is_data_argument(args[i]))
            return qv::fail(plot_message_error(kPlot, "expected numeric X data before style arguments or options"));
        LineSeries series;
        if (i + 1 < args.size() && is_data_argument(args[i + 1])) {
            series.x = QV_TRY(value_to_plot_vector(args[i], kPlot));
            series.y = QV_TRY(value_to_plot_vector(args[i + 1], kPlot));
            series.y_position = i + 1;
            i += 2;
        } else {
            series.x = QV_TRY(index_x_for(args[i], kPlot));
            series.y = QV_TRY(value_to_plot_vector(args[i], kPlot));
            series.y_position = i;
            i += 1;
        }
        const std::size_t first_token = i;
        while (i < args.size() && is_style_token(args[i])) {
            // The value after an option name is skipped whatever its kind. Otherwise the 2 of
            // "LineWidth", 2 would end the token run and be read as the data of a new series.
            if (is_line_option_name(args[i])) {
                if (i + 1 >= args.size())
                    return qv::fail(plot_message_error(kPlot, "name-value arguments must come in pairs"));
                i += 2;
            } else {
                i += 1;
            }
        }
        // The subspan covers the tokens of this series only, option values included; `i` already
        // stands on the value behind them or at the end.
        series.style = QV_TRY(parse_line_style_options(args.subspan(first_token, i - first_token), ctx));
        if (series.style.line_style_order) out.line_style_order = series.style.line_style_order;
        out.series.push_back(std::move(series));
    }
    return out;
}

qv::Result<std::pair<std::vector<double>, std::vector<double>>, RuntimeError> line_series_host_data(
    const LineSeries& series) {
    return host_xy_data(series.x, series.y, kPlot);
}

std::optional<marvex_plot::plots::MarkerStyle> marker_style_from_spec(const std::optional<ParsedMarker>& marker,
                                                                      Rgba series_color) {
    if (!marker) return std::nullopt;
    using K = MarkerColor::Kind;
    marvex_plot::plots::MarkerStyle out;
    // The edge is settled before the face, because a face of kind None copies the edge's RGB. None
    // keeps a colour and sets only its alpha to 0.
    switch (marker->edge_color.kind) {
        case K::Auto: case K::Flat: out.edge_color = series_color; break;
        case K::None: out.edge_color = series_color; out.edge_color[3] = 0.0f; break;
        case K::Rgba: out.edge_color = marker->edge_color.color; break;
    }
    switch (marker->face_color.kind) {
        case K::Auto: case K::Flat: out.face_color = series_color; break;
        case K::None: out.face_color = out.edge_color; out.face_color[3] = 0.0f; break;
        case K::Rgba: out.face_color = marker->face_color.color; break;
    }
    // Only None makes the marker unfilled; Auto and Flat fill it with the series colour.
    out.filled = marker->face_color.kind != K::None;
    out.size = marker->size.value_or(6.0f);
    switch (marker->kind) {
        case MarkerKind::Square: out.shape = 1; break;
        case MarkerKind::TriangleUp: case MarkerKind::TriangleDown: case MarkerKind::TriangleLeft:
        case MarkerKind::TriangleRight: out.shape = 2; break;
        case MarkerKind::Diamond: out.shape = 3; break;
        case MarkerKind::Plus: out.shape = 4; break;
        case MarkerKind::Cross: out.shape = 5; break;
        case MarkerKind::Star: case MarkerKind::Pentagram: case MarkerKind::Hexagram: out.shape = 6; break;
        default: out.shape = 0; break;  // circle, point and anything else
    }
    return out;
}

Rgba default_series_color(std::uint64_t i) {
    return marvex_plot::styling::ThemeConfig{}.build_theme().series_color(i);
}

}  // namespace marvex_runtime::builtins::plotting
