// plot3: the triplet grammar and the 3-D line records.
#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/common.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/chart_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/line_device.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/line_inputs.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/line_plot.hpp"

namespace marvex_runtime::builtins::plotting {

namespace {

// Builds the 3-D line records of a plot3 call and places them in the axes. The body splits off a
// leading axes handle, the parser cuts the remaining arguments into X, Y, Z triplets with their
// style tokens, and each triplet becomes one record from host data. When all three inputs sit on
// the device, their buffers and bounds are attached to that record as well. Every series is built
// before the target axes are resolved, so a bad argument in a late series returns before any axes
// are selected or anything is placed.
constexpr std::string_view kPlot3 = "plot3";

struct Plot3Series {
    ParsedLineStyle style;
    PlotInput x, y, z;
};

// An error that already has an identifier passes through unchanged; one without gets the fallback
// message and identifier given here. Argument errors take this path, placement errors the internal
// one below.
RuntimeError plot3_map_error(RuntimeError e) {
    if (e.identifier) return e;
    return line_error_from_row(std::move(e), kPlot3, "plot3: invalid argument", "Marvex:plot3:InvalidArgument");
}
RuntimeError plot3_map_internal_error(RuntimeError e) {
    if (e.identifier) return e;
    return line_error_from_row(std::move(e), kPlot3, "plot3: internal operation failed", "Marvex:plot3:Internal");
}

bool is_text_token(const Value& v) {
    return v.kind() == Value::Kind::String || v.kind() == Value::Kind::CharArray;
}

qv::Result<std::vector<Plot3Series>, RuntimeError> parse_triplets(std::span<const Value> args) {
    const std::size_t n = args.size();
    if (n < 3) return qv::fail(plot_message_error(kPlot3, "expected at least one X,Y,Z series"));
    const StyleParseContext ctx{.builtin = kPlot3};
    std::vector<Plot3Series> out;
    std::size_t p = 0;
    // A series needs three arguments from p on. With x, y, z, 'r', x2, y2 the count is 6: the
    // first round ends at p = 4, and 4 + 2 < 6 is false, so the loop stops after one series.
    while (p + 2 < n) {
        for (std::size_t k = 0; k < 3; ++k)
            if (!is_numeric_value(args[p + k]))
                return qv::fail(plot_message_error(kPlot3, "expected X, Y, and Z data triplets"));
        const std::size_t first = p;
        p += 3;
        std::vector<Value> tokens;
        while (p < n && is_text_token(args[p])) {
            tokens.push_back(args[p]);
            const std::string word = marvex_builtins::ascii_lower(char_or_string_to_string(args[p]).value_or(""));
            // The value after an option name is taken together with it, whatever its kind.
            // Otherwise a numeric value would end the token run and be read as the X of the next
            // triplet.
            if (is_style_option_name(word)) {
                if (p + 1 == n) return qv::fail(plot_message_error(kPlot3, "name-value arguments must come in pairs"));
                tokens.push_back(args[p + 1]);
                p += 2;
            } else {
                p += 1;
            }
        }
        Plot3Series series{.style = QV_TRY(parse_line_style_options(tokens, ctx))};
        series.x = QV_TRY(value_to_plot_vector(args[first], kPlot3));
        series.y = QV_TRY(value_to_plot_vector(args[first + 1], kPlot3));
        series.z = QV_TRY(value_to_plot_vector(args[first + 2], kPlot3));
        out.push_back(std::move(series));
    }
    return out;  // one or two trailing data arguments are ignored
}

// Takes the vectors by value and moves them into the record. X is compared with both Y and Z, so
// the later emptiness test needs to look at X alone.
qv::Result<marvex_plot::plots::Line3Plot, RuntimeError> build_line3_plot(XyzVectors v, std::string label,
                                                                         const ParsedLineStyle& style,
                                                                         LineStyle line_style) {
    if (v.x.size() != v.y.size() || v.x.size() != v.z.size())
        return qv::fail(plot_message_error(kPlot3, "Data length mismatch for plot3"));
    if (v.x.empty()) return qv::fail(plot_message_error(kPlot3, "plot3 requires at least one point"));
    marvex_plot::plots::Line3Plot line;
    line.x_data = std::move(v.x);
    line.y_data = std::move(v.y);
    line.z_data = std::move(v.z);
    line.color = style.color;
    line.line_width = style.line_width;
    line.line_style = line_style;
    line.visible = true;
    line.label = std::move(label);
    return line;
}

}  // namespace

// X and Y are paired by xy_input_tensors; Z is held only to the resulting element count, and its
// data is moved out in storage order, whatever its shape.
qv::Result<XyzVectors, RuntimeError> parse_xyz_inputs(Tensor x, Tensor y, Tensor z, std::string_view name) {
    auto [xs, ys] = QV_TRY(xy_input_tensors(std::move(x), std::move(y), name));
    if (z.data.size() != xs.size())
        return qv::fail(plot_message_error(name, "X, Y, and Z inputs must have the same number of elements"));
    return XyzVectors{std::move(xs), std::move(ys), std::move(z.data).take()};
}

qv::Result<double, RuntimeError> plot3_body(BuiltinArgs args) {
    auto split = split_axes_handle_argument(std::move(args), kPlot3);
    if (!split) return qv::fail(plot3_map_error(std::move(split).error()));
    auto series = parse_triplets(split->rest);
    if (!series) return qv::fail(plot3_map_error(std::move(series).error()));

    PlotPlacement placement{.builtin = kPlot3, .kind = PlotObjectKind::Plot3};
    placement.defaults =
        AxesDefaults{.title = "3-D Plot", .x_label = "X", .y_label = "Y", .grid = true, .axis_equal = true};
    constexpr LineStyle kCycle[] = {LineStyle::Solid, LineStyle::Dashed, LineStyle::Dotted, LineStyle::DashDot};
    for (std::size_t i = 0; i < series->size(); ++i) {
        const Plot3Series& s = (*series)[i];
        // The cycle runs on the series index, so a series with its own line style still uses up a
        // slot: if the first is styled explicitly, the second is Dashed. The fifth (i = 4) is
        // Solid again.
        const LineStyle line_style = s.style.line_style_given ? s.style.line_style : kCycle[i % 4];
        // All three on the device: the renderer may pack the thin line from their buffers. The host
        // values are read all the same, for the strokes of wider lines.
        std::optional<Line3DeviceSource> source;
        if (all_on_device({&s.x, &s.y, &s.z})) {
            auto device = line3_device_source(std::get<GpuTensorHandle>(s.x), std::get<GpuTensorHandle>(s.y),
                                              std::get<GpuTensorHandle>(s.z));
            // A failed device path does not fail the call: it is logged at debug level and the
            // series goes on with its host data alone.
            if (device) source = std::move(*device);
            else log_device_fallback(kPlot3, device.error(), qv::log::Level::debug);
        }
        // Called on the spot, so that QV_TRY returns from the lambda and each failure passes
        // through the one error mapping below.
        auto line = [&]() -> qv::Result<marvex_plot::plots::Line3Plot, RuntimeError> {
            Tensor x = QV_TRY(host_input(s.x, kPlot3));
            Tensor y = QV_TRY(host_input(s.y, kPlot3));
            Tensor z = QV_TRY(host_input(s.z, kPlot3));
            XyzVectors v = QV_TRY(parse_xyz_inputs(std::move(x), std::move(y), std::move(z), kPlot3));
            return build_line3_plot(std::move(v), s.style.label.value_or("Series " + std::to_string(i + 1)), s.style,
                                    line_style);
        }();
        if (!line) return qv::fail(plot3_map_error(std::move(line).error()));
        if (source) {
            line->gpu_inputs = std::move(source->inputs);
            line->gpu_bounds = source->bounds;
        }
        placement.elements.emplace_back(std::move(*line));
    }
    // Resolved only now, after the last step that can reject a series.
    if (auto selected = resolve_axes_target(split->target, kPlot3); !selected)
        return qv::fail(plot3_map_error(std::move(selected).error()));
    auto handle = finish_plot(place_plot(std::move(placement)));
    if (!handle) return qv::fail(plot3_map_internal_error(std::move(handle).error()));
    return *handle;
}

}  // namespace marvex_runtime::builtins::plotting
