// stairs and stem: the argument grammar of one series and its record.
#include <algorithm>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/common.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/properties.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/chart_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/line_device.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/line_inputs.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/line_plot.hpp"

namespace marvex_runtime::builtins::plotting {

namespace {

constexpr std::string_view kStairs = "stairs";
constexpr std::string_view kStem = "stem";

// Adds the invalid-argument row and identifier to an error that has no identifier yet. One that
// already has an identifier passes unchanged, so a specific error from deeper down keeps its own,
// and stairs_body can map errors that build_stairs has already mapped.
RuntimeError stairs_map_error(RuntimeError e) {
    if (e.identifier) return e;
    return line_error_from_row(std::move(e), kStairs, "stairs: invalid argument", "Marvex:stairs:InvalidArgument");
}
// The invalid-argument row with a bare detail: "stairs: invalid argument: <detail>", the name once.
RuntimeError stairs_argument_error(std::string_view detail) {
    return stairs_map_error(marvex_builtins::build_runtime_error(std::string(detail), kStairs));
}
// The counterpart for failures after the arguments were accepted: stairs_body uses it for placing
// the plot, so users can tell a bad call from a failed operation.
RuntimeError stairs_map_internal_error(RuntimeError e) {
    if (e.identifier) return e;
    return line_error_from_row(std::move(e), kStairs, "stairs: internal operation failed", "Marvex:stairs:Internal");
}
// Same rule as for stairs: an existing identifier wins over the general stem row.
RuntimeError stem_map_error(RuntimeError e) {
    if (e.identifier) return e;
    return line_error_from_row(std::move(e), kStem, "stem: invalid argument", "Marvex:stem:InvalidArgument");
}
RuntimeError stem_map_internal_error(RuntimeError e) {
    if (e.identifier) return e;
    return line_error_from_row(std::move(e), kStem, "stem: internal operation failed", "Marvex:stem:Internal");
}

// Axes defaults shared by both builtins, which differ in the title only.
AxesDefaults titled(std::string title) {
    return AxesDefaults{.title = std::move(title), .x_label = "X", .y_label = "Y", .grid = true};
}

// Turns the arguments left after the axes handle into one stairs record. A single value is Y, with
// X made from its indices. With two or more, the first two are X and Y and the rest is style. The
// style is parsed before the data road is chosen, so a bad option fails the same way for device
// and host data.
qv::Result<marvex_plot::plots::StairsPlot, RuntimeError> build_stairs(std::vector<Value> d) {
    if (d.empty()) return qv::fail(stairs_argument_error("expected Y data or X/Y data after optional axes handle"));
    PlotInput x, y;
    std::span<const Value> style_args;
    if (d.size() == 1) {
        x = QV_TRY(index_x_for(d[0], kStairs));
        y = QV_TRY(value_to_plot_vector(d[0], kStairs));
    } else {
        x = QV_TRY(value_to_plot_vector(d[0], kStairs));
        y = QV_TRY(value_to_plot_vector(d[1], kStairs));
        // A view into d, not a copy, so d must keep its elements in place until the style has been
        // parsed.
        style_args = std::span<const Value>(d).subspan(2);
    }
    const StyleParseContext ctx{.builtin = kStairs, .refuse_leading_data = true, .refuse_interleaved_data = true};
    const ParsedLineStyle style = QV_TRY(parse_line_style_options(style_args, ctx));
    marvex_plot::plots::StairsPlot record;
    // Widths below 0.5 are raised to it, so 0.2 is drawn as 0.5.
    record.with_line(style.color, std::max(style.line_width, 0.5f));  // stairs are drawn solid
    record.label = style.label.value_or("Data");
    record.with_style(marker_style_from_spec(style.marker, style.color));
    // Both inputs must be device handles, or the std::get calls below would throw. One host input
    // is enough to send the pair down the host road.
    if (all_on_device({&x, &y})) {
        auto device = stairs_on_device(record, std::get<GpuTensorHandle>(x), std::get<GpuTensorHandle>(y));
        if (device) return record;
        // A device failure is logged and not returned. The same styled record goes on and gets
        // host data instead.
        log_device_fallback(kStairs, device.error());
    }
    auto [xs, ys] = QV_TRY(host_xy_data(x, y, kStairs));
    // One point spans no step, so the host road refuses fewer than two.
    if (xs.size() < 2) return qv::fail(plot_message_error(kStairs, "inputs must contain at least two elements"));
    record.x_data = std::move(xs);
    record.y_data = std::move(ys);
    return record;
}

// What stem_options separates out: the settings that belong to stem itself, and the remaining
// arguments for the general line-style parser.
struct StemOptions {
    std::vector<Value> style_args;
    double base_value = 0.0;
    bool baseline = true;
    bool filled = false;
};

// Walks the list once and takes out stem's own words, leaving the others in their order.
// {"BaseValue", 2, "r", "Filled"} gives base value 2, filled set and style_args {"r"}. Words match
// in any letter case and with spaces around them, and a repeated option overrides the earlier one.
qv::Result<StemOptions, RuntimeError> stem_options(std::span<const Value> list) {
    StemOptions out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto text = char_or_string_to_string(list[i]);
        // A non-text argument becomes an empty word, matches no option and so moves on to
        // style_args.
        const std::string word =
            text ? marvex_builtins::ascii_lower(marvex_builtins::trim_unicode_space(*text)) : std::string();
        // A BaseValue or BaseLine in last place has no value to read. It goes to style_args, and
        // the line-style parser decides about it.
        const bool has_value = i + 1 < list.size();
        if (word == "filled") {
            out.filled = true;
        } else if (word == "basevalue" && has_value) {
            const auto base = value_as_f64(list[i + 1]);
            if (!base) return qv::fail(plot_message_error(kStem, "BaseValue must be numeric"));
            out.base_value = *base;
            // Skips the value just read, which would otherwise be taken as an argument of its own.
            ++i;
        } else if (word == "baseline" && has_value) {
            const auto flag = value_to_flag(list[i + 1]);
            if (!flag) return qv::fail(plot_message_error(kStem, "BaseLine must be logical"));
            out.baseline = *flag;
            ++i;
        } else {
            out.style_args.push_back(list[i]);
        }
    }
    return out;
}

bool is_text(const Value& v) {
    return v.kind() == Value::Kind::String || v.kind() == Value::Kind::CharArray;
}

// Builds one stem record. As for stairs, the device road is tried first and the host road follows
// on failure, but stem also accepts style text straight after Y and gives the record a marker even
// when none is asked for.
qv::Result<marvex_plot::plots::StemPlot, RuntimeError> build_stem(std::vector<Value> d) {
    PlotInput x, y;
    std::span<const Value> rest;
    // Text in second place means that only Y was given: (y, "filled") has one data argument, while
    // (x, y, "filled") has two.
    if (d.size() == 1 || is_text(d[1])) {
        auto t = Tensor::try_from_value(d[0]);
        if (!t) return qv::fail(plot_message_error(kStem, t.error()));
        // An empty Y is let through here, so that the length check at the end reports it with
        // stem's own message.
        x = QV_TRY(index_x_for(d[0], kStem, /*allow_empty=*/true));
        // Y is a host tensor in this form, so the call takes the host road below.
        y = PlotInput(std::move(*t));
        rest = std::span<const Value>(d).subspan(1);
    } else {
        x = QV_TRY(value_to_plot_vector(d[0], kStem));
        y = QV_TRY(value_to_plot_vector(d[1], kStem));
        rest = std::span<const Value>(d).subspan(2);
    }
    // Must run before the line-style parser, which then sees the list without the words stem has
    // taken.
    const StemOptions options = QV_TRY(stem_options(rest));
    const ParsedLineStyle style = QV_TRY(parse_line_style_options(options.style_args, StyleParseContext{.builtin = kStem}));
    marvex_plot::plots::StemPlot record;
    record.color = style.color;
    record.baseline_color = style.color;
    record.line_width = std::max(style.line_width, 0.5f);
    record.line_style = style.line_style;
    record.baseline = options.base_value;
    record.baseline_visible = options.baseline;
    record.label = style.label.value_or("Data");
    auto marker = marker_style_from_spec(style.marker, style.color);
    // Without a marker in the style, stems get a blue one of size 6, whatever the line colour is.
    if (!marker) {
        const Rgba blue{0.0f, 0.447f, 0.741f, 1.0f};
        marker = marvex_plot::plots::MarkerStyle{.edge_color = blue, .face_color = blue, .size = 6.0f};
    }
    // Comes after the default marker is made, so "filled" works on that one too and the pointer
    // access is valid.
    if (options.filled) marker->filled = true;
    record.with_style(marker);
    if (all_on_device({&x, &y})) {
        auto device = stem_on_device(record, std::get<GpuTensorHandle>(x), std::get<GpuTensorHandle>(y));
        if (device) return record;
        log_device_fallback(kStem, device.error());
    }
    auto [xs, ys] = QV_TRY(host_xy_data(x, y, kStem));
    if (xs.empty()) return qv::fail(plot_message_error(kStem, "X and Y must be same non-zero length"));
    record.x_data = std::move(xs);
    record.y_data = std::move(ys);
    return record;
}

}  // namespace

