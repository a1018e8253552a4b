// bar: vector or matrix columns as grouped or stacked bar series over categories 1..n.
#include <charconv>
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/style.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/chart_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/charts.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/device_paths.hpp"

namespace marvex_runtime::builtins::plotting {

namespace ops_common::bar_chart {
namespace {

using marvex_plot::plots::BarChart;

constexpr std::string_view kBar = "bar";

RuntimeError invalid(std::string_view detail) {
    return chart_row_error(kBar, "bar: invalid argument", "Marvex:bar:InvalidArgument", detail);
}
RuntimeError internal(std::string_view detail) {
    return chart_row_error(kBar, "bar: internal operation failed", "Marvex:bar:Internal", detail);
}

// An integral finite x as a (saturating) integer, anything else as its shortest round-trip text.
std::string category_label(double x) {
    if (std::isfinite(x) && x == std::trunc(x)) {
        constexpr double kLimit = 9223372036854775808.0;  // 2^63
        if (x >= kLimit) return std::to_string(std::numeric_limits<std::int64_t>::max());
        if (x < -kLimit) return std::to_string(std::numeric_limits<std::int64_t>::min());
        return std::to_string(static_cast<std::int64_t>(x));
    }
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, r.ptr);
}

// How Y splits into series: `count` series of `rows` values each, series s being elements s * rows to
// s * rows + rows - 1. One series of all elements for a vector (a row as a column), else one per column.
struct BarLayout {
    std::uint64_t rows = 0;
    std::uint64_t count = 1;
};

qv::Result<BarLayout, RuntimeError> bar_layout(std::span<const std::uint64_t> shape, std::uint64_t elements) {
    const std::size_t d = shape.size();
    if (d == 0) return qv::fail(invalid("input cannot be empty"));
    if (d == 1 || shape[1] <= 1 || (d == 2 && shape[0] == 1)) {
        if (elements == 0) return qv::fail(invalid("input cannot be empty"));
        return BarLayout{elements, 1};
    }
    if (d != 2) return qv::fail(invalid("matrix inputs must be 2-D"));
    if (shape[0] == 0 || shape[1] == 0) return qv::fail(invalid("input cannot be empty"));
    if (elements != shape[0] * shape[1]) return qv::fail(invalid("matrix inputs must be dense numeric arrays"));
    return BarLayout{shape[0], shape[1]};
}

// The series of Y by its layout.
qv::Result<std::vector<std::vector<double>>, RuntimeError> bar_series(const Tensor& y) {
    const BarLayout layout = QV_TRY(bar_layout(y.shape, y.data.size()));
    std::vector<std::vector<double>> out(layout.count);
    const double* p = y.data.data();
    for (std::uint64_t j = 0; j < layout.count; ++j) out[j].assign(p + j * layout.rows, p + (j + 1) * layout.rows);
    return out;
}

// Running sums per category, one for the non-negative and one for the negative finite values.
void stack_series(std::vector<BarChart>& charts) {
    const std::size_t n = charts.front().values->size();
    std::vector<double> positive(n, 0.0), negative(n, 0.0);
    for (BarChart& chart : charts) {
        std::vector<double> offsets(n, 0.0);
        const auto& v = *chart.values;
        for (std::size_t i = 0; i < n; ++i) {
            if (!std::isfinite(v[i])) continue;
            double& sum = v[i] >= 0 ? positive[i] : negative[i];
            offsets[i] = sum;
            sum += v[i];
        }
        chart.stack_offsets = std::move(offsets);
        chart.dirty = true;
    }
}

qv::Result<Tensor, RuntimeError> bar_tensor(const Value& v) {
    auto t = Tensor::try_from_value(v);
    if (!t) return qv::fail(invalid(t.error()));
    return std::move(*t);
}

// Y on the host, a device Y downloaded.
qv::Result<Tensor, RuntimeError> host_y(const Value& y) {
    const auto* g = y.get_if<GpuTensorHandle>();
    if (!g) return bar_tensor(y);
    auto t = plot_input_tensor(*g, kBar);
    if (!t) return qv::fail(marvex_builtins::error_with_builtin_defaults(std::move(t).error(), kBar));
    return std::move(*t);
}

// The charts of host values, grouped or stacked.
qv::Result<std::vector<BarChart>, RuntimeError> host_charts(const Tensor& y, const std::optional<Tensor>& x,
                                                            const BarStyle& style) {
    const std::vector<std::vector<double>> series = QV_TRY(bar_series(y));
    const std::size_t n = series.front().size();
    std::vector<std::string> labels;
    if (x) {
        for (double v : x->data) labels.push_back(category_label(v));
    } else {
        for (std::size_t i = 1; i <= n; ++i) labels.push_back(std::to_string(i));
    }
    std::vector<BarChart> charts;
    for (const auto& values : series) {
        auto chart = BarChart::create(labels, values);
        if (!chart) return qv::fail(internal(chart.error()));
        charts.push_back(std::move(*chart));
    }
    if (charts.size() > 1) {
        if (style.stacked) {
            stack_series(charts);
        } else {
            for (std::size_t s = 0; s < charts.size(); ++s) {
                charts[s].group_index = s;
                charts[s].group_count = charts.size();
            }
        }
    }
    return charts;
}

// The charts of a lone Y: a device Y tries the device first, unless FaceColor flat colours its bars
// on the host.
qv::Result<std::vector<BarChart>, RuntimeError> bar_charts(const Value& y, const BarStyle& style) {
    if (const auto* g = y.get_if<GpuTensorHandle>(); g && !style.face_color_flat) {
        auto device = [&]() -> qv::Result<std::vector<BarChart>, RuntimeError> {
            const BarLayout layout = QV_TRY(bar_layout(g->shape, marvex_builtins::element_count(g->shape)));
            Rgba face = style.face_color;
            face[3] *= style.face_alpha;
            // The width the host charts get from the style.
            return bar_device_charts(
                {*g, layout.rows, layout.count, face, std::clamp(style.bar_width, 0.1f, 1.0f), style.stacked});
        }();
        if (device) return device;
        log_device_fallback(kBar, device.error());
    }
    const Tensor host = QV_TRY(host_y(y));
    return host_charts(host, std::nullopt, style);
}

}  // namespace
}  // namespace ops_common::bar_chart

