// area: filled areas under a vector, or one stacked area per column of a matrix.
#include <algorithm>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/common.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/style.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/chart_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/charts.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/device_paths.hpp"

namespace marvex_runtime::builtins::plotting {

namespace ops_common::area_plot {
namespace {

constexpr std::string_view kArea = "area";

RuntimeError area_error(std::string_view detail) {
    return chart_row_error(kArea, "area: invalid argument", "Marvex:area:InvalidArgument", detail);
}

// A value that is not text gives an empty string, which equals no option name, so callers can
// compare the result without testing the type first.
std::string word_of(const Value& v) {
    auto text = char_or_string_to_string(v);
    return text ? marvex_builtins::ascii_lower(marvex_builtins::trim_unicode_space(*text)) : std::string();
}

// How Y splits into series: `rows` points each, series s being column s; one series of all elements
// for a vector.
struct AreaLayout {
    std::uint64_t rows = 1;
    std::uint64_t count = 1;
};

// A 1x5 or 5x1 shape gives 5 rows and one series; 4x3 gives 4 rows and three series. Both counts
// are raised to at least 1, so a 0x0 shape gives one row and one series.
AreaLayout area_layout(std::span<const std::uint64_t> shape, std::uint64_t elements) {
    if (shape.size() < 2 || shape[0] == 1 || shape[1] == 1) return {std::max<std::uint64_t>(elements, 1), 1};
    return {std::max<std::uint64_t>(shape[0], 1), std::max<std::uint64_t>(shape[1], 1)};
}

struct AreaArgs {
    PlotInput x, y;
    std::vector<Value> style;
    double base = 0.0;
};

// Separates area(Y, ...) from area(X, Y, ...) and takes BaseValue out of the options, as it
// belongs to the areas and not to the line style. What remains goes to the style parser in its
// original order.
qv::Result<AreaArgs, RuntimeError> area_args(BuiltinArgs args) {
    if (args.empty()) return qv::fail(area_error("expected Y or X,Y inputs"));
    AreaArgs out;
    std::size_t style_at = 2;
    // Text in second place cannot be Y, so it marks the form without X and the options start at
    // index 1 instead of 2.
    if (args.size() == 1 || is_text_arg(args[1])) {
        auto y = Tensor::try_from_value(args[0]);
        if (!y) return qv::fail(area_error(y.error()));
        const std::uint64_t n = area_layout(y->shape, y->data.size()).rows;
        std::vector<double> xs(n);
        // X counts from 1 and is shared by all series: a 4x3 Y gets 1, 2, 3, 4.
        for (std::uint64_t i = 0; i < n; ++i) xs[i] = static_cast<double>(i + 1);
        out.x = marvex_builtins::make_tensor(std::move(xs), {n, 1}).value();
        // Y is a host tensor in this form, so area_series does not try the device for it.
        out.y = std::move(*y);
        style_at = 1;
    } else {
        out.x = QV_TRY(value_to_plot_vector(args[0], kArea));
        out.y = QV_TRY(value_to_plot_vector(args[1], kArea));
    }
    for (std::size_t i = style_at; i < args.size(); ++i) {
        // BaseValue may stand anywhere among the options, and the last one wins. As the final
        // argument it has no value, so it stays in the style list.
        if (i + 1 < args.size() && word_of(args[i]) == "basevalue") {
            const auto base = value_as_f64(args[i + 1]);
            if (!base) return qv::fail(area_error("BaseValue must be numeric"));
            out.base = *base;
            // Steps over the value, which would otherwise land in the style list as an option
            // name.
            ++i;
        } else {
            out.style.push_back(std::move(args[i]));
        }
    }
    return out;
}

// A colour letter in a leading line specification, or a Color option among the name positions. A
// leading option name is no line specification: DisplayName holds letters but names no colour.
bool explicit_color(std::span<const Value> style) {
    // By the first test 'r--' counts as a colour and '--' does not. The letters are matched in
    // lower case only.
    if (style.empty()) return false;
    if (auto text = char_or_string_to_string(style[0]))
        if (!is_style_option_name(*text) && text->find_first_of("bcgkmrwy") != std::string::npos) return true;
    if (style.size() < 2) return false;
    for (std::size_t i = 0; i + 1 < style.size(); i += 2)
        if (word_of(style[i]) == "color") return true;
    return false;
}

constexpr Rgba kAreaColors[] = {
    {0.0f, 0.447f, 0.741f, 0.4f},  {0.85f, 0.325f, 0.098f, 0.4f}, {0.929f, 0.694f, 0.125f, 0.4f},
    {0.494f, 0.184f, 0.556f, 0.4f}, {0.466f, 0.674f, 0.188f, 0.4f}, {0.301f, 0.745f, 0.933f, 0.4f},
    {0.635f, 0.078f, 0.184f, 0.4f},
};

// An explicit colour applies to all series. Otherwise the palette repeats, so series 7 has the
// colour of series 0; the 7 must equal the length of kAreaColors, or the index could pass its end.
// The palette's alpha of 0.4 lets areas behind show through.
Rgba series_color(std::uint64_t s, const ParsedLineStyle& style, bool explicit_colour) {
    return explicit_colour ? style.color : kAreaColors[s % 7];
}

// A given label is used for each series; without one, s = 0 becomes "Series 1".
std::string series_label(std::uint64_t s, const ParsedLineStyle& style) {
    return style.label.value_or("Series " + std::to_string(s + 1));
}

// The stacked series: series s is the running sum of columns 0..s over the points. A device Y tries
// the device first; its failure is logged and the host path decides.
qv::Result<std::vector<marvex_plot::plots::AreaPlot>, RuntimeError> area_series(AreaArgs a,
                                                                               const ParsedLineStyle& style,
                                                                               bool explicit_colour) {
    // Colours and labels come from the same helpers as in the host loop, so a series looks alike
    // on either path. The inputs must stay usable after the request, because the host path reads
    // them again when the device fails.
    if (const auto* gy = std::get_if<GpuTensorHandle>(&a.y)) {
        const AreaLayout layout = area_layout(gy->shape, marvex_builtins::element_count(gy->shape));
        AreaDeviceRequest request{a.x, *gy, layout.rows, layout.count, a.base, {}, {}};
        for (std::uint64_t s = 0; s < layout.count; ++s) {
            request.colors.push_back(series_color(s, style, explicit_colour));
            request.labels.push_back(series_label(s, style));
        }
        auto device = area_device_series(request);
        if (device) return device;
        log_device_fallback(kArea, device.error());
    }
    const Tensor xt = QV_TRY(host_input(a.x, kArea));
    const Tensor y = QV_TRY(host_input(a.y, kArea));
    std::vector<double> x = QV_TRY(validate_area_x(xt));
    const AreaLayout layout = area_layout(y.shape, y.data.size());
    const std::uint64_t n = layout.rows;
    // The point loop pairs x[i] with sum[i], so both need n entries. A 4x3 Y needs 4 x values, not
    // 12.
    if (x.size() != n) return qv::fail(area_error("X length must match the number of rows in Y"));
    std::vector<marvex_plot::plots::AreaPlot> out;
    std::vector<double> sum(n, 0.0);
    for (std::uint64_t s = 0; s < layout.count; ++s) {
        marvex_plot::plots::AreaPlot series;
        // Must be copied before the column is added, or the lower and upper edges would coincide.
        // Columns 1, 2 and 3, 4 give series 0 the upper edge 1, 2 and series 1 the lower edge 1, 2
        // with the upper edge 4, 6. Series 0 gets no lower edge, only the baseline.
        if (s > 0) series.lower_data = sum;
        for (std::uint64_t i = 0; i < n; ++i) {
            // Y is stored by column, so with 4 rows point 2 of series 1 is element 6. An element
            // beyond the data adds 0, which covers the single point that the layout gives an empty
            // Y. A NaN stays in the sum and so reaches each later series at that point.
            const std::uint64_t k = s * n + i;
            sum[i] += k < y.data.size() ? y.data[k] : 0.0;
        }
        series.x_data = x;
        series.y_data = sum;
        series.baseline = a.base;
        series.color = series_color(s, style, explicit_colour);
        series.label = series_label(s, style);
        out.push_back(std::move(series));
    }
    return out;
}

}  // namespace
}  // namespace ops_common::area_plot

// Arguments are parsed and the series built before the axes are resolved, so a call with bad data
// fails before it gets to the target axes.
qv::Result<double, RuntimeError> area_body(BuiltinArgs args) {
    using namespace ops_common::area_plot;
    auto split = split_axes_handle_argument(std::move(args), kArea);
    if (!split) return qv::fail(area_error("expected data after axes handle"));
    AreaArgs parsed = QV_TRY(area_args(std::move(split->rest)));
    const ParsedLineStyle style = QV_TRY(parse_line_style_options(parsed.style, StyleParseContext{.builtin = kArea}));
    // Has to be read before parsed is moved into area_series on the next step.
    const bool colour = explicit_color(parsed.style);
    auto series = QV_TRY(area_series(std::move(parsed), style, colour));
    QV_TRY(resolve_axes_target(split->target, kArea));
    PlotPlacement placement{.builtin = kArea,
                            .kind = PlotObjectKind::Area,
                            .defaults = AxesDefaults{.title = "Area", .x_label = "X", .y_label = "Y"}};
    // Each series becomes its own element, lowest first, and one place_plot call receives them
    // together.
    for (auto& s : series) placement.elements.emplace_back(std::move(s));
    return finish_plot(place_plot(std::move(placement)));
}

}  // namespace marvex_runtime::builtins::plotting
