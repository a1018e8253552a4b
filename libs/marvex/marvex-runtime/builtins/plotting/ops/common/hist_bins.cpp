// hist's argument scan, Weights check and bin layout.
#include "marvex/marvex-runtime/builtins/plotting/ops/common/hist_bins.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/common.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/chart_support.hpp"

namespace marvex_runtime::builtins::plotting::hist {

namespace {

using marvex_builtins::Tensor;

// Reads the arguments that follow hist's data into HistOptions, checks weights against the sample
// count, and turns the options plus a data range into concrete bins. scan_hist_options walks the
// arguments and hands positional bins to read_bins_argument and name/value pairs to read_option,
// which reject conflicting choices as they are stored. resolve_bin_layout then picks edges in a
// fixed order of precedence, and layout_from_edges derives widths, centres and labels from them.
// Options have to be scanned before a layout can be resolved.
constexpr double kTinyWidth = 2.2250738585072014e-308;
// Layouts beyond this many bins are refused rather than allocated (or walked one edge at a time).
constexpr double kMaxBins = 100'000'000;

// The prefix is dropped so a nested message does not name hist twice: "hist: BinLimits must be
// finite" becomes "hist: invalid argument: BinLimits must be finite". An empty detail leaves the
// row text alone.
RuntimeError row_error(std::string_view row, std::string_view identifier, std::string_view detail) {
    std::string_view d = marvex_builtins::trim_unicode_space(detail);
    if (d.starts_with("hist:")) d = marvex_builtins::trim_unicode_space(d.substr(5));
    std::string message(row);
    if (!d.empty()) message += ": " + std::string(d);
    return marvex_builtins::error_with_identifier(marvex_builtins::build_runtime_error(std::move(message), "hist"),
                                                  identifier);
}

// Failure has two uses: for the Normalization option it is the error shown, while
// scan_hist_options discards it and goes on to treat the word as an option name.
qv::Result<HistNormalization, RuntimeError> parse_normalization(std::string_view text) {
    const std::string w = marvex_builtins::ascii_lower(marvex_builtins::trim_unicode_space(text));
    if (w == "count" || w == "counts") return HistNormalization::Count;
    if (w == "prob" || w == "probability") return HistNormalization::Probability;
    if (w == "pdf") return HistNormalization::Pdf;
    return qv::fail(hist_invalid_argument("hist: unsupported normalization '" + w +
                                          "' (expected 'count', 'probability', or 'pdf')"));
}

qv::Result<HistNormalization, RuntimeError> normalization_from_value(const Value& v) {
    if (!is_text_arg(v)) return qv::fail(hist_invalid_argument("hist: normalization must be 'count', 'probability', or 'pdf'"));
    return parse_normalization(*char_or_string_to_string(v));
}

bool explicit_centers_or_edges(const HistBins& b) {
    return std::holds_alternative<HistBins::Centers>(b.bins) || std::holds_alternative<HistBins::Edges>(b.bins);
}

// Inspects the stored bins, so callers must store centres or edges first. It catches range options
// given before the bins; ensure_no_explicit_bins catches the reverse order. A plain count passes
// both.
qv::Status<RuntimeError> ensure_no_range_options(const HistOptions& o, std::string_view word) {
    if (explicit_centers_or_edges(o.bins) && (o.bin_width || o.bin_limits || o.bin_method))
        return qv::fail(hist_invalid_argument("hist: " + std::string(word) +
                                              " cannot be combined with BinWidth, BinLimits, or BinMethod"));
    return {};
}

qv::Status<RuntimeError> ensure_no_explicit_bins(const HistOptions& o, std::string_view word) {
    if (explicit_centers_or_edges(o.bins))
        return qv::fail(hist_invalid_argument("hist: " + std::string(word) +
                                              " cannot be combined with explicit bin centers or edges"));
    return {};
}

// The negated comparison makes NaN fail as well as equal or falling neighbours. Empty and
// one-element inputs pass, so callers check sizes themselves.
bool strictly_increasing(std::span<const double> v) {
    for (std::size_t i = 1; i < v.size(); ++i)
        if (!(v[i] > v[i - 1])) return false;
    return true;
}

// Rounds the square root down but gives at least one bin: 10 samples give 3, and 0 samples give 1.
std::uint64_t default_count(std::uint64_t n) {
    return std::max<std::uint64_t>(static_cast<std::uint64_t>(std::floor(std::sqrt(static_cast<double>(n)))), 1);
}

// Converting an out-of-range double to an integer is undefined, so the ends are handled first:
// NaN, zero and negatives give 0, and values from 2^64 up give the largest integer. Fractions are
// truncated, so callers round beforehand.
std::uint64_t saturating_u64(double x) {
    if (!(x > 0)) return 0;
    if (x >= 18446744073709551616.0) return ~std::uint64_t{0};
    return static_cast<std::uint64_t>(x);
}

// Rule A: a positional bin count or centre vector.
qv::Status<RuntimeError> read_bins_argument(const Value& v, HistOptions& o, std::uint64_t n) {
    // Two or more elements are centres, while a one-element tensor is read as a bin count just
    // like a scalar.
    const auto* t = v.get_if<Tensor>();
    if (t && t->data.empty()) return qv::fail(hist_invalid_argument("hist: bin center array cannot be empty"));
    if (t && t->data.size() >= 2) {
        const std::vector<double> c = t->data.vec();
        if (!strictly_increasing(c)) return qv::fail(hist_invalid_argument("hist: values must be strictly increasing"));
        if (c.size() >= 3) {
            const double d = c[1] - c[0];
            if (!(d > 0) || !std::isfinite(d))
                return qv::fail(hist_invalid_argument("hist: bin centers must be strictly increasing"));
            // Every gap is compared with the first, allowing 1e-6 for gaps up to 1 and a millionth
            // of the gap above that. Centres 0, 1, 2.0000005 pass; 0, 1, 2.1 do not. Two centres
            // have a single gap and skip this check.
            const double tol = std::max(1.0, std::abs(d)) * 1e-6;
            for (std::size_t i = 2; i < c.size(); ++i)
                if (!(std::abs((c[i] - c[i - 1]) - d) <= tol))
                    return qv::fail(hist_invalid_argument("hist: bin centers must be evenly spaced"));
        }
        o.bins.bins = HistBins::Centers{c};
    } else {
        // A value that cannot be read as a number becomes 0 and is refused by the positivity test
        // below.
        const double x = t ? t->data[0] : value_to_bin_spec(v).value_or(0.0);
        if (!(x > 0) || !std::isfinite(x)) return qv::fail(hist_invalid_argument("hist: bin count must be positive"));
        std::uint64_t count = saturating_u64(std::round(x));
        // Reached by a positive value under one half: 0.4 rounds to 0, so 100 samples get the
        // default of 10 bins.
        if (count == 0) count = default_count(n);
        o.bins.bins = HistBins::Count{count};
    }
    QV_TRY(ensure_no_range_options(o, "bin argument"));
    // Needed separately because ensure_no_range_options lets a count through. BinLimits and
    // BinMethod may accompany a count.
    if (std::holds_alternative<HistBins::Count>(o.bins.bins) && o.bin_width)
        return qv::fail(hist_invalid_argument("hist: BinWidth cannot be combined with explicit bins"));
    o.explicit_bins = true;
    return {};
}

// Rule D: one name/value option.
qv::Status<RuntimeError> read_option(const std::string& key, const Value& name, const Value& value, HistOptions& o) {
    if (key == "numbins") {
        // explicit_bins is also set by NumBins itself, so a second NumBins is refused here too.
        if (o.explicit_bins) return qv::fail(hist_invalid_argument("hist: NumBins cannot be combined with explicit bins"));
        if (o.bin_width) return qv::fail(hist_invalid_argument("hist: BinWidth cannot be combined with explicit bins"));
        const auto x = value_to_bin_spec(value);
        if (!x) return qv::fail(hist_invalid_argument("hist: NumBins must be a numeric scalar"));
        if (!(*x > 0) || !std::isfinite(*x))
            return qv::fail(hist_invalid_argument("hist: NumBins must be a positive finite scalar"));
        // Allows for rounding noise: 10.0000000001 counts as 10, while 10.5 is refused. A positive
        // value below 1e-9 passes and stores 0, which resolve_bin_layout raises to 1.
        if (std::abs(*x - std::round(*x)) > 1e-9) return qv::fail(hist_invalid_argument("hist: NumBins must be an integer"));
        o.bins.bins = HistBins::Count{saturating_u64(std::round(*x))};
        o.explicit_bins = true;
    } else if (key == "weights") {
        if (o.weights) return qv::fail(hist_invalid_argument("hist: Weights specified more than once"));
        o.weights = value;
    } else if (key == "binedges") {
        if (o.explicit_bins)
            return qv::fail(hist_invalid_argument("hist: specify either bins argument or 'BinEdges', not both"));
        // Tested ahead of the tensor check so a device array gets a message about its location
        // instead of its type.
        if (value.get_if<marvex_builtins::GpuTensorHandle>())
            return qv::fail(hist_invalid_argument("hist: 'BinEdges' must be provided on the host"));
        const auto* t = value.get_if<Tensor>();
        if (!t) return qv::fail(hist_invalid_argument("hist: 'BinEdges' expects a numeric vector"));
        if (t->data.size() < 2) return qv::fail(hist_invalid_argument("hist: 'BinEdges' must contain at least two elements"));
        std::vector<double> e = t->data.vec();
        if (!strictly_increasing(e)) return qv::fail(hist_invalid_argument("hist: values must be strictly increasing"));
        o.bins.bins = HistBins::Edges{std::move(e)};
        QV_TRY(ensure_no_range_options(o, "BinEdges"));
        o.explicit_bins = true;
    } else if (key == "binwidth") {
        // explicit_bins covers counts, centres and edges alike. BinLimits is not tested, so a
        // width can be combined with limits.
        if (o.explicit_bins) return qv::fail(hist_invalid_argument("hist: BinWidth cannot be combined with explicit bins"));
        if (o.bin_method) return qv::fail(hist_invalid_argument("hist: BinMethod cannot be combined with BinWidth"));
        if (o.bin_width) return qv::fail(hist_invalid_argument("hist: BinWidth specified more than once"));
        const auto x = value_to_bin_spec(value);
        if (!x || !(*x > 0) || !std::isfinite(*x))
            return qv::fail(hist_invalid_argument("hist: BinWidth must be a positive finite scalar"));
        o.bin_width = *x;
    } else if (key == "binlimits") {
        QV_TRY(ensure_no_explicit_bins(o, "BinLimits"));
        if (o.bin_limits) return qv::fail(hist_invalid_argument("hist: BinLimits specified more than once"));
        const auto* t = value.get_if<Tensor>();
        if (!t) return qv::fail(hist_invalid_argument("hist: BinLimits must be provided as a numeric vector"));
        if (t->data.size() != 2) return qv::fail(hist_invalid_argument("hist: BinLimits must contain exactly two elements"));
        const double lo = t->data[0], hi = t->data[1];
        if (!std::isfinite(lo) || !std::isfinite(hi)) return qv::fail(hist_invalid_argument("hist: BinLimits must be finite"));
        if (!(lo < hi)) return qv::fail(hist_invalid_argument("hist: BinLimits must be increasing"));
        o.bin_limits = std::pair{lo, hi};
    } else if (key == "binmethod") {
        if (o.bin_width) return qv::fail(hist_invalid_argument("hist: BinMethod cannot be combined with BinWidth"));
        QV_TRY(ensure_no_explicit_bins(o, "BinMethod"));
        if (o.bin_method) return qv::fail(hist_invalid_argument("hist: BinMethod specified more than once"));
        if (!is_text_arg(value)) return qv::fail(hist_invalid_argument("hist: BinMethod must be a string"));
        const std::string m =
            marvex_builtins::ascii_lower(marvex_builtins::trim_unicode_space(*char_or_string_to_string(value)));
        if (m == "sqrt") o.bin_method = HistBinMethod::Sqrt;
        else if (m == "sturges") o.bin_method = HistBinMethod::Sturges;
        else if (m == "integers") o.bin_method = HistBinMethod::Integers;
        else
            return qv::fail(hist_invalid_argument("hist: BinMethod '" + m +
                                                  "' is not supported yet (supported: 'sqrt', 'sturges', 'integers')"));
    } else if (key == "normalization") {
        // Replaces any earlier normalization. Once the flag is set, a later bare word such as
        // 'pdf' is no longer tried as a normalization and is read as an option name.
        o.normalization = QV_TRY(normalization_from_value(value));
        o.normalization_given = true;
    } else {
        // Unknown names are not an error here; the pair is collected with its original spelling
        // among the style arguments.
        o.style_args.push_back(name);
        o.style_args.push_back(value);
    }
    return {};
}

std::string edge_text(double x) {
    // Large enough for any double: the largest has 309 digits before the point, which with sign,
    // point, three decimals and terminator makes 315 characters.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.3f", x);
    return buf;
}

// Edges 0, 1, 3 give widths 1 and 2, centres 0.5 and 2, and labels "[0.000, 1.000)" and "[1.000,
// 3.000)"; the widths differ, so uniform is false.
qv::Result<HistBinLayout, RuntimeError> layout_from_edges(std::vector<double> edges) {
    if (edges.size() < 2) return qv::fail(hist_invalid_argument("hist: bin definitions must contain at least two edges"));
    HistBinLayout l;
    const std::size_t n = edges.size() - 1;
    l.widths.resize(n);
    l.centers.resize(n);
    l.labels.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The floor keeps a width above zero when two edges coincide, which can happen where
        // neighbouring doubles lie more than a bin apart.
        l.widths[i] = std::max(edges[i + 1] - edges[i], kTinyWidth);
        l.centers[i] = (edges[i] + edges[i + 1]) / 2;
        l.labels[i] = "[" + edge_text(edges[i]) + ", " + edge_text(edges[i + 1]) + ")";
    }
    l.uniform_width = l.widths[0];
    l.uniform = std::all_of(l.widths.begin(), l.widths.end(),
                            [&](double w) { return std::abs(w - l.uniform_width) <= 1e-9; });
    l.edges = std::move(edges);
    return l;
}

// Takes a double so the count can be tested before it is converted or allocated. The negated
// comparison refuses NaN along with infinity.
qv::Status<RuntimeError> check_bin_count(double count) {
    if (!(count <= kMaxBins))
        return qv::fail(hist_invalid_argument("hist: too many bins (at most 100000000)"));
    return {};
}

// BinLimits win over the data. Otherwise a range wider than 1e-9 is used as it is, and a narrower
// one is replaced by a window one bin wide: samples all equal to 5 give 4.5 to 5.5, or 4 to 6 with
// a BinWidth of 2. With no range, the window is centred on the fallback, or on 0. Infinite samples
// can still yield infinite bounds, which resolve_bin_layout handles.
std::pair<double, double> bin_range(const HistOptions& o, std::optional<std::pair<double, double>> range,
                                    std::optional<double> fallback) {
    if (o.bin_limits) return *o.bin_limits;
    if (range && range->second - range->first > 1e-9) return *range;
    const double c = range ? range->first : fallback.value_or(0.0);
    const double half = o.bin_width ? *o.bin_width / 2 : 0.5;
    return {c - half, c + half};
}

}  // namespace