// Works in a fixed order: split off the axes handle, build the record, resolve the target, place
// the plot. The record comes before the target, so bad data or options fail before any axes are
// resolved. Errors up to that point use the invalid-argument row, and those from placing use the
// internal one. The result is the handle that finish_plot returns.
qv::Result<double, RuntimeError> stairs_body(BuiltinArgs args) {
    auto split = split_axes_handle_argument(std::move(args), kStairs);
    if (!split) return qv::fail(stairs_map_error(std::move(split).error()));
    auto record = build_stairs(std::move(split->rest));
    if (!record) return qv::fail(stairs_map_error(std::move(record).error()));
    if (auto selected = resolve_axes_target(split->target, kStairs); !selected)
        return qv::fail(stairs_map_error(std::move(selected).error()));
    PlotPlacement placement{.builtin = kStairs, .kind = PlotObjectKind::Stairs, .defaults = titled("Stairs")};
    placement.elements.emplace_back(std::move(*record));
    auto handle = finish_plot(place_plot(std::move(placement)));
    if (!handle) return qv::fail(stairs_map_internal_error(std::move(handle).error()));
    return *handle;
}

// Same sequence as stairs_body, with one check in front: a call without arguments is refused
// before anything is split.
qv::Result<double, RuntimeError> stem_body(BuiltinArgs args) {
    if (args.empty()) return qv::fail(stem_map_error(plot_message_error(kStem, "expected at least Y data")));
    auto split = split_axes_handle_argument(std::move(args), kStem);
    if (!split) return qv::fail(stem_map_error(std::move(split).error()));
    auto record = build_stem(std::move(split->rest));
    if (!record) return qv::fail(stem_map_error(std::move(record).error()));
    if (auto selected = resolve_axes_target(split->target, kStem); !selected)
        return qv::fail(stem_map_error(std::move(selected).error()));
    PlotPlacement placement{.builtin = kStem, .kind = PlotObjectKind::Stem, .defaults = titled("Stem")};
    // The record is moved into the placement and must not be read after this.
    placement.elements.emplace_back(std::move(*record));
    auto handle = finish_plot(place_plot(std::move(placement)));
    if (!handle) return qv::fail(stem_map_internal_error(std::move(handle).error()));
    return *handle;
}

}  // namespace marvex_runtime::builtins::plotting
