// errorbar: the positional grammar, CapSize, and the error-bar record.
#include <cmath>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/common.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/chart_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/line_device.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/line_inputs.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/line_plot.hpp"

namespace marvex_runtime::builtins::plotting {

namespace {

// Turns an errorbar call into an error-bar record, places it on an axes and returns the plot
// handle as a number. errorbar_body strips an optional axes handle, split_errorbar_args gives each
// remaining value a role, and build_errorbar parses the style, converts the data and makes the
// record. The build tries the device first and falls back to host vectors; both routes finish
// through style_errorbar. Roles are pointers and spans into the split argument list, so that list
// must outlive the build.
constexpr std::string_view kErrorbar = "errorbar";

// An error that already carries an identifier passes through unchanged; one without is wrapped in
// the general invalid-argument row, so nested errors keep their more specific identifier.
RuntimeError errorbar_map_error(RuntimeError e) {
    if (e.identifier) return e;
    return line_error_from_row(std::move(e), kErrorbar, "errorbar: invalid argument", "Marvex:errorbar:InvalidArgument");
}

bool is_errorbar_text(const Value& v) {
    return v.kind() == Value::Kind::String || v.kind() == Value::Kind::CharArray;
}

// The data values by role; nullptr where absent. `x` null means the default X from Y.
struct ErrorBarArgs {
    const Value* x = nullptr;
    const Value* y = nullptr;
    const Value* y_neg = nullptr;
    const Value* y_pos = nullptr;
    // Set together or left null together; errorbar_inputs tests x_neg alone and then dereferences
    // both.
    const Value* x_neg = nullptr;
    const Value* x_pos = nullptr;
    std::span<const Value> style;
};

// Needs at least two values, which errorbar_body checks first. Text marks where data ends: (y, e,
// 'r') has text third, so there is no X; (x, y, e, 'r') has it fourth, so e serves both
// directions; (x, y, neg, pos) has separate lower and upper errors.
qv::Result<ErrorBarArgs, RuntimeError> split_errorbar_args(std::span<const Value> d) {
    ErrorBarArgs out;
    const std::size_t n = d.size();
    auto lone_y = [&](std::size_t style_from) {
        out.y = &d[0];
        out.y_neg = out.y_pos = &d[1];
        out.style = d.subspan(std::min(style_from, n));
    };
    if (n == 2) {
        lone_y(2);
    } else if (is_errorbar_text(d[2])) {
        lone_y(2);
    } else {
        out.x = &d[0];
        out.y = &d[1];
        // The size test must come first, since d[3] does not exist when n is 3.
        if (n == 3 || is_errorbar_text(d[3])) {
            out.y_neg = out.y_pos = &d[2];
            out.style = d.subspan(3);
        } else {
            out.y_neg = &d[2];
            out.y_pos = &d[3];
            // A numeric fifth value starts the X errors and must be followed by a numeric sixth.
            // Anything else in fifth place begins the style arguments.
            if (n >= 5 && is_numeric_value(d[4])) {
                if (n < 6 || !is_numeric_value(d[5]))
                    return qv::fail(plot_error_with_message(
                        kErrorbar, "errorbar: expected positive X error data after negative X error data"));
                out.x_neg = &d[4];
                out.x_pos = &d[5];
                out.style = d.subspan(6);
            } else {
                out.style = d.subspan(4);
            }
        }
    }
    return out;
}

struct CapSizeSplit {
    float cap_size = 6.0f;
    std::vector<Value> rest;
};

// Pulls CapSize pairs out of the style arguments and keeps the others in order. The name matches
// in any case and with surrounding space; a repeated CapSize overrides the earlier one. A final
// 'CapSize' with no value stays in rest for the style parser to deal with.
qv::Result<CapSizeSplit, RuntimeError> take_cap_size(std::span<const Value> style) {
    CapSizeSplit out;
    for (std::size_t i = 0; i < style.size(); ++i) {
        const auto text = char_or_string_to_string(style[i]);
        if (text && i + 1 < style.size() &&
            marvex_builtins::ascii_lower(marvex_builtins::trim_unicode_space(*text)) == "capsize") {
            const auto value = value_as_f64(style[i + 1]);
            if (!value) return qv::fail(plot_error_with_message(kErrorbar, "errorbar: CapSize must be numeric"));
            out.cap_size = static_cast<float>(*value);
            // Steps over the value, so it is not read again as a style argument.
            ++i;
        } else {
            out.rest.push_back(style[i]);
        }
    }
    return out;
}

// X (or the default 1..n of Y), Y, the X errors when given and the Y errors, converted in this order.
struct ErrorBarInputs {
    PlotInput x, y, y_neg, y_pos;
    std::optional<PlotInput> x_neg, x_pos;
};

// Counts elements whatever the shape of Y: a 2-by-2 Y gives X = 1, 2, 3, 4 as a 4-by-1 host
// tensor.
qv::Result<PlotInput, RuntimeError> default_x(const Value& y) {
    auto t = Tensor::try_from_value(y);
    if (!t) return qv::fail(plot_message_error(kErrorbar, t.error()));
    const std::uint64_t n = t->data.size();
    std::vector<double> xs(n);
    for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = static_cast<double>(i + 1);
    return PlotInput(marvex_builtins::make_tensor(std::move(xs), {n, 1}).value());
}

// QV_TRY returns at the first failure, so the conversion order also decides which bad argument is
// reported when several are wrong.
qv::Result<ErrorBarInputs, RuntimeError> errorbar_inputs(const ErrorBarArgs& a) {
    ErrorBarInputs in;
    in.x = a.x ? QV_TRY(value_to_plot_vector(*a.x, kErrorbar)) : QV_TRY(default_x(*a.y));
    in.y = QV_TRY(value_to_plot_vector(*a.y, kErrorbar));
    if (a.x_neg) {
        in.x_neg = QV_TRY(value_to_plot_vector(*a.x_neg, kErrorbar));
        in.x_pos = QV_TRY(value_to_plot_vector(*a.x_pos, kErrorbar));
    }
    in.y_neg = QV_TRY(value_to_plot_vector(*a.y_neg, kErrorbar));
    in.y_pos = QV_TRY(value_to_plot_vector(*a.y_pos, kErrorbar));
    return in;
}

qv::Result<std::vector<double>, RuntimeError> host_vector(const PlotInput& input) {
    Tensor t = QV_TRY(host_input(input, kErrorbar));
    return std::move(t.data).take();
}

RuntimeError pair_error() {
    return plot_message_error(kErrorbar, "X and Y inputs must have the same number of elements");
}

// The style both paths give the record: widths and cap size clamped, the marker when one was asked for.
void style_errorbar(marvex_plot::plots::ErrorBarPlot& record, const ParsedLineStyle& style, float cap_size) {
    record.color = style.color;
    // NaN needs its own test because std::max(NaN, 0.5f) returns its first argument, NaN. A width
    // of 0.2 becomes 0.5, and 2 stays 2.
    record.line_width = std::isnan(style.line_width) ? 0.5f : std::max(style.line_width, 0.5f);
    record.line_style = static_cast<std::uint32_t>(style.line_style);
    record.cap_size = std::isnan(cap_size) ? 0.0f : std::max(cap_size, 0.0f);
    record.label = style.label.value_or("Data");
    if (auto marker = marker_style_from_spec(style.marker, style.color)) record.with_style(marker);
    // Drops geometry and bounds cached before these changes. Any field that affects them has to be
    // set before this point or reset them again, which is why the host path writes its X errors
    // first.
    record.cached_vertices.reset();
    record.cached_bounds.reset();
}

// Every input on the device: the record keeps their buffers. A record made for one point lends the
// host path's default marker.
std::optional<marvex_plot::plots::ErrorBarPlot> errorbar_device(const ErrorBarInputs& in, const ParsedLineStyle& style,
                                                                float cap_size) {
    const bool horizontal = in.x_neg.has_value();
    // All or nothing: a single input off the device sends the whole plot down the host path. This
    // test also protects the std::get calls below, which throw if an input holds another
    // alternative.
    if (!all_on_device({&in.x, &in.y, &in.y_neg, &in.y_pos}) ||
        (horizontal && !all_on_device({&*in.x_neg, &*in.x_pos})))
        return std::nullopt;
    // The single zero point is a placeholder that gives create something to accept;
    // errorbar_on_device then receives the real handles. The result is dereferenced unchecked, so
    // this call must keep succeeding.
    auto record = *marvex_plot::plots::ErrorBarPlot::create({0.0}, {0.0}, {0.0}, {0.0});
    if (horizontal) record.orientation = marvex_plot::plots::ErrorBarOrientation::Both;
    style_errorbar(record, style, cap_size);
    ErrorBarDeviceInputs device{std::get<GpuTensorHandle>(in.x), std::get<GpuTensorHandle>(in.y),
                                std::get<GpuTensorHandle>(in.y_neg), std::get<GpuTensorHandle>(in.y_pos)};
    if (horizontal) {
        device.x_neg = std::get<GpuTensorHandle>(*in.x_neg);
        device.x_pos = std::get<GpuTensorHandle>(*in.x_pos);
    }
    // A device failure is logged rather than returned. The inputs are taken by const reference and
    // remain usable, so build_errorbar can carry on with host copies.
    if (auto done = errorbar_on_device(record, device); !done) {
        log_device_fallback(kErrorbar, done.error());
        return std::nullopt;
    }
    return record;
}

qv::Result<marvex_plot::plots::ErrorBarPlot, RuntimeError> build_errorbar(const ErrorBarArgs& a) {
    // CapSize comes out before the line style is parsed, so the shared parser does not meet a
    // complete CapSize pair.
    const CapSizeSplit caps = QV_TRY(take_cap_size(a.style));
    const ParsedLineStyle style = QV_TRY(parse_line_style_options(caps.rest, StyleParseContext{.builtin = kErrorbar}));
    const ErrorBarInputs in = QV_TRY(errorbar_inputs(a));
    if (auto device = errorbar_device(in, style, caps.cap_size)) return std::move(*device);
    std::vector<double> x = QV_TRY(host_vector(in.x));
    std::vector<double> y = QV_TRY(host_vector(in.y));
    std::vector<double> x_neg, x_pos;
    if (in.x_neg) {
        x_neg = QV_TRY(host_vector(*in.x_neg));
        x_pos = QV_TRY(host_vector(*in.x_pos));
    }
    std::vector<double> y_neg = QV_TRY(host_vector(in.y_neg));
    std::vector<double> y_pos = QV_TRY(host_vector(in.y_pos));
    // Without X errors both X vectors are empty and their sizes match, so the last test passes.
    if (x.size() != y.size() || y_neg.size() != y_pos.size() || x_neg.size() != x_pos.size())
        return qv::fail(pair_error());
    const bool with_x_errors = in.x_neg.has_value();
    // Must run before create, because x is moved into the record there and its size is no longer
    // meaningful afterwards.
    if (with_x_errors && (x_neg.size() != x.size() || x.empty()))
        return qv::fail(plot_error_with_message(kErrorbar, "errorbar: input vectors must have equal non-zero length"));
    auto record = marvex_plot::plots::ErrorBarPlot::create(std::move(x), std::move(y), std::move(y_neg), std::move(y_pos));
    if (!record) return qv::fail(plot_error_with_message(kErrorbar, record.error()));
    if (with_x_errors) {
        // create takes just the Y errors, so the X errors and the two-way orientation are added to
        // the finished record.
        record->x_neg_error = std::move(x_neg);
        record->x_pos_error = std::move(x_pos);
        record->orientation = marvex_plot::plots::ErrorBarOrientation::Both;
    }
    style_errorbar(*record, style, caps.cap_size);
    return std::move(*record);
}

}  // namespace

qv::Result<double, RuntimeError> errorbar_body(BuiltinArgs args) {
    const RuntimeError too_few = plot_error_with_message(kErrorbar, "errorbar: expected at least y and error inputs");
    // Checked once on the raw arguments and again after the axes handle is removed: errorbar(ax,
    // y) passes here with two values but leaves one.
    if (args.size() < 2) return qv::fail(errorbar_map_error(too_few));
    auto split = split_axes_handle_argument(std::move(args), kErrorbar);
    if (!split) return qv::fail(errorbar_map_error(std::move(split).error()));
    if (split->rest.size() < 2) return qv::fail(errorbar_map_error(too_few));
    auto roles = split_errorbar_args(split->rest);
    if (!roles) return qv::fail(errorbar_map_error(std::move(roles).error()));
    auto record = build_errorbar(*roles);
    if (!record) return qv::fail(errorbar_map_error(std::move(record).error()));
    // The target is resolved after the record is built, so a data or style error is reported ahead
    // of a bad axes target.
    if (auto selected = resolve_axes_target(split->target, kErrorbar); !selected)
        return qv::fail(errorbar_map_error(std::move(selected).error()));
    PlotPlacement placement{.builtin = kErrorbar, .kind = PlotObjectKind::ErrorBar};
    placement.defaults = AxesDefaults{.title = "Error Bars", .x_label = "X", .y_label = "Y", .grid = true};
    placement.elements.emplace_back(std::move(*record));
    auto handle = finish_plot(place_plot(std::move(placement)));
    if (!handle) return qv::fail(errorbar_map_error(std::move(handle).error()));
    return *handle;
}

}  // namespace marvex_runtime::builtins::plotting