qv::Result<double, RuntimeError> bar_body(BuiltinArgs args) {
    using namespace ops_common::bar_chart;
    if (args.empty()) return qv::fail(invalid("expected at least one input"));
    const bool y_first = args.size() == 1 || is_text_arg(args[1]);
    const std::size_t style_at = y_first ? 1 : 2;
    const std::span<const Value> style_args = std::span<const Value>(args).subspan(std::min(style_at, args.size()));
    const BarStyle style = QV_TRY(parse_bar_style_args(kBar, style_args, Rgba{0.2f, 0.6f, 0.9f, 0.95f}, 0.75f));
    std::vector<BarChart> charts;
    if (y_first) {
        charts = QV_TRY(bar_charts(args[0], style));
    } else {
        const Tensor y = QV_TRY(bar_tensor(args[1]));  // a device Y beside X is refused here
        const Tensor x = QV_TRY(bar_tensor(args[0]));
        charts = QV_TRY(host_charts(y, x, style));
    }
    PlotPlacement placement{.builtin = kBar,
                            .kind = PlotObjectKind::Bar,
                            .defaults = AxesDefaults{.title = "Bar Chart", .x_label = "Category", .y_label = "Value"}};
    for (std::size_t s = 0; s < charts.size(); ++s) {
        apply_bar_style(charts[s], style, "Series " + std::to_string(s + 1));
        placement.elements.emplace_back(std::move(charts[s]));
    }
    return finish_plot(place_plot(std::move(placement)));
}

}  // namespace marvex_runtime::builtins::plotting
