// histcounts2: counts paired observations into a grid of bins with per-axis bin settings.
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/deal.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-runtime/builtins/stats/hist/bin_engine.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::stats::hist::histcounts2 {

namespace {

// Counts pairs (x, y) into a two-dimensional grid and normalises the result on request. Options
// are parsed first into one BinSettings per axis, from positional arguments and then name/value
// pairs, and checked for conflicts once all are read. The data is then brought to the host, each
// axis gets its edges and a bin index per element, and pairs with an index on both axes are
// counted. The grid is column-major with X bins as rows, a layout that counting and normalisation
// must share. Grid and edges are finally packed according to the requested output count.
constexpr std::string_view kName = "histcounts2";

constexpr ParamDoc kX{.name = "X", .description = "X-axis input data.", .kind = ParamKind::Any};
constexpr ParamDoc kY{.name = "Y", .description = "Y-axis input data.", .kind = ParamKind::Any};
constexpr ParamDoc kBins{
    .name = "bins", .description = "NumBins scalar/vector or positional edge specification.", .kind = ParamKind::Any};
constexpr ParamDoc kBinsX{.name = "binsX", .description = "X-axis NumBins scalar or edge vector.", .kind = ParamKind::Any};
constexpr ParamDoc kBinsY{.name = "binsY", .description = "Y-axis NumBins scalar or edge vector.", .kind = ParamKind::Any};
constexpr ParamDoc kPairs{.name = "name_value",
                          .description = "Name/value pairs controlling binning and normalization.",
                          .kind = ParamKind::Any,
                          .repeating = true};
constexpr ParamDoc kN{.name = "N", .description = "2-D histogram bin counts.", .kind = ParamKind::Array};
constexpr ParamDoc kXe{.name = "Xedges", .description = "X-axis bin edges.", .kind = ParamKind::Array};
constexpr ParamDoc kYe{.name = "Yedges", .description = "Y-axis bin edges.", .kind = ParamKind::Array};

constexpr ParamDoc kInXY[] = {kX, kY};
constexpr ParamDoc kInBins[] = {kX, kY, kBins};
constexpr ParamDoc kInBoth[] = {kX, kY, kBinsX, kBinsY};
constexpr ParamDoc kInPairs[] = {kX, kY, kPairs};
constexpr ParamDoc kOut1[] = {kN};
constexpr ParamDoc kOut2[] = {kN, kXe};
constexpr ParamDoc kOut3[] = {kN, kXe, kYe};
constexpr SignatureForm kForms[] = {
    {.form = "N = histcounts2(X, Y)", .inputs = kInXY, .outputs = kOut1},
    {.form = "N = histcounts2(X, Y, bins)", .inputs = kInBins, .outputs = kOut1},
    {.form = "N = histcounts2(X, Y, binsX, binsY)", .inputs = kInBoth, .outputs = kOut1},
    {.form = "N = histcounts2(X, Y, Name, Value, ...)", .inputs = kInPairs, .outputs = kOut1},
    {.form = "[N, Xedges] = histcounts2(X, Y)", .inputs = kInXY, .outputs = kOut2},
    {.form = "[N, Xedges] = histcounts2(X, Y, bins)", .inputs = kInBins, .outputs = kOut2},
    {.form = "[N, Xedges, Yedges] = histcounts2(X, Y)", .inputs = kInXY, .outputs = kOut3},
    {.form = "[N, Xedges, Yedges] = histcounts2(X, Y, binsX, binsY)", .inputs = kInBoth, .outputs = kOut3},
    {.form = "[N, Xedges, Yedges] = histcounts2(X, Y, Name, Value, ...)", .inputs = kInPairs, .outputs = kOut3},
};
constexpr ErrorRow kRows[] = {
    {"MX.HISTCOUNTS2.INVALID_ARGUMENT", "Arguments are malformed, inconsistent, or unsupported.",
     "histcounts2: invalid argument", "Marvex:histcounts2:InvalidArgument"},
    {"MX.HISTCOUNTS2.NUMBINS_INVALID", "NumBins is zero, negative, non-finite, or non-integer.",
     "histcounts2: NumBins must be a positive finite scalar", "Marvex:histcounts2:NumBinsInvalid"},
    {"MX.HISTCOUNTS2.BINMETHOD_CONFLICT", "BinMethod is combined with incompatible bin controls.",
     "histcounts2: BinMethod cannot be combined with BinEdges, NumBins, or BinWidth",
     "Marvex:histcounts2:BinMethodConflict"},
    {"MX.HISTCOUNTS2.INTERNAL", "Internal tensor conversion or allocation fails.", "histcounts2: internal operation failed",
     "Marvex:histcounts2:Internal"},
};
// The enumerators index kRows by position, so a row added, removed or moved there needs the same
// change here; otherwise kErrors.row reports the wrong message and identifier.
enum Row : size_t { kInvalidArgument, kNumBinsInvalid, kBinMethodConflict, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "histcounts2"}};
constexpr GpuOpSpec kGpu{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "histcounts2"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Providers may install a custom 2-D histogram kernel; current builds gather to host memory.",
};
constexpr FusionSpec kFusion{
    .kind = 2, .name = kName, .notes = "Histogram binning terminates fusion chains and materialises host-resident outputs."};

using Status = qv::Status<RuntimeError>;
template <class T>
using Result = qv::Result<T, RuntimeError>;

struct Options {
    // Index 0 is the X axis and index 1 the Y axis throughout the parsing code. A field left unset
    // means the caller gave no such setting, which is what check_axis_spec tests.
    BinSettings axis[2];
    Normalization normalization = Normalization::Count;
};

RuntimeError fail_text(const std::string& text) { return kErrors.message("histcounts2: " + text); }

bool is_text(const Value& v) {
    const auto k = v.kind();
    return k == Value::Kind::String || k == Value::Kind::StringArray || k == Value::Kind::CharArray;
}

// Returns the elements in storage order and drops the shape, so a row and a column of edges are
// equivalent. A GPU tensor is refused here rather than gathered, unlike the data arguments, which
// to_tensor fetches to the host.
Result<std::vector<double>> option_vector(const Value& v, const std::string& label) {
    if (v.kind() == Value::Kind::GpuTensor) return qv::fail(fail_text(label + " must be numeric"));
    auto t = common::tensor::value_into_tensor(kName, v);
    if (!t) return qv::fail(fail_text(label + " must be numeric"));
    return t.value().data.vec();
}

// Reads a single number by value kind. Arrays are accepted when they hold exactly one element, so
// [3] works like 3, while [1 2] fails as not a scalar.
Result<double> option_scalar(const Value& v, const std::string& label) {
    switch (v.kind()) {
        case Value::Kind::Int: return static_cast<double>(v.as<IntValue>().to_i64());
        case Value::Kind::Num: return v.as<double>();
        case Value::Kind::Bool: return v.as<bool>() ? 1.0 : 0.0;
        case Value::Kind::LogicalArray:
        case Value::Kind::Tensor: {
            const auto t = common::tensor::value_into_tensor(kName, v).value();
            if (t.data.size() != 1) return qv::fail(fail_text(label + " must be a scalar"));
            return t.data[0];
        }
        default: return qv::fail(fail_text(label + " must be numeric, got " + v.fmt_debug()));
    }
}

Result<uint64_t> num_bins(double v) {
    // Written as a negated condition so that NaN, for which v > 0 is false, is rejected together
    // with zero, negatives and infinity.
    if (!(v > 0 && std::isfinite(v))) return qv::fail(kErrors.row(kNumBinsInvalid));
    const double r = std::round(v);
    // Allows only rounding noise around an integer: 2.5 rounds to 3, differs by 0.5 and fails. A
    // tiny positive value such as 1e-300 rounds to 0 within the tolerance and is returned as 0, so
    // callers cannot assume the result is at least 1.
    if (std::fabs(v - r) > 2.220446049250313e-16) return qv::fail(fail_text("NumBins must be an integer"));
    // Converting a double of 2^64 or more to uint64_t is undefined behaviour, and the literal
    // itself rounds to 2^64 as a double. Such counts saturate at the largest integer instead.
    if (r >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(r);
}

Result<double> bin_width(double w, const std::string& label) {
    // The negated test also catches NaN, which a plain w <= 0 check would let through.
    if (!(w > 0 && std::isfinite(w))) return qv::fail(fail_text(label + " must be a positive finite scalar"));
    return w;
}

Status set_limits(BinSettings& s, double lo, double hi, const std::string& label) {
    // Equal limits pass, so [2 2] is stored and its meaning is decided when the edges are built.
    // NaN also gets past this comparison, because lo > hi is false for it, and is caught by the
    // finiteness check that follows; [0 NaN] therefore reports "must be finite".
    if (lo > hi) return qv::fail(fail_text(label + " must be increasing"));
    if (!std::isfinite(lo) || !std::isfinite(hi)) return qv::fail(fail_text(label + " must be finite"));
    s.bin_limits = std::pair{lo, hi};
    return qv::Ok{};
}

// Trims and lowers the text so that option words match regardless of case and surrounding blanks.
// An empty optional means the value has no string form, which callers report differently from an
// unknown word.
std::optional<std::string> option_word(const Value& v) {
    auto text = common::value_to_string(v);
    if (!text) return std::nullopt;
    return ascii_lower(trim_unicode_space(*text));
}

Result<BinMethod> bin_method(const Value& v, const std::string& label) {
    auto w = option_word(v);
    if (!w) return qv::fail(fail_text(label + " must be a string"));
    if (*w == "auto") return BinMethod::Auto;
    if (*w == "scott") return BinMethod::Scott;
    if (*w == "fd" || *w == "freedmandiaconis") return BinMethod::Fd;
    if (*w == "sturges") return BinMethod::Sturges;
    if (*w == "sqrt") return BinMethod::Sqrt;
    if (*w == "integers") return BinMethod::Integers;
    // The message quotes the trimmed, lowered word rather than the caller's spelling.
    return qv::fail(fail_text("unrecognised BinMethod value '" + *w + "'"));
}

Result<Normalization> normalization(const Value& v) {
    auto w = option_word(v);
    if (!w) return qv::fail(fail_text("Normalization must be a string"));
    if (*w == "count") return Normalization::Count;
    if (*w == "probability") return Normalization::Probability;
    if (*w == "countdensity") return Normalization::CountDensity;
    if (*w == "pdf" || *w == "probabilitydensity") return Normalization::Pdf;
    if (*w == "cumcount") return Normalization::CumCount;
    if (*w == "cdf") return Normalization::Cdf;
    return qv::fail(fail_text("unrecognised Normalization value '" + *w + "'"));
}

Status set_edges(BinSettings& s, std::vector<double> e, int axis) {
    // Validation runs before the move, so a rejected vector never reaches the settings. The axis
    // only selects the letter used in the error texts.
    QV_CHECK(validate_edges(e, histcounts2_edge_texts(axis == 0 ? 'X' : 'Y')));
    s.bin_edges = std::move(e);
    return qv::Ok{};
}

// One name/value pair; `word` trimmed and lowered.
Status read_pair(const std::string& word, const Value& v, Options& o) {
    const std::string letters[2] = {"X", "Y"};
    // Names without an axis letter set both axes. Each pair simply overwrites the field it names,
    // so 'BinWidth', 2 followed by 'XBinWidth', 3 leaves X at 3 and Y at 2.
    if (word == "numbins" || word == "binwidth") {
        const bool count = word == "numbins";
        const std::string label = count ? "NumBins" : "BinWidth";
        const std::vector<double> n = QV_TRY(option_vector(v, label));
        if (n.size() != 1 && n.size() != 2) return qv::fail(fail_text(label + " must be a scalar or two-element vector"));
        for (int a = 0; a < 2; ++a) {
            // A single value serves both axes; with two values, the first goes to X and the second
            // to Y. For example, 'NumBins', [1 2] gives one X bin and two Y bins.
            const double x = n[n.size() == 2 ? a : 0];
            if (count) {
                o.axis[a].num_bins = QV_TRY(num_bins(x));
            } else {
                o.axis[a].bin_width = QV_TRY(bin_width(x, label));
            }
        }
        return qv::Ok{};
    }
    if (word == "binlimits") {
        const std::vector<double> l = QV_TRY(option_vector(v, "BinLimits"));
        if (l.size() == 4) {
            // Both pairs are compared before either is stored, so a reversed Y pair is reported
            // ahead of a non-finite X limit. In [0 1 3 2] the X pair is fine, but 3 > 2 fails the
            // call.
            if (l[0] > l[1] || l[2] > l[3]) return qv::fail(fail_text("BinLimits must be increasing"));
            QV_CHECK(set_limits(o.axis[0], l[0], l[1], "BinLimits"));
            return set_limits(o.axis[1], l[2], l[3], "BinLimits");
        }
        if (l.size() != 2) return qv::fail(fail_text("BinLimits must contain two or four elements"));
        // Two elements are one range shared by both axes, not one limit per axis.
        QV_CHECK(set_limits(o.axis[0], l[0], l[1], "BinLimits"));
        return set_limits(o.axis[1], l[0], l[1], "BinLimits");
    }
    if (word == "binmethod") {
        const BinMethod m = QV_TRY(bin_method(v, "BinMethod"));
        o.axis[0].bin_method = o.axis[1].bin_method = m;
        return qv::Ok{};
    }
    if (word == "normalization") {
        o.normalization = QV_TRY(normalization(v));
        return qv::Ok{};
    }
    // The remaining names start with an axis letter. `word` is already lowered, so it is matched
    // against the lower-case letter, while the upper-case one is used only for labels in messages.
    for (int a = 0; a < 2; ++a) {
        const std::string lower = a == 0 ? "x" : "y";
        const std::string& L = letters[a];
        if (word == lower + "binwidth") {
            // Uses the scalar reader, so a two-element width is refused here although the shared
            // BinWidth accepts one.
            const double w = QV_TRY(option_scalar(v, L + "BinWidth"));
            o.axis[a].bin_width = QV_TRY(bin_width(w, L + "BinWidth"));
            return qv::Ok{};
        }
        if (word == lower + "binlimits") {
            const std::vector<double> l = QV_TRY(option_vector(v, L + "BinLimits"));
            if (l.size() != 2) return qv::fail(fail_text(L + "BinLimits must contain exactly two elements"));
            return set_limits(o.axis[a], l[0], l[1], L + "BinLimits");
        }
        if (word == lower + "binedges") {
            std::vector<double> e = QV_TRY(option_vector(v, L + "BinEdges"));
            return set_edges(o.axis[a], std::move(e), a);
        }
        if (word == lower + "binmethod") {
            o.axis[a].bin_method = QV_TRY(bin_method(v, L + "BinMethod"));
            return qv::Ok{};
        }
    }
    return qv::fail(fail_text("unrecognised option '" + word + "'"));
}

// Checks one axis for settings that exclude each other. It has to run after all arguments are
// read, since positional values and pairs fill the same fields and a conflict can arise in any
// order. Limits may accompany a count, a width or a method, but not explicit edges.
Status check_axis_spec(const BinSettings& s, char axis) {
    const std::string L(1, axis);
    if (s.bin_edges && (s.num_bins || s.bin_width || s.bin_limits)) {
        return qv::fail(fail_text(L + "BinEdges cannot be combined with NumBins, " + L + "BinWidth, or " + L +
                                  "BinLimits"));
    }
    // Comes after the edges check, so edges with a count report the edges message even if a method
    // is also present, while edges with only a method reach this row and its identifier.
    if (s.bin_method && (s.bin_edges || s.num_bins || s.bin_width)) return qv::fail(kErrors.row(kBinMethodConflict));
    if (s.num_bins && s.bin_width) return qv::fail(fail_text("specify only one of NumBins or " + L + "BinWidth"));
    return qv::Ok{};
}

// Positional bin arguments at the front of `rest`; returns where the pairs begin.
Result<size_t> read_positional(std::span<const Value> rest, Options& o) {
    // Text in first place means the name/value pairs start at once and no positional bins were
    // given.
    if (rest.empty() || is_text(rest[0])) return size_t{0};
    // A lone positional argument is always read as counts, never as edges: [2 1] means two X bins
    // and one Y bin, and three elements are an error.
    if (rest.size() == 1 || is_text(rest[1])) {
        const std::vector<double> n = QV_TRY(option_vector(rest[0], "NumBins"));
        if (n.size() != 1 && n.size() != 2) return qv::fail(fail_text("NumBins must be a scalar or two-element vector"));
        for (int a = 0; a < 2; ++a) o.axis[a].num_bins = QV_TRY(num_bins(n[n.size() == 2 ? a : 0]));
        return size_t{1};
    }
    std::vector<double> vx = QV_TRY(option_vector(rest[0], "positional X argument"));
    std::vector<double> vy = QV_TRY(option_vector(rest[1], "positional Y argument"));
    // With two positional arguments, their lengths decide the meaning: two single values are
    // counts, two vectors of at least two values are edges. A mix such as [1 2] with 5, or an
    // empty vector, falls to the error branch.
    if (vx.size() == 1 && vy.size() == 1) {
        for (int a = 0; a < 2; ++a) {
            const double x = QV_TRY(option_scalar(rest[a], "NumBins"));
            o.axis[a].num_bins = QV_TRY(num_bins(x));
        }
    } else if (vx.size() >= 2 && vy.size() >= 2) {
        QV_CHECK(set_edges(o.axis[0], std::move(vx), 0));
        QV_CHECK(set_edges(o.axis[1], std::move(vy), 1));
    } else {
        return qv::fail(
            fail_text("positional bin arguments must either specify two edge vectors or two scalar bin counts"));
    }
    return size_t{2};
}

Result<Options> parse_options(std::span<const Value> rest) {
    Options o;
    const size_t start = QV_TRY(read_positional(rest, o));
    // Walks in steps of two from the first argument after the positional ones. A name without a
    // partner is caught before rest[i + 1] is read, and that message quotes the name as the caller
    // wrote it.
    for (size_t i = start; i < rest.size(); i += 2) {
        auto name = common::value_to_string(rest[i]);
        if (!name) return qv::fail(fail_text("expected name/value pair arguments"));
        if (i + 1 >= rest.size()) return qv::fail(fail_text("missing value for option '" + *name + "'"));
        QV_CHECK(read_pair(ascii_lower(trim_unicode_space(*name)), rest[i + 1], o));
    }
    QV_CHECK(check_axis_spec(o.axis[0], 'X'));
    QV_CHECK(check_axis_spec(o.axis[1], 'Y'));
    return o;
}

// Brings one data argument to the host: a GPU handle is gathered, anything else goes through the
// tensor conversion, whose error text is passed on under this builtin's error table.
Result<Tensor> to_tensor(Value v) {
    if (const auto* h = v.get_if<GpuTensorHandle>()) return common::gather_to_host(*h);
    auto t = common::tensor::value_into_tensor(kName, std::move(v));
    if (!t) return qv::fail(kErrors.message(std::move(t).error()));
    return std::move(t).value();
}

void normalise(std::vector<double>& c, std::span<const double> xe, std::span<const double> ye, Normalization n) {
    const size_t bx = xe.size() - 1;
    double total = 0;
    // The total is taken before any cell changes and covers only counted pairs. Pairs dropped for
    // lying outside the bins or having no bin on one axis do not lower the probabilities of the
    // rest.
    for (double v : c) total += v;
    // Splits the column-major index: k % bx is the X bin and k / bx the Y bin. With X edges [0 1
    // 2] and Y edges [0 1 3], bx is 2, so k = 3 gives X bin 1 and Y bin 1 with area (2 - 1) * (3 -
    // 1) = 2.
    auto area = [&](size_t k) { return (xe[k % bx + 1] - xe[k % bx]) * (ye[k / bx + 1] - ye[k / bx]); };
    switch (n) {
        case Normalization::Count: break;
        case Normalization::Probability:
            // The guard turns an empty histogram into zeros rather than NaN from 0 / 0.
            for (double& v : c) v = total > 0 ? v / total : 0;
            break;
        case Normalization::CountDensity:
            for (size_t k = 0; k < c.size(); ++k) c[k] = area(k) > 0 ? c[k] / area(k) : 0;
            break;
        case Normalization::Pdf:
            // Dividing by area and total makes the cells integrate to 1. One of two counted pairs
            // in a cell of area 2 gives 1 / (2 * 2) = 0.25.
            for (size_t k = 0; k < c.size(); ++k) c[k] = total > 0 && area(k) > 0 ? c[k] / (area(k) * total) : 0;
            break;
        case Normalization::CumCount:
        case Normalization::Cdf: {
            // The sum runs in storage order, down each X column and on into the next Y bin, not as
            // a two-way cumulative table. Counts [0 1; 1 0] are stored as 0, 1, 1, 0 and become 0,
            // 1, 2, 2, which reads as [0 2; 1 2].
            double run = 0;
            for (double& v : c) {
                run += v;
                v = n == Normalization::Cdf ? (total > 0 ? run / total : 0) : run;
            }
            break;
        }
    }
}

BuiltinResult histcounts2_builtin(BuiltinArgs args) {
    if (args.size() < 2) return qv::fail(new_runtime_error("expected at least 2 args, got " + std::to_string(args.size())));
    // Options are parsed before the data is converted, so a bad option is reported ahead of bad
    // data and before any GPU gather. The span skips X and Y, which are moved out afterwards.
    const Options o = QV_TRY(parse_options(std::span<const Value>(args).subspan(2)));
    const Tensor x = QV_TRY(to_tensor(std::move(args[0])));
    const Tensor y = QV_TRY(to_tensor(std::move(args[1])));
    // Element counts are compared before shapes to give the more specific message: [1 2 3] with [1
    // 2 3 4] fails here, while [1 2 3] with [1; 2; 3] passes and fails on size.
    if (x.data.size() != y.data.size()) return qv::fail(fail_text("X and Y must contain the same number of elements"));
    if (x.shape != y.shape) return qv::fail(fail_text("X and Y must be the same size"));
    // Each axis derives its edges from its own data and settings alone, so an element can shape
    // the edges even if its pair is later left uncounted.
    const std::vector<double> xe = QV_TRY(axis_edges(scan_axis(x.data.vec()), o.axis[0], histcounts2_edge_texts('X')));
    const std::vector<double> ye = QV_TRY(axis_edges(scan_axis(y.data.vec()), o.axis[1], histcounts2_edge_texts('Y')));
    const uint64_t bx = xe.size() - 1, by = ye.size() - 1;
    // Dividing instead of multiplying avoids overflow of bx * by, and the check precedes the
    // allocation of the grid. For 100000 by 100000 with a limit of 100000000, the quotient is
    // 1000, which 100000 exceeds. Both axes need at least one bin, or the division fails.
    if (bx > kMaxBins / by) {
        return qv::fail(fail_text("a grid of " + std::to_string(bx) + "-by-" + std::to_string(by) +
                                  " bins exceeds the limit of " + std::to_string(kMaxBins)));
    }
    const size_t n = x.data.size();
    std::vector<int64_t> ix(n), iy(n);
    locate_bins(x.data.vec(), xe, ix);
    locate_bins(y.data.vec(), ye, iy);
    std::vector<double> counts(bx * by, 0.0);
    for (size_t k = 0; k < n; ++k) {
        // A negative index marks an element without a bin, and a pair counts only when both
        // indices are valid. The X index varies fastest, matching the {bx, by} shape given to
        // make_tensor below and the index split in normalise.
        if (ix[k] >= 0 && iy[k] >= 0) counts[static_cast<uint64_t>(ix[k]) + static_cast<uint64_t>(iy[k]) * bx] += 1;
    }
    normalise(counts, xe, ye, o.normalization);
    auto grid = make_tensor(std::move(counts), {bx, by});
    // Edges are returned as rows with one element more than the bins of their axis.
    auto xt = make_tensor(xe, {1, bx + 1});
    auto yt = make_tensor(ye, {1, by + 1});
    if (!grid || !xt || !yt) return qv::fail(fail_text(!grid ? grid.error() : !xt ? xt.error() : yt.error()));
    Value nv = QV_TRY(common::tensor::tensor_result_into_value(std::move(grid).value()));
    const OutputCount count = requested_output_count();
    // Without a requested count the grid is returned bare; any explicit count, including 1, yields
    // an output list.
    if (!count) return nv;
    std::vector<Value> outs{std::move(nv), Value(std::move(xt).value()), Value(std::move(yt).value())};
    // Shrinks the three values to the requested number, so a count of 0 gives an empty list. A
    // count above three keeps them all and leaves the remaining slots to make_output_list.
    outs.resize(std::min<size_t>(*count, 3));
    if (*count <= 3) return Value(OutputList{std::move(outs)});
    auto list = common::make_output_list(*count, std::move(outs));
    if (!list) return qv::fail(fail_text(list.error()));
    return std::move(list).value();
}

// Two dimensions: the element counts (minus 1) of the first two later argument types with two or more.
Type histcounts2_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    // Both dimensions start as unknown and stay so unless a later argument type fixes them, since
    // default and automatic binning depend on run-time values.
    marvex_builtins::Dims dims{std::nullopt, std::nullopt};
    size_t found = 0;
    for (size_t i = 2; i < args.size() && found < 2; ++i) {
        const auto k = args[i].kind();
        if (k != Type::Kind::Tensor && k != Type::Kind::Logical) continue;
        auto n = common::type_element_count(args[i]);
        // `found` advances only on a match, so scalars and types of unknown size do not use up a
        // dimension. Edge types of six and five elements resolve to 5-by-4.
        if (n && *n >= 2) dims[found++] = *n - 1;
    }
    return Type::Tensor{dims};
}

// Construction at namespace scope makes the builtin available by name without an explicit call
// here. The tables it points to are constants of static storage duration, so the pointers stay
// valid.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Count paired observations in 2-D histogram bins.",
    .category = "stats/hist",
    .keywords = "histcounts2,2d histogram,joint distribution,binning,probability,gpu",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = histcounts2_result_type,
    .implementation = histcounts2_builtin,
    .accel_tags = {AccelTag::Reduction},
    .signature = &kSignature,
    .gpu = &kGpu,
    .fusion = &kFusion,
});

}  // namespace

}  // namespace marvex_runtime::builtins::stats::hist::histcounts2