RuntimeError hist_invalid_argument(std::string_view detail) {
    return row_error("hist: invalid argument", "Marvex:hist:InvalidArgument", detail);
}

RuntimeError hist_internal_error(std::string_view detail) {
    return row_error("hist: internal operation failed", "Marvex:hist:Internal", detail);
}

qv::Result<HistOptions, RuntimeError> scan_hist_options(std::span<const Value> args, std::uint64_t n) {
    HistOptions o;
    using K = Value::Kind;
    // The header has no step because each branch advances by what it used: one for a bin argument
    // or bare normalization, two for an option pair.
    for (std::size_t i = 0; i < args.size();) {
        const Value& a = args[i];
        const K k = a.kind();
        // Applies until bins are set. With hist(x, 10, 'pdf'), 10 becomes the count and 'pdf' the
        // normalization; a further number would fall through to the style arguments.
        if (!o.explicit_bins && (k == K::Int || k == K::Num || k == K::Bool || k == K::Tensor)) {
            QV_TRY(read_bins_argument(a, o, n));
            ++i;
            continue;
        }
        const auto text = char_or_string_to_string(a);
        if (!o.normalization_given && is_text_arg(a)) {
            if (auto norm = parse_normalization(*text)) {
                o.normalization = *norm;
                o.normalization_given = true;
                ++i;
                continue;
            }
        }
        if (text) {
            if (i + 1 >= args.size())
                return qv::fail(hist_invalid_argument("hist: missing value for '" + *text + "' option"));
            const std::string key = marvex_builtins::ascii_lower(marvex_builtins::trim_unicode_space(*text));
            QV_TRY(read_option(key, a, args[i + 1], o));
            i += 2;
            continue;
        }
        // An argument that is neither bins nor text ends the scan, and everything from it onward
        // goes to the style arguments unread.
        o.style_args.insert(o.style_args.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
        break;
    }
    return o;
}

qv::Result<Value, RuntimeError> validate_hist_weights(const Value& weights, std::uint64_t n) {
    std::uint64_t count = 0;
    if (const auto* g = weights.get_if<marvex_builtins::GpuTensorHandle>()) {
        // The shape alone gives the count, so device weights are checked without copying them to
        // the host.
        count = marvex_builtins::element_count(g->shape);
    } else {
        auto t = Tensor::try_from_value(weights);
        if (!t) return qv::fail(hist_invalid_argument("hist: Weights " + t.error()));
        count = t->data.size();
        // Matching host weights return here, so the final return is reached by device arrays
        // alone.
        if (count == n) return Value(std::move(*t));
    }
    if (count != n)
        return qv::fail(hist_invalid_argument("hist: Weights must contain " + std::to_string(n) + " elements (got " +
                                              std::to_string(count) + ")"));
    return weights;
}

qv::Result<HistBinLayout, RuntimeError> resolve_bin_layout(const HistOptions& o, std::uint64_t n,
                                                           std::optional<std::pair<double, double>> range,
                                                           std::optional<double> fallback_center) {
    if (const auto* c = std::get_if<HistBins::Centers>(&o.bins.bins)) {
        const auto& v = c->c;
        if (v.empty()) return qv::fail(hist_invalid_argument("hist: bin centers must contain at least one element"));
        if (!strictly_increasing(v)) return qv::fail(hist_invalid_argument("hist: values must be strictly increasing"));
        if (v.size() == 1) return layout_from_edges({v[0] - 0.5, v[0] + 0.5});
        // Inner edges lie midway between centres, and the outer bins extend half of the nearest
        // gap: centres 1, 2, 4 give edges 0.5, 1.5, 3, 5.
        std::vector<double> e{v[0] - (v[1] - v[0]) / 2};
        for (std::size_t i = 1; i < v.size(); ++i) e.push_back((v[i - 1] + v[i]) / 2);
        e.push_back(v.back() + (v.back() - v[v.size() - 2]) / 2);
        return layout_from_edges(std::move(e));
    }
    if (const auto* e = std::get_if<HistBins::Edges>(&o.bins.bins)) return layout_from_edges(e->e);
    auto [low, high] = bin_range(o, range, fallback_center);
    const bool finite = std::isfinite(low) && std::isfinite(high);
    // Comes before the width and count branches, so this method outranks a stored count. A range
    // of 1.2 to 3.7 widens to 1 and 4, giving edges 1, 2, 3, 4.
    if (o.bin_method == HistBinMethod::Integers && finite) {
        const double lo = std::floor(low);
        double hi = std::ceil(high);
        if (std::abs(lo - hi) <= 1e-9 || !(hi > lo)) hi = lo + 1;
        QV_TRY(check_bin_count(hi - lo));
        std::vector<double> edges;
        // Counted rather than stepped: beyond 2^53 adding 1 no longer moves an edge.
        const auto count = static_cast<std::uint64_t>(std::floor(hi - lo)) + 1;
        for (std::uint64_t k = 0; k < count; ++k) edges.push_back(lo + static_cast<double>(k));
        // At 1e17, lo + 1 rounds back to lo, so the count above is 1 and a second edge is needed
        // to satisfy layout_from_edges.
        if (edges.size() == 1) edges.push_back(edges[0] + 1);
        return layout_from_edges(std::move(edges));
    }
    // Infinite or NaN bounds are replaced by one unit around zero. The integers method also lands
    // here in that case and ends up with the default count below.
    if (!finite) low = -0.5, high = 0.5;
    // Gives nearly coincident bounds some width: BinLimits of 0 and 1e-10 become 0 to 1.
    const double upper = std::abs(low - high) <= 1e-9 ? low + 1 : high;
    std::vector<double> edges;
    if (o.bin_width) {
        const double w = *o.bin_width;
        QV_TRY(check_bin_count(std::ceil((upper - low) / w)));
        const std::uint64_t count = std::max<std::uint64_t>(saturating_u64(std::ceil((upper - low) / w)), 1);
        // Multiplying by k avoids the rounding that repeated addition would build up. From 0 to 1
        // with width 0.3 there are 4 bins, and the last edge, 1.2, is later pulled back to 1.
        for (std::uint64_t k = 0; k <= count; ++k) edges.push_back(static_cast<double>(k) * w + low);
    } else {
        std::uint64_t count = 0;
        // A stored count outranks the sqrt and sturges methods. For 10 samples sqrt gives 4,
        // sturges gives 5, and the default, which rounds down, gives 3.
        if (const auto* c = std::get_if<HistBins::Count>(&o.bins.bins)) {
            count = c->n;
        } else if (o.bin_method == HistBinMethod::Sqrt) {
            count = saturating_u64(std::ceil(std::sqrt(static_cast<double>(n))));
        } else if (o.bin_method == HistBinMethod::Sturges) {
            // With no samples, log2(0) would be minus infinity; using at least 1 gives a single
            // bin.
            count = saturating_u64(std::ceil(std::log2(static_cast<double>(std::max<std::uint64_t>(n, 1)))) + 1);
        } else {
            count = saturating_u64(std::floor(std::sqrt(static_cast<double>(n))));
        }
        count = std::max<std::uint64_t>(count, 1);
        QV_TRY(check_bin_count(static_cast<double>(count)));
        const double step = std::abs(upper - low) / static_cast<double>(count);
        edges.reserve(count + 1);
        for (std::uint64_t k = 0; k <= count; ++k) edges.push_back(static_cast<double>(k) * step + low);
    }
    // Puts the last edge exactly on the upper bound, removing rounding error and shortening the
    // final bin when BinWidth does not divide the range.
    edges.back() = upper;
    return layout_from_edges(std::move(edges));
}

// Reads v[1] directly, so stored edges must number at least two, as read_option ensures. The
// tolerance, 1e-5 for widths up to 1 and relative above, is looser than the 1e-9 in
// layout_from_edges: widths 1 and 1.000005 pass here although that layout is not marked uniform.
bool is_gpu_bin_spec(const HistBins& bins) {
    const auto* e = std::get_if<HistBins::Edges>(&bins.bins);
    if (!e) return true;
    const auto& v = e->e;
    const double d = v[1] - v[0];
    if (!(d > 0) || !std::isfinite(d)) return false;
    const double tol = std::max(std::abs(d), 1.0) * 1e-5;
    for (std::size_t i = 1; i < v.size(); ++i) {
        const double di = v[i] - v[i - 1];
        if (!(di > 0) || !std::isfinite(di) || std::abs(di - d) > tol) return false;
    }
    return true;
}

}  // namespace marvex_runtime::builtins::plotting::hist
