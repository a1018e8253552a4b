// histogram: the histcounts engine's bins drawn as a bar chart, with the raw counts, the edges and
// the normalization kept in the plot object's handle.
#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/common.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/handle_properties.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/style.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/chart_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/charts.hpp"
#include "marvex/marvex-runtime/builtins/stats/hist/bin_engine.hpp"

namespace marvex_runtime::builtins::plotting {

namespace ops_common::histogram_chart {
namespace {

namespace engine = stats::hist;
constexpr std::string_view kHistogram = "histogram";

RuntimeError input_error(std::string_view detail) {
    return chart_row_error(kHistogram, "histogram: invalid argument", "Marvex:histogram:InvalidArgument", detail);
}
// Used for errors from the option parser, the bin engine and the bar style, which stem from the
// caller's arguments.
RuntimeError map_invalid(RuntimeError e) {
    return map_plot_error(std::move(e), kHistogram, "histogram: invalid argument", "Marvex:histogram:InvalidArgument");
}
RuntimeError map_internal(RuntimeError e) {
    return map_plot_error(std::move(e), kHistogram, "histogram: internal operation failed",
                          "Marvex:histogram:Internal");
}

// Anything that is not text gives an empty word, which matches no option name, so callers can
// compare the result without checking the type first.
std::string word_of(const Value& v) {
    auto text = char_or_string_to_string(v);
    return text ? marvex_builtins::ascii_lower(marvex_builtins::trim_unicode_space(*text)) : std::string();
}

// Expects a word from word_of, already trimmed and in lower case. This list alone decides which
// parser sees a pair: a name absent from it goes to the bar style.
bool is_bin_option(const std::string& w) {
    return w == "numbins" || w == "binedges" || w == "binwidth" || w == "binlimits" || w == "binmethod" ||
           w == "normalization";
}

// Both lists keep the original values in their original order, not the lower-cased words used to
// sort them.
struct SplitOptions {
    std::vector<Value> bins;
    std::vector<Value> style;
};

// Name/value pairs from the first option: bin options to the engine, the rest to the bar style; a
// value that is not a name, and everything after it, goes to the engine.
SplitOptions split_options(std::span<const Value> options) {
    SplitOptions out;
    // With {"FaceColor", "r", "NumBins", 5} the first pair goes to `style` and the second to
    // `bins`.
    for (std::size_t i = 0; i < options.size(); i += 2) {
        // A last name without a value also goes to the engine, so options[i + 1] below is in
        // range.
        if (!char_or_string_to_string(options[i]) || i + 1 == options.size()) {
            out.bins.insert(out.bins.end(), options.begin() + static_cast<std::ptrdiff_t>(i), options.end());
            break;
        }
        auto& to = is_bin_option(word_of(options[i])) ? out.bins : out.style;
        to.push_back(options[i]);
        to.push_back(options[i + 1]);
    }
    return out;
}

// The engine's list without its Normalization pairs: the handle keeps raw counts.
std::vector<Value> without_normalization(const std::vector<Value>& bins) {
    std::vector<Value> out;
    std::size_t i = 0;
    // A leading bin count or edge vector is not part of a pair, so it is copied alone to keep the
    // steps of two aligned. {10, "Normalization", "pdf"} becomes {10}.
    if (!bins.empty() && !is_bin_option(word_of(bins[0]))) out.push_back(bins[i++]);
    for (; i < bins.size(); i += 2) {
        if (word_of(bins[i]) == "normalization" && i + 1 < bins.size()) continue;
        out.push_back(bins[i]);
        if (i + 1 < bins.size()) out.push_back(bins[i + 1]);
    }
    return out;
}

// These words are shared by y_label, normalized_bin_counts and the stored handle data, so a change
// of spelling has to be made in all of them.
std::string_view normalization_word(engine::Normalization n) {
    switch (n) {
        case engine::Normalization::Probability: return "probability";
        case engine::Normalization::CountDensity: return "countdensity";
        case engine::Normalization::Pdf: return "pdf";
        case engine::Normalization::CumCount: return "cumcount";
        case engine::Normalization::Cdf: return "cdf";
        case engine::Normalization::Count: break;
    }
    return "count";
}

// The word "cumcount" has no case of its own and takes the fallback label.
std::string_view y_label(std::string_view word) {
    if (word == "count") return "Count";
    if (word == "probability") return "Probability";
    if (word == "pdf") return "PDF";
    if (word == "cdf") return "CDF";
    if (word == "countdensity") return "CountDensity";
    return "Frequency";
}

}  // namespace
}  // namespace ops_common::histogram_chart

qv::Result<double, RuntimeError> histogram_body(BuiltinArgs args) {
    using namespace ops_common::histogram_chart;
    if (args.empty()) return qv::fail(input_error("expected data input"));
    auto split = split_axes_handle_argument(std::move(args), kHistogram);
    if (!split) return qv::fail(input_error("expected data after axes handle"));
    // Moving the data out leaves an emptied first element in `rest`, which the options span below
    // skips.
    Value data = std::move(split->rest[0]);
    const SplitOptions options = split_options(std::span<const Value>(split->rest).subspan(1));

    // The engine reads the whole list (its checks and its normalization) and counts without it.
    auto parsed = engine::parse_histcounts_options(options.bins);
    if (!parsed) return qv::fail(map_invalid(std::move(parsed).error()));
    const std::string word(normalization_word(parsed->normalization));
    auto binned = engine::compute_histcounts(std::move(data), without_normalization(options.bins));
    if (!binned) return qv::fail(map_invalid(std::move(binned).error()));
    std::vector<double> counts = binned->counts.data.vec();
    std::vector<double> edges = binned->edges.data.vec();

    auto style = parse_bar_style_args(kHistogram, options.style, Rgba{0.15f, 0.5f, 0.8f, 0.95f}, 0.95f);
    if (!style) return qv::fail(map_invalid(std::move(style).error()));
    // The bar heights are derived from the raw counts, the edges and the normalization word, while
    // `counts` itself stays raw for the handle.
    auto chart = marvex_plot::plots::BarChart::create(histogram_bin_labels(edges),
                                                      normalized_bin_counts(counts, edges, word));
    if (!chart)
        return qv::fail(chart_row_error(kHistogram, "histogram: internal operation failed", "Marvex:histogram:Internal",
                                        "chart construction failed: " + chart.error()));
    apply_bar_style(*chart, *style, "Frequency");

    // Comes after parsing, counting and building the chart, so a failure in those steps returns
    // before the requested axes are resolved, and before place_plot, which draws.
    QV_TRY(resolve_axes_target(split->target, kHistogram));
    PlotPlacement placement{.builtin = kHistogram,
                            .kind = PlotObjectKind::Histogram,
                            .defaults = AxesDefaults{.title = "Histogram", .x_label = "Bin",
                                                     .y_label = std::string(y_label(word))}};
    // Edges and counts are moved away here, so the chart, which is built from both, has to exist
    // already.
    placement.kind_data = HistogramData{std::move(edges), std::move(counts), word, style->display_name};
    placement.elements.emplace_back(std::move(*chart));
    // Failures from this point concern placing the plot, not the arguments, and are therefore
    // mapped to the internal error.
    auto handle = finish_plot(place_plot(std::move(placement)));
    if (!handle) return qv::fail(map_internal(std::move(handle).error()));
    return *handle;
}

}  // namespace marvex_runtime::builtins::plotting
