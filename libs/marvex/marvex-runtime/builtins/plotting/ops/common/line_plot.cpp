/*
 * Draws line series for plot and its logarithmic variants. plot_body splits off the axes handle,
 * parses the series, builds a line for each and only then resolves the target axes, so a bad
 * series fails before that step. Colours, line styles and markers depend on the state of the
 * chosen axes, so they are left to a style step handed to place_plot together with the lines.
 * log_plot_body runs the same body first and then sets the scale flags on the current axes.
 */
#include "marvex/marvex-runtime/builtins/plotting/ops/common/line_plot.hpp"

#include "marvex/marvex-runtime/builtins/plotting/core/axes_update.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/chart_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/line_device.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/line_inputs.hpp"

namespace marvex_runtime::builtins::plotting {

namespace {

constexpr std::string_view kPlotBuiltin = "plot";

// What the style step still decides for one line: defaults for what the series left open.
struct PendingStyle {
    std::optional<ParsedMarker> marker;
    bool color_given = false;
    bool line_style_given = false;
};

// A given label wins; otherwise a lone series is "Data" and the series at k = 1 of several is
// "Series 2".
std::string series_label(const LineSeries& s, std::size_t k, std::size_t count) {
    if (s.style.label) return *s.style.label;
    if (count == 1) return "Data";
    return "Series " + std::to_string(k + 1);
}

// The line of a series: X and Y both on the device stay there when the device takes them (a
// failure is logged at debug level), else their host values.
qv::Result<marvex_plot::plots::LinePlot, RuntimeError> line_of(const LineSeries& s) {
    // One host array among the two is enough to take the host path.
    if (all_on_device({&s.x, &s.y})) {
        auto device = plot_device_line(std::get<GpuTensorHandle>(s.x), std::get<GpuTensorHandle>(s.y),
                                       s.style.marker.has_value());
        if (device) return device;
        log_device_fallback(kPlotBuiltin, device.error(), qv::log::Level::debug, "; falling back to CPU gather path");
    }
    auto [x, y] = QV_TRY(line_series_host_data(s));
    auto line = marvex_plot::plots::LinePlot::create(std::move(x), std::move(y));
    if (!line) return qv::fail(plot_message_error(kPlotBuiltin, line.error()));
    return std::move(*line);
}

qv::Result<marvex_plot::plots::LinePlot, RuntimeError> build_line(const LineSeries& s, std::string label) {
    auto line = line_of(s);
    if (!line) return line;
    line->with_label(label);
    // Values the series gave reach the line here, and the style step reads them back from
    // line->color and line->line_style.
    line->with_style(s.style.color, s.style.line_width, s.style.line_style);
    return std::move(*line);
}

}  // namespace

RuntimeError line_error_from_row(RuntimeError inner, std::string_view builtin, std::string_view row_message,
                                 std::string_view row_identifier) {
    return marvex_builtins::error_with_identifier(
        marvex_builtins::build_runtime_error(std::string(row_message) + ": " + inner.message, builtin),
        row_identifier);
}

RuntimeError plot_map_error(RuntimeError error) {
    // An error that already carries an identifier passes unchanged, so its own identifier and
    // message reach the caller.
    if (error.identifier) return error;
    return line_error_from_row(std::move(error), kPlotBuiltin, "plot: invalid argument", "Marvex:plot:InvalidArgument");
}

RuntimeError plot_map_internal_error(RuntimeError error) {
    if (error.identifier) return error;
    return line_error_from_row(std::move(error), kPlotBuiltin, "plot: internal operation failed", "Marvex:plot:Internal");
}

qv::Result<double, RuntimeError> plot_body(BuiltinArgs args) {
    auto split = split_axes_handle_argument(std::move(args), kPlotBuiltin);
    if (!split) return qv::fail(plot_map_error(std::move(split).error()));
    auto parsed = parse_line_series(split->rest);
    if (!parsed) return qv::fail(plot_map_error(std::move(parsed).error()));

    PlotPlacement placement{.builtin = kPlotBuiltin, .kind = PlotObjectKind::Line};
    placement.defaults = AxesDefaults{.title = "Plot", .x_label = "X", .y_label = "Y", .grid = true};
    std::vector<PendingStyle> pending;
    const std::size_t count = parsed->series.size();
    for (std::size_t k = 0; k < count; ++k) {
        const LineSeries& s = parsed->series[k];
        auto line = build_line(s, series_label(s, k, count));
        if (!line) return qv::fail(plot_map_error(std::move(line).error()));
        std::optional<ParsedMarker> marker = s.style.marker;
        // A single point has no segment to stroke, so without a marker it would not show; it gets
        // a point marker of size 6.
        if (!marker && line->x_data.size() == 1) marker = ParsedMarker{.kind = MarkerKind::Point, .size = 6.0f};
        // Pushed in the same order as placement.elements, because the style step pairs the two by
        // index k.
        pending.push_back({std::move(marker), s.style.color_given, s.style.line_style_given});
        placement.elements.emplace_back(std::move(*line));
    }
    auto selected = resolve_axes_target(split->target, kPlotBuiltin);
    if (!selected) return qv::fail(plot_map_error(std::move(selected).error()));

    placement.style_step = [pending = std::move(pending), order = std::move(parsed->line_style_order)](
                               ActivePlotSlot& slot, std::span<PlotElement> elements) {
        // The new order must be in place before the first next() below, or these lines would still
        // take styles from the old one.
        if (order) slot.cycle->set_order(*order);
        // Without hold and without an explicit order, lines with no style of their own are all
        // solid.
        const bool cycle_styles = slot.held || order.has_value();
        for (std::size_t k = 0; k < elements.size(); ++k) {
            auto* line = elements[k].as<marvex_plot::plots::LinePlot>();
            const PendingStyle& p = pending[k];
            Rgba color = line->color;
            LineStyle style = line->line_style;
            if (!p.line_style_given) style = cycle_styles ? slot.cycle->next() : LineStyle::Solid;
            // Held axes draw the index from the shared counter, and a line with its own colour
            // takes none. Otherwise the index is k: with three lines and a colour given for the
            // second, the others use 0 and 2, and the counter ends at 3 or more.
            if (!p.color_given)
                color = default_series_color(slot.held ? take_series_color_index(*slot.color_counter) : k);
            // A later held plot continues the colour order after these lines.
            if (!p.color_given && !slot.held) *slot.color_counter = std::max<std::uint64_t>(*slot.color_counter, k + 1);
            line->with_style(color, line->line_width, style);
            line->marker = marker_style_from_spec(p.marker, color);
            // Comes last, since it packs the marker that the lines above have just settled.
            finish_device_line(*line);
        }
    };
    auto placed = place_plot(std::move(placement));
    // Failures from here on are reported as internal, since the arguments have been accepted by
    // now.
    auto handle = finish_plot(std::move(placed));
    if (!handle) return qv::fail(plot_map_internal_error(std::move(handle).error()));
    return *handle;
}

qv::Result<double, RuntimeError> log_plot_body(std::vector<Value> args, std::string_view builtin, bool x_log,
                                               bool y_log) {
    const std::string name(builtin);
    auto handle = plot_body(std::move(args));
    if (!handle) {
        RuntimeError plot_error = std::move(handle).error();
        // The message is copied into the outer error before plot_error is moved in as its source.
        RuntimeError outer = marvex_builtins::build_runtime_error(
            name + ": plot operation failed: " + plot_error.message, builtin);
        outer = marvex_builtins::error_with_identifier(std::move(outer), "Marvex:" + name + ":PlotFailed");
        return qv::fail(marvex_builtins::error_with_source(std::move(outer), std::move(plot_error)));
    }
    // Read after plot_body, so that it names the axes that are current once the lines are placed.
    const CurrentAxes target = current_axes_handle();
    if (auto set = set_axes_log_scale(target.figure, target.axes, x_log, y_log); !set) {
        return qv::fail(marvex_builtins::error_with_identifier(
            marvex_builtins::build_runtime_error(
                name + ": failed to apply logarithmic axis mode: " + set.error().text(), builtin),
            "Marvex:" + name + ":LogAxisFailed"));
    }
    return *handle;
}

}  // namespace marvex_runtime::builtins::plotting
