// The histogram bin engine: argument grammar, edge rules, bin lookup, counting and normalisation.
#include "marvex/marvex-runtime/builtins/stats/hist/bin_engine.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::stats::hist {

namespace {

constexpr BuiltinErrors kErrors{"histcounts", kHistcountsRows};
// The gap between 1.0 and the next larger double, used as the integer tolerance in count_from.
constexpr double kEps = 2.220446049250313e-16;
constexpr double kThird = 1.0 / 3.0;

using Status = qv::Status<RuntimeError>;
using Edges = qv::Result<std::vector<double>, RuntimeError>;

RuntimeError fail_text(std::string text) { return kErrors.message("histcounts: " + std::move(text)); }

// Converts without an out-of-range cast, which would be undefined. NaN fails x > 0 and gives 0.
// The literal rounds to 2^64 as a double, so anything from there up, infinity included, becomes
// the largest uint64_t, which check_bin_count then refuses.
uint64_t saturating_count(double x) {
    if (!(x > 0)) return 0;
    if (x >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(x);
}

// The trimmed, ASCII-lowered text form of a value, if it has one.
std::optional<std::string> option_word(const Value& v) {
    auto text = common::value_to_string(v);
    if (!text) return std::nullopt;
    return ascii_lower(trim_unicode_space(*text));
}

// One-element logical arrays and tensors count as scalars, so a 1-by-1 tensor works like a plain
// number. The option name is passed in only to build the error text.
qv::Result<double, RuntimeError> option_scalar(const Value& v, std::string_view name) {
    switch (v.kind()) {
        case Value::Kind::Int: return static_cast<double>(v.as<IntValue>().to_i64());
        case Value::Kind::Num: return v.as<double>();
        case Value::Kind::Bool: return v.as<bool>() ? 1.0 : 0.0;
        case Value::Kind::LogicalArray: {
            const auto& l = v.as<LogicalArray>();
            if (l.data.size() != 1) return qv::fail(fail_text(std::string(name) + " must be a scalar"));
            return l.data[0] != 0 ? 1.0 : 0.0;
        }
        case Value::Kind::Tensor: {
            const auto& t = v.as<Tensor>();
            if (t.data.size() != 1) return qv::fail(fail_text(std::string(name) + " must be a scalar"));
            return t.data[0];
        }
        default: return qv::fail(fail_text(std::string(name) + " must be numeric, got " + v.fmt_debug()));
    }
}

// The converter's own error is dropped in favour of one that names the option.
qv::Result<std::vector<double>, RuntimeError> option_tensor(const Value& v, std::string_view name) {
    auto t = common::tensor::value_into_tensor("histcounts", v);
    if (!t) return qv::fail(fail_text(std::string(name) + " must be numeric"));
    return t.value().data.vec();
}

qv::Result<uint64_t, RuntimeError> count_from(double v) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused along with
    // infinity.
    if (!(v > 0 && v <= std::numeric_limits<double>::max()))
        return qv::fail(fail_text("NumBins must be a positive finite scalar"));
    const double r = std::round(v);
    // 2.5 rounds to 3 and is refused. A positive value no larger than kEps rounds to 0 and passes
    // here; uniform_bin_edges then refuses the zero count.
    if (std::fabs(v - r) > kEps) return qv::fail(fail_text("NumBins must be an integer"));
    return saturating_count(r);
}

qv::Result<uint64_t, RuntimeError> read_num_bins(const Value& v) {
    const double x = QV_TRY(option_scalar(v, "NumBins"));
    return count_from(x);
}

// Expects a word already trimmed and lowered by option_word; the comparison itself is exact.
std::optional<BinMethod> method_from_word(std::string_view w) {
    if (w == "auto") return BinMethod::Auto;
    if (w == "scott") return BinMethod::Scott;
    if (w == "fd" || w == "freedmandiaconis") return BinMethod::Fd;
    if (w == "sturges") return BinMethod::Sturges;
    if (w == "sqrt") return BinMethod::Sqrt;
    if (w == "integers") return BinMethod::Integers;
    return std::nullopt;
}

std::optional<Normalization> normalization_from_word(std::string_view w) {
    if (w == "count") return Normalization::Count;
    if (w == "probability") return Normalization::Probability;
    if (w == "countdensity") return Normalization::CountDensity;
    if (w == "pdf" || w == "probabilitydensity") return Normalization::Pdf;
    if (w == "cumcount") return Normalization::CumCount;
    if (w == "cdf") return Normalization::Cdf;
    return std::nullopt;
}

// Tells parse_histcounts_options whether the first argument starts the name/value pairs or is a
// bin specification. The names must match the branches of read_pair: one missing here would be
// taken for a bin specification when it comes first.
bool is_option_name(std::string_view w) {
    return w == "numbins" || w == "binedges" || w == "binwidth" || w == "binlimits" || w == "binmethod" ||
           w == "normalization";
}

// A scalar or one-element array is a bin count; an array of another size is an edge vector. So 5
// asks for five bins, [0 5] gives one bin from 0 to 5, and an empty array fails validate_edges for
// having too few elements.
Status read_bins_argument(const Value& v, HistcountsOptions& o) {
    switch (v.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool: {
            o.num_bins = QV_TRY(read_num_bins(v));
            return qv::Ok{};
        }
        case Value::Kind::LogicalArray:
        case Value::Kind::Tensor: {
            const Tensor t = v.kind() == Value::Kind::Tensor ? v.as<Tensor>() : Tensor::from_logical(v.as<LogicalArray>());
            if (t.data.size() == 1) {
                o.num_bins = QV_TRY(count_from(t.data[0]));
                return qv::Ok{};
            }
            QV_CHECK(validate_edges(t.data.vec(), histcounts_edge_texts()));
            o.bin_edges = t.data.vec();
            return qv::Ok{};
        }
        case Value::Kind::GpuTensor: return qv::fail(fail_text("bin specification cannot be a gpuArray"));
        default: return qv::fail(fail_text("unsupported bin specification " + v.fmt_debug()));
    }
}

// Stores one option whose name is already trimmed and lowered. A repeated name overwrites the
// earlier value, and conflicts between different options are left to check_combination.
Status read_pair(const std::string& word, const Value& value, HistcountsOptions& o) {
    if (word == "numbins") {
        o.num_bins = QV_TRY(read_num_bins(value));
    } else if (word == "binedges") {
        std::vector<double> e = QV_TRY(option_tensor(value, "BinEdges"));
        QV_CHECK(validate_edges(e, histcounts_edge_texts()));
        o.bin_edges = std::move(e);
    } else if (word == "binwidth") {
        const double w = QV_TRY(option_scalar(value, "BinWidth"));
        if (!(w > 0 && std::isfinite(w))) return qv::fail(kErrors.row(kHistBinWidthInvalid));
        o.bin_width = w;
    } else if (word == "binlimits") {
        const std::vector<double> l = QV_TRY(option_tensor(value, "BinLimits"));
        if (l.size() != 2) return qv::fail(fail_text("BinLimits must contain exactly two elements"));
        if (l[0] > l[1]) return qv::fail(fail_text("BinLimits must be increasing"));
        // NaN passes the order test above because its comparisons are false, so this line is what
        // stops it. Equal limits are accepted here: integer_edges widens them, while the other
        // edge rules refuse a zero width.
        if (!std::isfinite(l[0]) || !std::isfinite(l[1])) return qv::fail(fail_text("BinLimits must be finite"));
        o.bin_limits = std::pair{l[0], l[1]};
    } else if (word == "binmethod") {
        auto text = option_word(value);
        if (!text) return qv::fail(fail_text("BinMethod must be a string"));
        auto m = method_from_word(*text);
        if (!m) return qv::fail(fail_text("unrecognised BinMethod value '" + *text + "'"));
        o.bin_method = *m;
    } else if (word == "normalization") {
        auto text = option_word(value);
        if (!text) return qv::fail(fail_text("Normalization must be a string"));
        auto n = normalization_from_word(*text);
        if (!n) return qv::fail(fail_text("unrecognised Normalization value '" + *text + "'"));
        o.normalization = *n;
    } else {
        return qv::fail(fail_text("unrecognised option '" + word + "'"));
    }
    return qv::Ok{};
}

// Runs once all arguments are read, so the order of the pairs doesn't matter and a leading bin
// count or edge vector takes part too: a count of 5 followed by BinWidth is refused. BinLimits may
// go with NumBins, BinWidth or BinMethod, but not with BinEdges.
Status check_combination(const HistcountsOptions& o) {
    if (o.bin_edges && (o.num_bins || o.bin_width || o.bin_limits))
        return qv::fail(fail_text("BinEdges cannot be combined with NumBins, BinWidth, or BinLimits"));
    if (o.bin_edges && o.bin_method) return qv::fail(kErrors.row(kHistBinMethodConflict));
    if (o.bin_method && (o.num_bins || o.bin_width)) return qv::fail(kErrors.row(kHistBinMethodConflict));
    if (o.num_bins && o.bin_width) return qv::fail(fail_text("specify only one of NumBins or BinWidth"));
    if (o.bin_limits) {
        auto [lo, hi] = *o.bin_limits;
        if (!std::isfinite(lo) || !std::isfinite(hi)) return qv::fail(fail_text("BinLimits must be finite"));
        if (lo > hi) return qv::fail(fail_text("BinLimits must be increasing"));
    }
    return qv::Ok{};
}

// Must come before any allocation or loop sized by nb; a saturated count is caught here too.
qv::Status<RuntimeError> check_bin_count(uint64_t nb, const EdgeTexts& t) {
    if (nb > kMaxBins) {
        return qv::fail(edge_error(t, t.builtin + ": " + std::to_string(nb) + " bins exceed the limit of " +
                                          std::to_string(kMaxBins)));
    }
    return qv::Ok{};
}

// Explicit limits win over the data. Without finite data the range is [0, 1], so empty input still
// yields edges.
std::pair<double, double> range_of(const AxisScan& d, const BinSettings& s) {
    if (s.bin_limits) return *s.bin_limits;
    if (d.has_finite) return {d.min, d.max};
    return {0.0, 1.0};
}

// e_i = i * step + lo for i = 0 .. nb, the last replaced by top.
Edges stepped_edges(double lo, double step, uint64_t nb, double top, const EdgeTexts& t) {
    // Passing this check also means nb + 1 cannot wrap.
    QV_CHECK(check_bin_count(nb, t));
    std::vector<double> e(nb + 1);
    for (uint64_t i = 0; i <= nb; ++i) e[i] = static_cast<double>(i) * step + lo;
    // Pins the last edge to top, so rounding in i * step cannot leave the maximum outside, and the
    // last bin may be narrower. With lo 0, step 0.3, four bins and top 1 the edges are 0, 0.3,
    // 0.6, 0.9, 1.
    e[nb] = top;
    // Catches a step too small to change lo at double precision, which would make neighbouring
    // edges equal.
    QV_CHECK(validate_edges(e, t));
    return e;
}

// Puts edges on whole numbers. Explicit limits stay as the outer edges even when fractional: [0.5,
// 3.2] gives 0.5, 1, 2, 3, 3.2. Without limits the range is rounded outwards, so data from 1.2 to
// 3.7 gives 1, 2, 3, 4.
Edges integer_edges(const AxisScan& d, const BinSettings& s, const EdgeTexts& t) {
    auto [lo, hi] = range_of(d, s);
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return qv::fail(edge_error(t, t.builtin + ": BinLimits must be finite for 'integers' BinMethod"));
    // Clamps first, because casting a double outside the int64_t range is undefined.
    auto to_i64 = [](double x) -> int64_t {
        if (std::isnan(x)) return 0;
        if (x >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
        if (x <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
        return static_cast<int64_t>(x);
    };
    std::vector<double> e;
    double top = 0;
    if (s.bin_limits) {
        // Equal limits get a top one unit above: [2, 2] yields edges 2 and 3.
        top = hi > lo ? hi : lo + 1;
        QV_CHECK(check_bin_count(saturating_count(std::ceil(hi) - std::ceil(lo)), t));
        e.push_back(lo);
        for (int64_t k = to_i64(std::ceil(lo)); static_cast<double>(k) < hi; ++k) {
            // Skips an integer equal to lo, or within 1e-12 of it, since lo is already an edge and
            // the edges must strictly increase.
            if (static_cast<double>(k) > lo + 1e-12) e.push_back(static_cast<double>(k));
        }
    } else {
        // Data with a single value is widened by half a unit each way before rounding: all values
        // 2 gives 1.5 and 2.5, hence edges 1, 2, 3.
        if (close_values(lo, hi)) {
            lo = d.min - 0.5;
            hi = d.min + 0.5;
        }
        const double start = std::floor(lo), end = std::ceil(hi);
        top = end > start ? end : start + 1;
        QV_CHECK(check_bin_count(saturating_count(top - start), t));
        e.push_back(start);
        for (int64_t k = to_i64(start) + 1; static_cast<double>(k) < top; ++k) e.push_back(static_cast<double>(k));
    }
    // Leaves out a top that nearly coincides with the last edge, which would make a sliver of a
    // bin.
    if (!close_values(e.back(), top)) e.push_back(top);
    // Reached when explicit limits differ by less than the closeness tolerance, so that top was
    // not added; a second edge is still required.
    if (e.size() == 1) e.push_back(top + 1);
    QV_CHECK(validate_edges(e, t));
    return e;
}

// Turns a bin method other than Integers into a width, then steps that width across the range.
// When no usable width results it falls back to the uniform rule. Options that passed
// check_combination carry no NumBins or BinWidth beside a method, so the fallback gives one
// centred bin for degenerate data or ten equal bins.
Edges width_edges(const AxisScan& d, const BinSettings& s, const EdgeTexts& t) {
    auto [lo, hi] = range_of(d, s);
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return qv::fail(edge_error(t, t.builtin + ": data range must be finite for BinMethod"));
    if (close_values(lo, hi)) {
        if (s.bin_limits) return qv::fail(edge_error(t, t.limits_zero_width));
        // Passes true to get the single centred bin, since a near-zero range gives no width to
        // work with.
        return uniform_bin_edges(d, s, true, t);
    }
    // Infinities would spoil the mean and the quantiles, so widths use finite values only. Values
    // outside BinLimits still take part, although the range comes from the limits.
    const std::vector<double> f = finite_values(d.values);
    if (f.empty()) return uniform_bin_edges(d, s, d.degenerate, t);
    const double range = hi - lo;
    if (range <= 0) return uniform_bin_edges(d, s, true, t);
    const size_t n = f.size();
    auto sorted = [&] {
        std::vector<double> v = f;
        sort_ascending(v);
        return v;
    };
    // Bin count ceil(log2(n) + 1), turned into a width: for n = 100 that is ceil(7.64) = 8, so an
    // eighth of the range.
    auto sturges = [&] {
        const double k = n < 2 ? 1.0 : std::max(std::ceil(std::log2(static_cast<double>(n)) + 1), 1.0);
        return range / static_cast<double>(saturating_count(k));
    };
    double w = 0;
    switch (*s.bin_method) {
        case BinMethod::Scott: w = scott_width(f, n); break;
        case BinMethod::Fd: w = freedman_diaconis_width(sorted(), n); break;
        case BinMethod::Sturges: w = sturges(); break;
        case BinMethod::Sqrt: {
            // For n = 10 this is ceil(3.16) = 4 bins.
            const double k = n == 0 ? 1.0 : std::max(std::ceil(std::sqrt(static_cast<double>(n))), 1.0);
            w = range / static_cast<double>(saturating_count(k));
            break;
        }
        // Auto ends up here, as axis_edges sends Integers elsewhere. A zero width means the rule
        // doesn't apply, so the next is tried. For 1 1 1 1 9 the quartiles coincide, Scott's rule
        // gives about 7.32, and the edges become 1, 8.32, 9.
        default:
            w = freedman_diaconis_width(sorted(), n);
            if (!(w > 0)) w = scott_width(f, n);
            if (!(w > 0)) w = sturges();
            break;
    }
    if (w > 0 && std::isfinite(w)) {
        // Rounds up so that the bins reach hi, with at least one bin; stepped_edges shortens the
        // last one to end at hi.
        const uint64_t nb = std::max<uint64_t>(saturating_count(std::ceil(range / w)), 1);
        return stepped_edges(lo, w, nb, hi, t);
    }
    return uniform_bin_edges(d, s, d.degenerate, t);
}

// The bin of v among m >= 2 edges, or -1. The guess from the mean width is only a hint: the
// answer is always the one bin with e[i] <= v < e[i + 1] (the last edge in the last bin).
struct BinFinder {
    // Borrowed from the span given to the constructor, so the edge storage must stay in place
    // while the finder is used.
    const double* e;
    int64_t bins;
    double lo, hi, scale;

    explicit BinFinder(std::span<const double> edges)
        : e(edges.data()),
          bins(static_cast<int64_t>(edges.size()) - 1),
          lo(edges.front()),
          hi(edges.back()),
          scale(static_cast<double>(edges.size() - 1) / (edges.back() - edges.front())) {}

    int64_t operator()(double v) const {
        // The negated test also sends NaN to -1; infinities lie outside finite edges.
        if (!(v >= lo && v <= hi)) return -1;
        // The last edge belongs to the last bin, whereas the half-open test below would place it
        // past the end.
        if (v == hi) return bins - 1;
        double g = (v - lo) * scale;
        // Rounding can bring the guess up to bins, so it is held to the last bin, which keeps e[i
        // + 1] within the array.
        int64_t i = g < static_cast<double>(bins) ? static_cast<int64_t>(g) : bins - 1;
        // A guess that is one bin off is corrected by a single step; a larger miss goes to the
        // binary search. With edges 0, 1, 10 and v = 3 the scale is 0.2, the guess is bin 0, and
        // the step up gives bin 1.
        if (v < e[i]) {
            --i;
            if (i < 0 || v < e[i]) return search(v);
        } else if (v >= e[i + 1]) {
            ++i;
            if (i >= bins || v >= e[i + 1]) return search(v);
        }
        return i;
    }
    // upper_bound finds the first edge above v, so the edge before it starts the bin, and a value
    // equal to an interior edge goes into the bin on its right.
    int64_t search(double v) const { return std::upper_bound(e, e + bins + 1, v) - e - 1; }
};

}  // namespace

// The tolerance is absolute for values up to 1 and relative beyond: 1e-12 near zero, 1e-6 near a
// million.
bool close_values(double a, double b) {
    return std::fabs(a - b) <= 1e-12 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

// Infinities stay in values but don't affect min and max. So values can be non-empty while
// has_finite is false, in which case min and max keep their zero defaults.
AxisScan scan_axis(std::span<const double> data) {
    AxisScan s;
    s.values.reserve(data.size());
    double mn = std::numeric_limits<double>::infinity(), mx = -mn;
    for (double v : data) {
        if (std::isnan(v)) continue;
        s.values.push_back(v);
        if (std::isfinite(v)) {
            mn = std::min(mn, v);
            mx = std::max(mx, v);
            s.has_finite = true;
        }
    }
    if (s.has_finite) {
        s.min = mn;
        s.max = mx;
        // True for a single finite value as well as for values that agree within the tolerance.
        s.degenerate = close_values(mn, mx);
    }
    return s;
}

EdgeTexts histcounts_edge_texts() {
    // The strings fill EdgeTexts in declaration order, so reordering its fields would swap
    // messages without a compile error.
    return {"histcounts", "histcounts: bin edges must contain at least two elements",
            "histcounts: bin edges must be finite numbers", "histcounts: bin edges must be strictly increasing",
            "histcounts: BinLimits must specify a non-zero width"};
}

EdgeTexts histcounts2_edge_texts(char axis) {
    const std::string p = std::string("histcounts2: ") + axis;
    return {"histcounts2", p + "BinEdges must contain at least two elements", p + "BinEdges must contain finite numbers",
            p + "BinEdges must be strictly increasing", p + "BinLimits must specify a non-zero width"};
}

RuntimeError edge_error(const EdgeTexts& t, std::string message) {
    return marvex_builtins::error_with_builtin(new_runtime_error(std::move(message)), t.builtin);
}

// Establishes what BinFinder relies on: at least two edges, finite and strictly increasing.
// Duplicates such as 0, 1, 1 are refused.
Status validate_edges(std::span<const double> edges, const EdgeTexts& t) {
    if (edges.size() < 2) return qv::fail(edge_error(t, t.edges_too_few));
    for (size_t i = 0; i + 1 < edges.size(); ++i) {
        // Comes before the order test because a comparison with NaN is false and would let it
        // through.
        if (!std::isfinite(edges[i]) || !std::isfinite(edges[i + 1])) return qv::fail(edge_error(t, t.edges_not_finite));
        if (edges[i] >= edges[i + 1]) return qv::fail(edge_error(t, t.edges_not_increasing));
    }
    return qv::Ok{};
}

// Equal bins across the range, from BinWidth if set, otherwise from NumBins or a default of 10.
// Degenerate data without limits gets bins centred on its value: for all values 5, a width of 2
// gives one bin from 4 to 6, and NumBins 4 splits 4.5 to 5.5 into quarters.
Edges uniform_bin_edges(const AxisScan& d, const BinSettings& s, bool degenerate, const EdgeTexts& t) {
    auto [lo, hi] = range_of(d, s);
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return qv::fail(edge_error(t, t.builtin + ": data range must be finite; specify BinLimits or BinEdges"));
    if (lo > hi) return qv::fail(edge_error(t, t.builtin + ": bin limits must be increasing"));
    if (s.bin_limits && close_values(lo, hi)) return qv::fail(edge_error(t, t.limits_zero_width));
    // Without finite data the centre is 0.
    const double c = d.has_finite ? d.min : 0.0;
    const bool centred = degenerate && !s.bin_limits;
    if (s.bin_width) {
        const double w = *s.bin_width;
        if (!(w > 0 && std::isfinite(w)))
            return qv::fail(edge_error(t, t.builtin + ": BinWidth must be a positive finite scalar"));
        if (centred) {
            lo = c - 0.5 * w;
            hi = c + 0.5 * w;
        }
        // A centred bin narrower than the closeness tolerance still gets a top one full width
        // above lo.
        const double top = close_values(lo, hi) ? lo + w : hi;
        const uint64_t nb = std::max<uint64_t>(saturating_count(std::ceil((top - lo) / w)), 1);
        return stepped_edges(lo, w, nb, top, t);
    }
    uint64_t n = s.num_bins.value_or(10);
    if (n == 0) return qv::fail(edge_error(t, t.builtin + ": NumBins must be a positive integer"));
    if (centred) {
        // The default drops from ten bins to one when the data is degenerate; an explicit NumBins
        // is kept.
        n = s.num_bins.value_or(1);
        lo = c - 0.5;
        hi = c + 0.5;
    }
    const double top = close_values(lo, hi) ? lo + 1 : hi;
    QV_CHECK(check_bin_count(n, t));
    return stepped_edges(lo, (top - lo) / static_cast<double>(n), n, top, t);
}

// Given edges come first, then a bin method, then the uniform rule. A method needs at least one
// non-NaN value; without any, the uniform rule supplies the edges.
Edges axis_edges(const AxisScan& d, const BinSettings& s, const EdgeTexts& t) {
    if (s.bin_edges) {
        QV_CHECK(validate_edges(*s.bin_edges, t));
        return *s.bin_edges;
    }
    if (s.bin_method && !d.values.empty()) {
        if (*s.bin_method == BinMethod::Integers) return integer_edges(d, s, t);
        return width_edges(d, s, t);
    }
    return uniform_bin_edges(d, s, d.degenerate, t);
}

std::vector<double> finite_values(std::span<const double> values) {
    std::vector<double> out;
    for (double v : values) {
        if (std::isfinite(v)) out.push_back(v);
    }
    return out;
}

// Insertion sort for up to 20 values, the library's stable sort beyond. Both keep equal values in
// order. The input must hold no NaN, which would break the ordering; width_edges passes finite
// values only.
void sort_ascending(std::vector<double>& values) {
    if (values.size() < 2) return;
    if (values.size() <= 20) {
        for (size_t i = 1; i < values.size(); ++i) {
            const double x = values[i];
            size_t j = i;
            for (; j > 0 && x < values[j - 1]; --j) values[j] = values[j - 1];
            values[j] = x;
        }
        return;
    }
    std::stable_sort(values.begin(), values.end());
}

// Scott's rule, 3.5 * s / cbrt(n), with the n - 1 sample variance. Returns 0, meaning no usable
// width, for fewer than two values or no spread.
double scott_width(std::span<const double> values, size_t n) {
    if (n < 2) return 0;
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += values[i];
    const double mean = sum / static_cast<double>(n);
    double ss = 0;
    for (size_t i = 0; i < n; ++i) ss += (values[i] - mean) * (values[i] - mean);
    const double var = ss / static_cast<double>(std::max<size_t>(n - 1, 1));
    if (var == 0) return 0;
    return 3.5 * std::sqrt(var) / std::pow(static_cast<double>(n), kThird);
}

// Twice the interquartile range over cbrt(n); the values must already be sorted. For 1 to 8 the
// quartiles are 2.75 and 6.25, so the width is 2 * 3.5 / 2 = 3.5. Returns 0 when the quartiles
// coincide.
double freedman_diaconis_width(std::span<const double> sorted, size_t n) {
    if (n < 2) return 0;
    const double iqr = linear_quantile(sorted, n, 0.75) - linear_quantile(sorted, n, 0.25);
    if (iqr <= 0) return 0;
    return 2 * iqr / std::pow(static_cast<double>(n), kThird);
}

double linear_quantile(std::span<const double> sorted, size_t n, double p) {
    p = std::clamp(p, 0.0, 1.0);
    const double pos = static_cast<double>(n - 1) * p;
    const double a = std::floor(pos), b = std::ceil(pos);
    const auto ia = static_cast<size_t>(a), ib = static_cast<size_t>(b);
    if (ia == ib) return sorted[ia];
    const double f = pos - a;
    return f * sorted[ib] + (1 - f) * sorted[ia];
}

// Writes one entry per value, -1 included, so indexes stay aligned with the input. bins must be at
// least as long as values, and edges must have passed validate_edges.
void locate_bins(std::span<const double> values, std::span<const double> edges, std::span<int64_t> bins) {
    const BinFinder find(edges);
    for (size_t k = 0; k < values.size(); ++k) bins[k] = find(values[k]);
}

qv::Result<HistcountsOptions, RuntimeError> parse_histcounts_options(std::span<const Value> args) {
    HistcountsOptions o;
    size_t start = 0;
    if (!args.empty()) {
        auto first = option_word(args[0]);
        // Anything but a known option name in first place is read as the bin specification, and
        // the pairs then start at the second argument.
        if (!first || !is_option_name(*first)) {
            QV_CHECK(read_bins_argument(args[0], o));
            start = 1;
        }
    }
    for (size_t i = start; i < args.size(); i += 2) {
        auto name = common::value_to_string(args[i]);
        if (!name) return qv::fail(fail_text("expected name/value pair arguments"));
        // The message quotes the name as the caller wrote it; trimming and lowering happen only
        // for the lookup below.
        if (i + 1 >= args.size()) return qv::fail(fail_text("missing value for option '" + *name + "'"));
        QV_CHECK(read_pair(ascii_lower(trim_unicode_space(*name)), args[i + 1], o));
    }
    QV_CHECK(check_combination(o));
    return o;
}

qv::Result<HistcountsResult, RuntimeError> compute_histcounts(Value data, std::span<const Value> args) {
    const HistcountsOptions o = QV_TRY(parse_histcounts_options(args));
    Tensor t;
    if (const auto* h = data.get_if<GpuTensorHandle>()) {
        t = QV_TRY(common::gather_to_host(*h));
    } else {
        auto converted = common::tensor::value_into_tensor("histcounts", std::move(data));
        if (!converted) return qv::fail(kErrors.message(std::move(converted).error()));
        t = std::move(converted).value();
    }
    return histcounts_from_values(t, o);
}

// Scans the data, picks edges, counts, then normalises in place. For data 0.5, 2, 2.5, 7 and edges
// 0, 1, 3 the counts are 1 and 2; Probability gives 1/3 and 2/3, CountDensity 1 and 1, Pdf 1/3 and
// 1/3, CumCount 1 and 3, Cdf 1/3 and 1.
qv::Result<HistcountsResult, RuntimeError> histcounts_from_values(const Tensor& data, const HistcountsOptions& o) {
    const AxisScan scan = scan_axis(data.data.vec());
    const EdgeTexts texts = histcounts_edge_texts();
    std::vector<double> e = QV_TRY(axis_edges(scan, o, texts));
    const size_t nb = e.size() - 1;
    std::vector<double> c(nb, 0.0);
    // Points into e, so e may be moved out only after the counting loop.
    const BinFinder find(e);
    for (double v : scan.values) {
        const int64_t i = find(v);
        if (i >= 0) c[static_cast<size_t>(i)] += 1;
    }
    // Sums the binned values only, so values outside the edges don't lower the probabilities. When
    // nothing was binned, the modes that divide by total yield zeros instead of NaN.
    double total = 0;
    for (double x : c) total += x;
    switch (o.normalization) {
        case Normalization::Count: break;
        case Normalization::Probability:
            for (double& x : c) x = total > 0 ? x / total : 0;
            break;
        case Normalization::CountDensity:
            for (size_t i = 0; i < nb; ++i) c[i] = e[i + 1] - e[i] > 0 ? c[i] / (e[i + 1] - e[i]) : 0;
            break;
        case Normalization::Pdf:
            for (size_t i = 0; i < nb; ++i) {
                const double w = e[i + 1] - e[i];
                c[i] = total > 0 && w > 0 ? c[i] / (w * total) : 0;
            }
            break;
        case Normalization::CumCount:
        case Normalization::Cdf: {
            double run = 0;
            for (double& x : c) {
                run += x;
                x = run;
            }
            // Cdf is the running count divided by the total, so its last bin is 1 whenever
            // something was counted.
            if (o.normalization == Normalization::Cdf) {
                for (double& x : c) x = total > 0 ? x / total : 0;
            }
            break;
        }
    }
    auto counts = make_tensor(std::move(c), {1, nb});
    if (!counts) return qv::fail(fail_text(counts.error()));
    auto edges = make_tensor(std::move(e), {1, nb + 1});
    if (!edges) return qv::fail(fail_text(edges.error()));
    return HistcountsResult{std::move(counts).value(), std::move(edges).value()};
}

}  // namespace marvex_runtime::builtins::stats::hist
