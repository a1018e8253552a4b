// hist: counts of the samples in centre-based bins, as values or drawn as a bar chart.
#include <algorithm>
#include <cmath>

#include "marvex/marvex-runtime/builtins/common/deal.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/style.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/chart_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/charts.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/hist_bins.hpp"

namespace marvex_runtime::builtins::plotting {

namespace ops_common::hist_chart {
namespace {

using namespace plotting::hist;
using marvex_plot::plots::BarChart;

constexpr std::string_view kHist = "hist";
constexpr double kEpsilon = 2.220446049250313e-16;
constexpr double kTinyWidth = 2.2250738585072014e-308;

struct HistResult {
    BarChart chart;
    std::vector<double> counts;
    std::vector<double> centers;
    HistNormalization normalization = HistNormalization::Count;
};

// The bin of a sample above the first edge: the first bin whose upper edge lies above it, the last
// bin when none does. `guess` starts the search (uniform layouts compute it from the width); the
// answer is the same from any start.
std::size_t find_bin(const double* edges, std::size_t n, double v, std::size_t guess) {
    std::size_t k = guess;
    while (k > 0 && edges[k] > v) --k;
    while (k + 1 < n && !(edges[k + 1] > v)) ++k;
    return k;
}

std::size_t binary_search_bin(const double* edges, std::size_t n, double v) {
    const double* upper = edges + 1;
    std::size_t lo = 0, len = n;  // first upper edge > v among upper[0..n)
    while (len > 0) {
        const std::size_t half = len / 2;
        const bool right = !(upper[lo + half] > v);
        lo = right ? lo + half + 1 : lo;
        len = right ? len - half - 1 : half;
    }
    return std::min(lo, n - 1);
}

// Adds each non-NaN sample's weight to its bin: the first bin at or below the first edge, the last
// at or beyond the last edge. Returns the total weight.
double count_samples(std::span<const double> x, const double* weights, const HistBinLayout& layout,
                     std::vector<double>& counts) {
    const std::size_t n = counts.size();
    const double* e = layout.edges.data();
    const double first = e[0];
    const double inv = layout.uniform ? 1.0 / layout.uniform_width : 0.0;
    const bool guided = layout.uniform && std::isfinite(inv) && inv > 0;
    auto bin_of = [&](double v) -> std::size_t {
        if (!(v > first)) return 0;
        if (!guided) return binary_search_bin(e, n, v);
        const double g = (v - first) * inv;
        return find_bin(e, n, v, g < static_cast<double>(n) ? static_cast<std::size_t>(g) : n - 1);
    };
    if (weights) {
        double total = 0;
        for (std::size_t j = 0; j < x.size(); ++j) {
            if (std::isnan(x[j])) continue;
            counts[bin_of(x[j])] += weights[j];
            total += weights[j];
        }
        return total;
    }
    // Unit weights: whole counts, summed once at the end.
    std::vector<std::uint64_t> whole(n, 0);
    for (const double v : x)
        if (!std::isnan(v)) ++whole[bin_of(v)];
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        counts[i] = static_cast<double>(whole[i]);
        total += whole[i];
    }
    return static_cast<double>(total);
}

void normalize(std::vector<double>& counts, const HistBinLayout& layout, HistNormalization mode, double total) {
    if (mode == HistNormalization::Count) return;
    const double t = total > kEpsilon ? total : kEpsilon;
    for (std::size_t i = 0; i < counts.size(); ++i)
        counts[i] /= mode == HistNormalization::Pdf ? t * std::max(layout.widths[i], kTinyWidth) : t;
}

qv::Result<HistResult, RuntimeError> evaluate_hist(const Value& x_value, std::span<const Value> rest) {
    const auto* gx = x_value.get_if<GpuTensorHandle>();
    std::optional<Tensor> host;
    if (!gx) {
        auto t = Tensor::try_from_value(x_value);
        if (!t) return qv::fail(hist_invalid_argument("hist: " + t.error()));
        host = std::move(*t);
    }
    const std::uint64_t n = gx ? marvex_builtins::element_count(gx->shape) : host->data.size();
    HistOptions options = QV_TRY(scan_hist_options(rest, n));
    const BarStyle style = QV_TRY(parse_bar_style_args(kHist, options.style_args, Rgba{0.15f, 0.5f, 0.8f, 0.95f}, 0.95f));
    std::optional<Value> weights;
    if (options.weights) weights = QV_TRY(validate_hist_weights(*options.weights, n));
    if (gx) {
        if (!style.face_color_flat && is_gpu_bin_spec(options.bins)) {
            if (auto road = device_road(kHist); !road) log_device_fallback(kHist, road.error());
        }
        host = QV_TRY(plot_input_tensor(*gx, kHist));
    }
    std::optional<Tensor> w;
    if (weights) {
        if (const auto* gw = weights->get_if<GpuTensorHandle>()) w = QV_TRY(plot_input_tensor(*gw, "hist weights"));
        else w = std::move(*weights->get_if<Tensor>());
    }
    const std::span<const double> x(host->data.data(), host->data.size());
    HistBinLayout layout;
    std::vector<double> counts;
    if (x.empty()) {
        layout = QV_TRY(resolve_bin_layout(options, 0, std::nullopt, std::nullopt));
        counts.assign(layout.centers.size(), 0.0);
    } else {
        std::optional<std::pair<double, double>> range;
        for (double v : x) {
            if (std::isnan(v)) continue;
            if (!range) range = std::pair{v, v};
            range->first = std::min(range->first, v);
            range->second = std::max(range->second, v);
        }
        layout = QV_TRY(resolve_bin_layout(options, n, range, x[0]));
        counts.assign(layout.centers.size(), 0.0);
        const double total = count_samples(x, w ? w->data.data() : nullptr, layout, counts);
        normalize(counts, layout, options.normalization, total);
    }
    auto chart = BarChart::create(layout.labels, counts);
    if (!chart) return qv::fail(hist_invalid_argument("hist: " + chart.error()));
    chart->label = "Frequency";
    if (counts.size() != layout.centers.size()) return qv::fail(hist_internal_error("mismatch between counts and bin centers"));
    apply_bar_style(*chart, style, "Frequency");
    return HistResult{std::move(*chart), std::move(counts), std::move(layout.centers), options.normalization};
}

Value row(std::vector<double> v) {
    const std::uint64_t n = v.size();
    return Value(marvex_builtins::make_tensor(std::move(v), {1, n}).value());
}

// The chart on the current axes; no plot-object handle is registered.
qv::Status<RuntimeError> draw(BarChart chart, HistNormalization mode) {
    static constexpr std::string_view kLabels[] = {"Count", "Probability", "PDF"};
    PlotPlacement placement{.builtin = kHist,
                            .kind = PlotObjectKind::Bar,
                            .defaults = AxesDefaults{.title = "Histogram",
                                                     .x_label = "Bin",
                                                     .y_label = std::string(kLabels[static_cast<int>(mode)])},
                            .register_handle = false};
    placement.elements.emplace_back(std::move(chart));
    PlacedPlot placed = place_plot(std::move(placement));
    if (!placed.outcome && !swallowed_plot_error(placed.outcome.error())) return qv::fail(std::move(placed.outcome).error());
    return {};
}

}  // namespace
}  // namespace ops_common::hist_chart

qv::Result<Value, RuntimeError> hist_body(std::vector<Value> args, std::size_t outputs) {
    using namespace ops_common::hist_chart;
    if (args.empty()) return qv::fail(marvex_builtins::new_runtime_error("expected at least 1 args, got 0"));
    HistResult r = QV_TRY(evaluate_hist(args[0], std::span<const Value>(args).subspan(1)));
    if (outputs >= 2) {
        std::vector<Value> out{row(std::move(r.counts)), row(std::move(r.centers))};
        return common::make_output_list(2, std::move(out)).value();
    }
    if (outputs == 0) QV_TRY(draw(std::move(r.chart), r.normalization));
    return row(std::move(r.counts));
}

}  // namespace marvex_runtime::builtins::plotting
