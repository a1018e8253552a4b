// hist: counts of the samples in centre-based bins, as values or drawn as a bar chart.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "marvex/marvex-runtime/builtins/common/deal.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/style.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/chart_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/charts.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/hist_bins.hpp"
#ifdef MARVEX_GPU_EXPORT
#include "marvex/marvex-plot/gpu/packers.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/device_context.hpp"
#endif

namespace marvex_runtime::builtins::plotting {

namespace ops_common::hist_chart {
namespace {

using namespace plotting::hist;
using marvex_plot::plots::BarChart;

constexpr std::string_view kHist = "hist";
// Lower bound for the total weight in normalize, so counts that are all zero divide to zeros
// instead of NaN.
constexpr double kEpsilon = 2.220446049250313e-16;
// Lower bound for a bin width in the Pdf divisor, which keeps a zero-width bin from dividing by
// zero.
constexpr double kTinyWidth = 2.2250738585072014e-308;

// One evaluation serves both uses of hist: hist_body draws `chart` when no output is requested and
// returns `counts`, with `centers` as the second output, otherwise. Entry i of `counts` belongs to
// entry i of `centers`, and the counts are already normalized.
struct HistResult {
    BarChart chart;
    std::vector<double> counts;
    std::vector<double> centers;
    // Only picks the y label in draw; nothing is scaled again from it.
    HistNormalization normalization = HistNormalization::Count;
};

// The bin of a sample above the first edge: the first bin whose upper edge lies above it, the last
// bin when none does. `guess` starts the search (uniform layouts compute it from the width); the
// answer is the same from any start.
std::size_t find_bin(const double* edges, std::size_t n, double v, std::size_t guess) {
    // The guess must be below n, as nothing here clamps it. A guess from a rounded product can be
    // off to either side, so one loop walks down and the other up. With edges 0, 1, 2, 3 and v =
    // 2, a guess of 1 moves up to 2, because the upper edge 2 is not above v: a sample on an inner
    // edge belongs to the bin that starts there.
    std::size_t k = guess;
    while (k > 0 && edges[k] > v) --k;
    while (k + 1 < n && !(edges[k + 1] > v)) ++k;
    return k;
}

// Gives the same bin as find_bin without needing a width, so it serves uneven edges. It needs n >=
// 1 and n + 1 ascending edges.
std::size_t binary_search_bin(const double* edges, std::size_t n, double v) {
    const double* upper = edges + 1;
    std::size_t lo = 0, len = n;  // first upper edge > v among upper[0..n)
    // The answer stays within lo..lo + len. With edges 0, 1, 2, 3 and v = 2.5, half is 1 and the
    // upper edge 2 is not above v, so lo becomes 2 and len 1; then 3 is above v, len drops to 0
    // and the bin is 2.
    while (len > 0) {
        const std::size_t half = len / 2;
        const bool right = !(upper[lo + half] > v);
        lo = right ? lo + half + 1 : lo;
        len = right ? len - half - 1 : half;
    }
    // A sample at or beyond the last edge leaves lo at n, which is one past the last bin.
    return std::min(lo, n - 1);
}

// Adds each non-NaN sample's weight to its bin: the first bin at or below the first edge, the last
// at or beyond the last edge. Returns the total weight.
double count_samples(std::span<const double> x, const double* weights, const HistBinLayout& layout,
                     std::vector<double>& counts) {
    // The number of bins comes from `counts`, so the caller must size it to the layout before the
    // call.
    const std::size_t n = counts.size();
    const double* e = layout.edges.data();
    const double first = e[0];
    const double inv = layout.uniform ? 1.0 / layout.uniform_width : 0.0;
    // A zero width gives an infinite inverse, and so does one too small to invert; such layouts
    // use the binary search instead of a computed guess.
    const bool guided = layout.uniform && std::isfinite(inv) && inv > 0;
    auto bin_of = [&](double v) -> std::size_t {
        // Also takes negative infinity. NaN would land here too, which is why both loops below
        // drop NaN samples before calling bin_of.
        if (!(v > first)) return 0;
        if (!guided) return binary_search_bin(e, n, v);
        // With first = 0, width 0.5 and v = 1.2, g is 2.4 and the search starts at bin 2. The
        // comparison with n must come before the cast, since converting an infinite or too large
        // double to an integer is undefined; such samples start at the last bin.
        const double g = (v - first) * inv;
        return find_bin(e, n, v, g < static_cast<double>(n) ? static_cast<std::size_t>(g) : n - 1);
    };
    if (weights) {
        double total = 0;
        for (std::size_t j = 0; j < x.size(); ++j) {
            // A skipped sample's weight is left out of the total as well, so normalized counts
            // refer to the binned samples only.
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

// For counts {2, 6} with total 8 and widths of 0.5, Probability gives {0.25, 0.75} and Pdf gives
// {0.5, 1.5}, whose bar areas add up to 1. Pdf divides by each bin's own width, so uneven bins are
// handled too.
void normalize(std::vector<double>& counts, const HistBinLayout& layout, HistNormalization mode, double total) {
    if (mode == HistNormalization::Count) return;
    const double t = total > kEpsilon ? total : kEpsilon;
    for (std::size_t i = 0; i < counts.size(); ++i)
        counts[i] /= mode == HistNormalization::Pdf ? t * std::max(layout.widths[i], kTinyWidth) : t;
}

// The chart and zero counts of no samples.
qv::Result<HistResult, RuntimeError> empty_hist_result(const HistOptions& options, const BarStyle& style) {
    // Without samples there is no data range to pass on, so the bins have to follow from the
    // options alone.
    HistBinLayout layout = QV_TRY(resolve_bin_layout(options, 0, std::nullopt, std::nullopt));
    std::vector<double> counts(layout.centers.size(), 0.0);
    auto chart = BarChart::create(layout.labels, counts);
    if (!chart) return qv::fail(hist_invalid_argument("hist: " + chart.error()));
    chart->label = "Frequency";
    apply_bar_style(*chart, style, "Frequency");
    return HistResult{std::move(*chart), std::move(counts), std::move(layout.centers), options.normalization};
}

#ifdef MARVEX_GPU_EXPORT
using marvex_plot::gpu::Buffer;
using marvex_plot::gpu::BufferUsage;
using marvex_plot::gpu::HistogramWeightMode;
using marvex_plot::gpu::HistogramWeights;

RuntimeError counts_failure(const std::string& cause) {
    return hist_internal_error("failed to build GPU histogram counts: " + cause);
}

// Copies the four bytes because a byte buffer may not be read through a float pointer. The caller
// must make sure that word i lies within the buffer.
float word_float(const std::vector<std::uint8_t>& bytes, std::size_t i) {
    float f = 0;
    std::memcpy(&f, bytes.data() + i * 4, 4);
    return f;
}

// Counts on the device: the samples stay in the provider's buffer; only the bin heights (and a device
// total weight) come back.
qv::Result<HistResult, RuntimeError> hist_on_device(const GpuTensorHandle& gx, const HistOptions& options,
                                                    const BarStyle& style, const std::optional<Value>& weight_value) {
    // Each error returned from here on makes evaluate_hist fall back to the host, so declining a
    // case is enough to have it computed there.
    PlotDevice ctx = QV_TRY(plotting_device(kHist));
    auto x = export_gpu_buffer(gx);
    if (!x) return qv::fail(hist_internal_error("unable to export GPU data"));
    if (x->len == 0) return empty_hist_result(options, style);
    // The sample count is passed to the device as a 32-bit number below.
    if (x->len > 0xffffffffull) return qv::fail(hist_invalid_argument("hist: sample count exceeds supported range"));
    constexpr std::uint32_t upload = BufferUsage::Storage | BufferUsage::CopyDst;
    HistogramWeights weights;
    // The total weight is known on the host for unit weights and for host weights. It is cleared
    // for device weights, whose sum has to be read back after the counting pass.
    std::optional<float> host_total = static_cast<float>(x->len);
    if (weight_value) {
        if (const auto* gw = weight_value->get_if<GpuTensorHandle>()) {
            auto w = export_gpu_buffer(*gw);
            if (!w) return qv::fail(hist_internal_error("unable to export GPU weights"));
            weights = {w->f64 ? HistogramWeightMode::F64 : HistogramWeightMode::F32, w->buffer, true};
            host_total.reset();
        } else {
            auto converted = Tensor::try_from_value(*weight_value);
            if (!converted) return qv::fail(hist_invalid_argument("hist: " + converted.error()));
            const Tensor& t = *converted;
            double sum = 0;
            for (double v : t.data) sum += v;
            host_total = static_cast<float>(sum);
            // The tensor's values are read as doubles, so weights of single type are narrowed
            // again and uploaded as four-byte floats, with the mode set to match the buffer.
            if (t.dtype == marvex_builtins::NumericDType::F32) {
                const std::vector<float> f(t.data.begin(), t.data.end());
                weights = {HistogramWeightMode::F32,
                           ctx.device.create_buffer_init("histogram-weights-host-f32",
                                                         marvex_plot::gpu::as_bytes(std::span<const float>(f)), upload),
                           false};
            } else {
                const std::vector<double> d(t.data.begin(), t.data.end());
                weights = {HistogramWeightMode::F64,
                           ctx.device.create_buffer_init("histogram-weights-host-f64",
                                                         marvex_plot::gpu::as_bytes(std::span<const double>(d)), upload),
                           false};
            }
        }
    }
    const PlotGpuBuffer range = QV_TRY(export_plot_gpu_buffer(gx, kHist));
    HistBinLayout layout = QV_TRY(resolve_bin_layout(options, x->len, std::pair<double, double>{range.min, range.max},
                                                     static_cast<double>(range.min)));
    // The device receives only the first edge, the inverse width and the bin count, which cannot
    // describe uneven edges.
    if (!layout.uniform) return qv::fail(hist_invalid_argument("hist: GPU rendering currently requires uniform bin edges"));
    const std::uint64_t bins = layout.centers.size();
    if (bins > 0xffffffffull)
        return qv::fail(hist_invalid_argument("hist: bin count exceeds supported range for GPU execution"));
    const auto bin_count = static_cast<std::uint32_t>(bins);
    const float width = static_cast<float>(layout.uniform_width);
    // The layout is built in double and narrowed here; a width of 0.5 is passed as the inverse 2.
    const marvex_plot::gpu::HistogramBinLayout bin_layout{static_cast<float>(layout.edges[0]), 1.0f / width, bin_count};
    Buffer counts = ctx.device.create_buffer(
        {"histogram-counts", bins * 4, BufferUsage::Storage | BufferUsage::CopyDst | BufferUsage::CopySrc});
    Buffer total = ctx.device.create_buffer(
        {"histogram-total-weight", 4, BufferUsage::Storage | BufferUsage::MapRead | BufferUsage::CopySrc});
    if (auto done = marvex_plot::gpu::histogram_counts_gpu(ctx.device, ctx.queue, x->buffer, x->f64,
                                                           static_cast<std::uint32_t>(x->len), bin_layout, counts,
                                                           total, weights);
        !done)
        return qv::fail(counts_failure(done.error()));
    // Must follow the counting pass, because that pass is given the `total` buffer read here.
    float total_weight = 0;
    if (host_total) {
        total_weight = *host_total;
    } else {
        auto bytes = read_device_bytes(ctx, total, 4);
        if (!bytes) {
            const bool small = bytes.error() == "GPU readback buffer too small";
            return qv::fail(counts_failure(small ? bytes.error() : "hist: failed to read GPU weights total: " + bytes.error()));
        }
        total_weight = word_float(*bytes, 0);
    }
    constexpr float kEps32 = 1.1920929e-7f;
    const float pdf_width = std::max(width, 1.1754944e-38f);
    // One factor covers each mode: with total 8 and width 0.5, Probability uses 0.125 and Pdf
    // 0.25, so a count of 6 becomes 0.75 or 1.5. A total too close to zero gives the factor 0 and
    // therefore flat bars instead of infinite ones.
    float scale = 1.0f;
    if (options.normalization == HistNormalization::Probability)
        scale = total_weight > kEps32 ? 1.0f / total_weight : 0.0f;
    else if (options.normalization == HistNormalization::Pdf)
        scale = total_weight > kEps32 && pdf_width > kEps32 ? 1.0f / (total_weight * pdf_width) : 0.0f;
    // Both the bar vertices and the returned values are taken from this buffer, so the drawn
    // heights and the numbers agree.
    Buffer heights = ctx.device.create_buffer(
        {"histogram-counts-f32", bins * 4,
         BufferUsage::Storage | BufferUsage::CopyDst | BufferUsage::CopySrc | BufferUsage::MapRead});
    if (auto done = marvex_plot::gpu::histogram_convert_gpu(ctx.device, ctx.queue, bin_count, scale, counts, heights); !done)
        return qv::fail(counts_failure(done.error()));
    // The opacity is multiplied into a copy, which leaves `style` unchanged for apply_bar_style.
    Rgba face = style.face_color;
    face[3] *= style.face_alpha;
    const float bar_width = std::clamp(style.bar_width, 0.1f, 1.0f);
    auto packed = marvex_plot::gpu::pack_bar_vertices_gpu(ctx.device, ctx.queue, heights, bin_count, false,
                                                          {face, bar_width});
    if (!packed) return qv::fail(hist_internal_error("failed to build GPU vertices: " + packed.error()));
    auto read = read_device_bytes(ctx, heights, bins * 4);
    if (!read) return qv::fail(hist_internal_error("failed to read GPU histogram counts: " + read.error()));
    std::vector<double> values(bins);
    for (std::size_t i = 0; i < bins; ++i) values[i] = word_float(*read, i);

    // Filled in field by field instead of through BarChart::create, because the vertices already
    // exist in a device buffer. The vertex count is read before that buffer is moved into the
    // chart.
    BarChart chart;
    chart.labels = layout.labels;
    chart.bar_count = bins;
    chart.label = "Frequency";
    chart.bar_width = bar_width;
    chart.gpu_vertex_count = packed->vertex_count;
    chart.gpu_vertices = std::move(*packed);
    // An upper bound for the bars when no weight is negative: the total for Count, 1 for
    // Probability, and 1 / width for Pdf. Finding the tallest bar is not needed. A zero or
    // non-finite bound becomes 1 so that the box keeps some height.
    float top = total_weight * scale;
    if (!(top > 0.0f) || !std::isfinite(top)) top = 1.0f;
    // Bars are centred at 1 to `bins`, so the box reaches half a bar further on each side; four
    // bars of width 0.8 span 0.6 to 4.4.
    chart.gpu_bounds = marvex_plot::core::Bounds3{{1.0f - bar_width / 2, 0.0f, 0.0f},
                                                  {static_cast<float>(bins) + bar_width / 2, top, 0.0f}};
    chart.dirty = false;
    apply_bar_style(chart, style, "Frequency");
    return HistResult{std::move(chart), std::move(values), std::move(layout.centers), options.normalization};
}
#endif

qv::Result<HistResult, RuntimeError> evaluate_hist(const Value& x_value, std::span<const Value> rest) {
    const auto* gx = x_value.get_if<GpuTensorHandle>();
    std::optional<Tensor> host;
    if (!gx) {
        auto t = Tensor::try_from_value(x_value);
        if (!t) return qv::fail(hist_invalid_argument("hist: " + t.error()));
        host = std::move(*t);
    }
    // The count of a device tensor comes from its shape, so no samples are transferred before the
    // options are checked.
    const std::uint64_t n = gx ? marvex_builtins::element_count(gx->shape) : host->data.size();
    HistOptions options = QV_TRY(scan_hist_options(rest, n));
    // Options, style and weights are parsed before the device is tried, so errors in them reach
    // the caller instead of being logged as a fallback.
    const BarStyle style = QV_TRY(parse_bar_style_args(kHist, options.style_args, Rgba{0.15f, 0.5f, 0.8f, 0.95f}, 0.95f));
    std::optional<Value> weights;
    if (options.weights) weights = QV_TRY(validate_hist_weights(*options.weights, n));
    if (gx) {
        if (!style.face_color_flat && is_gpu_bin_spec(options.bins)) {
#ifdef MARVEX_GPU_EXPORT
            auto device = hist_on_device(*gx, options, style, weights);
            if (device) return std::move(*device);
            // Whatever the device path reports, even an argument error such as uneven edges, is
            // only logged; the host path below then decides the result.
            log_device_fallback(kHist, device.error());
#else
            if (auto ctx = plotting_gpu_context(kHist); !ctx) log_device_fallback(kHist, ctx.error());
#endif
        }
        // From here on `host` holds the samples in either case.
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
    // Has to come before x[0] is read below.
    if (x.empty()) return empty_hist_result(options, style);
    {
        // Stays empty when each sample is NaN, which tells the bin resolver that there is no
        // range.
        std::optional<std::pair<double, double>> range;
        for (double v : x) {
            if (std::isnan(v)) continue;
            if (!range) range = std::pair{v, v};
            range->first = std::min(range->first, v);
            range->second = std::max(range->second, v);
        }
        layout = QV_TRY(resolve_bin_layout(options, n, range, x[0]));
        // count_samples takes its number of bins from this size and adds weights onto the existing
        // values, so the counts must be sized and zeroed first.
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

// The length is read before the move empties the vector.
Value row(std::vector<double> v) {
    const std::uint64_t n = v.size();
    return Value(marvex_builtins::make_tensor(std::move(v), {1, n}).value());
}

// The chart on the current axes; no plot-object handle is registered.
qv::Status<RuntimeError> draw(BarChart chart, HistNormalization mode) {
    // Indexed by the numeric value of the mode, so the order must follow the enumerators of
    // HistNormalization.
    static constexpr std::string_view kLabels[] = {"Count", "Probability", "PDF"};
    PlotPlacement placement{.builtin = kHist,
                            .kind = PlotObjectKind::Bar,
                            .defaults = AxesDefaults{.title = "Histogram",
                                                     .x_label = "Bin",
                                                     .y_label = std::string(kLabels[static_cast<int>(mode)])},
                            .register_handle = false};
    placement.elements.emplace_back(std::move(chart));
    PlacedPlot placed = place_plot(std::move(placement));
    // Some placement errors are deliberately treated as success; the others go back to the caller.
    if (!placed.outcome && !swallowed_plot_error(placed.outcome.error())) return qv::fail(std::move(placed.outcome).error());
    return {};
}

}  // namespace
}  // namespace ops_common::hist_chart

qv::Result<Value, RuntimeError> hist_body(std::vector<Value> args, std::size_t outputs) {
    using namespace ops_common::hist_chart;
    if (args.empty()) return qv::fail(marvex_builtins::new_runtime_error("expected at least 1 args, got 0"));
    HistResult r = QV_TRY(evaluate_hist(args[0], std::span<const Value>(args).subspan(1)));
    // With two or more outputs the list holds counts, then centres, and nothing is drawn.
    if (outputs >= 2) {
        std::vector<Value> out{row(std::move(r.counts)), row(std::move(r.centers))};
        return common::make_output_list(2, std::move(out)).value();
    }
    // Draws only when no output is requested. Moving the chart out leaves the counts intact for
    // the return below.
    if (outputs == 0) QV_TRY(draw(std::move(r.chart), r.normalization));
    return row(std::move(r.counts));
}

}  // namespace marvex_runtime::builtins::plotting
