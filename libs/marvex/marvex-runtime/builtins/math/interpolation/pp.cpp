/*
 * Takes sample arguments to a piecewise polynomial and on to a result. Samples are gathered to the
 * host and checked, a builder passed in by the caller computes the coefficients, and the record is
 * then either packed into a struct or evaluated at query points. A struct that comes in as an
 * argument is checked field by field before it becomes a record again. The linear and nearest
 * methods skip the record and read the samples directly. Both routes find their place by binary
 * search and so depend on breaks that passed validate_breaks.
 */
#include "marvex/marvex-runtime/builtins/math/interpolation/pp.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_for_count.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-runtime/builtins/common/vector_shape.hpp"

namespace marvex_runtime::builtins::math::interpolation::pp {

namespace {

RuntimeError plain(std::string_view name, std::string_view text) {
    return new_runtime_error(fmt::format("{}: {}", name, text));
}

// The gathered value as a real tensor; a conversion failure as "{name}: {message}".
Step<Tensor> host_tensor(const Value& v, std::string_view name) {
    // An error of the gather itself is passed on as it is; only conversion errors get the name
    // prefix below.
    Value host = QV_TRY(gather_if_needed(v));
    auto t = common::tensor::value_into_tensor(name, std::move(host));
    if (!t) return qv::fail(plain(name, t.error()));
    return std::move(t).value();
}

// Converting a double of 2^64 or more to uint64_t is undefined, so such values become the maximum
// instead. The literal rounds to 2^64 as a double, hence the >= test. read_pp_struct refuses that
// maximum as a piece count.
uint64_t saturating_count(double v) {
    if (v >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(v);
}

// pieces, order or dim: a positive integral scalar (within 1e-9 of an integer).
Step<uint64_t> read_pp_count_field(const StructValue& s, std::string_view field, std::string_view name) {
    const Value* v = s.fields.find(field);
    if (!v) return qv::fail(new_runtime_error(fmt::format("{}: pp struct is missing {}", name, field)));
    Value host = QV_TRY(gather_if_needed(*v));
    auto scalar = common::tensor::scalar_f64_from_value(host);
    if (!scalar) return qv::fail(plain(name, scalar.error()));
    if (!*scalar) return qv::fail(new_runtime_error(fmt::format("{}: pp field {} must be scalar", name, field)));
    const double x = **scalar;
    const double r = std::round(x);
    // The lower bound is tested on x and not on r: 3.0000000001 reads as 3, while 0.9999999999 is
    // refused although it rounds to 1.
    if (!std::isfinite(x) || x < 1.0 || std::abs(x - r) > 1e-9)
        return qv::fail(new_runtime_error(fmt::format("{}: pp field {} must be a positive integer", name, field)));
    return saturating_count(r);
}

}  // namespace

Step<VectorArgument> read_vector_argument(const Value& v, std::string_view name, std::string_view label) {
    Tensor t = QV_TRY(host_tensor(v, name));
    // A scalar or empty value passes whatever its shape. When it stands for breaks,
    // validate_breaks then refuses it by its count.
    if (!common::is_vector_shape(t.shape) && t.data.size() >= 2)
        return qv::fail(new_runtime_error(fmt::format("{}: {} must be a vector", name, label)));
    return VectorArgument{std::move(t.data), std::move(t.shape)};
}

// Establishes what later steps assume: the spacings they divide by are positive, the binary
// searches see sorted data, and size() - 1 cannot wrap.
qv::Result<void, RuntimeError> validate_breaks(std::span<const double> x, std::string_view name) {
    if (x.size() < 2) return qv::fail(plain(name, "X must contain at least two points"));
    for (double v : x)
        if (!std::isfinite(v)) return qv::fail(plain(name, "X must be finite"));
    // The negated comparison refuses equal neighbours too: 0, 1, 1 fails at i = 1.
    for (size_t i = 0; i + 1 < x.size(); ++i)
        if (!(x[i] < x[i + 1])) return qv::fail(plain(name, "X must be strictly increasing"));
    return {};
}

// Decides how Y is split into series. With three breaks, a 1 x 3 Y is one series, and a 3 x 2 Y is
// two series with value_shape {2}. A 2 x 3 Y passes the divisibility test, since 6 % 3 is 0, but
// fails later because its first dimension is not 3.
Step<SampleSet> build_samples(CowVec<double> x, Tensor y, std::string_view name) {
    // Has to come first: it rules out n = 0, which would make c % n below undefined.
    QV_TRY(validate_breaks(x.vec(), name));
    const uint64_t n = x.size();
    const uint64_t c = y.data.size();
    // Both buffers are moved here, so n and c had to be read earlier; y.shape is left in place and
    // still used below.
    SampleSet out{std::move(x), std::move(y.data), {}, 1};
    if (c != n && c % n != 0)
        return qv::fail(plain(name, "Y length must match X or have X as its first dimension"));
    const Shape s = common::shape_for_count(y.shape, c);
    if (c == n && common::is_vector_shape(s)) return out;
    if (!s.empty() && s[0] == n) {
        out.dim = c / n;
        out.value_shape = s.size() == 1 ? Shape{c / n} : Shape(s.begin() + 1, s.end());
        return out;
    }
    // Y may still have n elements in a shape that is neither a vector nor led by n; it then counts
    // as one series.
    if (c != n) return qv::fail(plain(name, "size of Y must be compatible with X"));
    return out;
}

// The shape of X is checked before Y is converted, but the values of X only afterwards in
// build_samples. If both arguments are bad, that order decides which error is reported.
Step<SampleSet> read_samples(const Value& x, const Value& y, std::string_view name) {
    VectorArgument xs = QV_TRY(read_vector_argument(x, name, "X"));
    Tensor ys = QV_TRY(host_tensor(y, name));
    return build_samples(std::move(xs.values), std::move(ys), name);
}

// Non-finite samples are caught here, because build_samples tests only X for finiteness. Overflow
// in a builder's arithmetic ends up here as well.
qv::Result<void, RuntimeError> check_coefficients_finite(std::span<const double> coefs, std::string_view name) {
    for (double c : coefs)
        if (!std::isfinite(c)) return qv::fail(plain(name, "interpolation coefficients must be finite"));
    return {};
}

// Three breaks with two cubic series give a 1 x 3 breaks row and 4 x 4 coefs, one row per piece
// and series. The counts are stored as doubles, which read_pp_count_field turns back into
// integers.
Step<Value> pp_to_struct(const PiecewisePolynomial& pp, std::string_view name) {
    auto breaks = make_tensor(pp.breaks.vec(), {1, pp.pieces + 1});
    if (!breaks) return qv::fail(plain(name, breaks.error()));
    auto coefs = make_tensor(pp.coefs, {pp.pieces * pp.dim, pp.order});
    if (!coefs) return qv::fail(plain(name, coefs.error()));
    StructValue s;
    s.fields.reserve(6);
    s.insert("form", Value(std::string("pp")));
    s.insert("breaks", Value(std::move(breaks).value()));
    s.insert("coefs", Value(std::move(coefs).value()));
    s.insert("pieces", Value(static_cast<double>(pp.pieces)));
    s.insert("order", Value(static_cast<double>(pp.order)));
    s.insert("dim", Value(static_cast<double>(pp.dim)));
    return Value(std::move(s));
}

Step<PiecewisePolynomial> read_pp_struct(const Value& v, std::string_view name) {
    Value host = QV_TRY(gather_if_needed(v));
    const StructValue* s = host.get_if<StructValue>();
    if (!s) return qv::fail(plain(name, "first argument must be a pp struct"));
    const Value* form = s->fields.find("form");
    // A form field that is absent and one that holds no text end in the same error.
    const auto form_text = form ? common::keyword_from_value(*form) : std::nullopt;
    if (!form_text) return qv::fail(plain(name, "pp struct is missing form"));
    if (*form_text != "pp") return qv::fail(plain(name, "struct form must be 'pp'"));
    const Value* breaks_field = s->fields.find("breaks");
    if (!breaks_field) return qv::fail(plain(name, "pp struct is missing breaks"));
    VectorArgument breaks = QV_TRY(read_vector_argument(*breaks_field, name, "breaks"));
    QV_TRY(validate_breaks(breaks.values.vec(), name));
    const Value* coefs_field = s->fields.find("coefs");
    if (!coefs_field) return qv::fail(plain(name, "pp struct is missing coefs"));
    Tensor coefs = QV_TRY(host_tensor(*coefs_field, name));
    PiecewisePolynomial pp;
    pp.pieces = QV_TRY(read_pp_count_field(*s, "pieces", name));
    pp.order = QV_TRY(read_pp_count_field(*s, "order", name));
    pp.dim = QV_TRY(read_pp_count_field(*s, "dim", name));
    // The maximum is tested first because adding 1 to it would wrap to 0.
    if (pp.pieces == std::numeric_limits<uint64_t>::max() || pp.pieces + 1 != breaks.values.size())
        return qv::fail(plain(name, "malformed pp breaks"));
    if (pp.dim == 0 || pp.order == 0) return qv::fail(plain(name, "malformed pp dimensions"));
    uint64_t rows = 0;
    uint64_t count = 0;
    // evaluate_pp multiplies these counts again without a check and indexes coefs by them. A
    // product that wrapped could equal the real size by accident and let it read past the end.
    if (__builtin_mul_overflow(pp.dim, pp.pieces, &rows) || __builtin_mul_overflow(rows, pp.order, &count) ||
        count != coefs.data.size())
        return qv::fail(plain(name, "malformed pp coefficients"));
    pp.breaks = std::move(breaks.values);
    pp.coefs = coefs.data.vec();
    return pp;
}

Step<QueryPoints> read_query_points(const Value& v, std::string_view name) {
    Tensor t = QV_TRY(host_tensor(v, name));
    // Worked out before the data is moved, since it needs the element count. Non-finite queries
    // are accepted here; the evaluators answer them with NaN.
    Shape shape = common::shape_for_count(t.shape, t.data.size());
    return QueryPoints{std::move(t.data), std::move(shape)};
}

std::optional<uint64_t> locate_piece(std::span<const double> b, double x, bool extrapolate) {
    const uint64_t m = b.size() - 1;
    if (x < b[0]) return extrapolate ? std::optional<uint64_t>(0) : std::nullopt;
    if (x > b[m]) return extrapolate ? std::optional<uint64_t>(m - 1) : std::nullopt;
    // upper_bound counts the breaks at or below x, which is at least one because x >= b[0]. With
    // breaks 0, 1, 2, 4, x = 1 counts 2 and gives piece 1; x = 4 counts 4, and the min brings
    // index 3 back to the last piece, 2.
    const uint64_t at_or_below = static_cast<uint64_t>(std::upper_bound(b.begin(), b.end(), x) - b.begin());
    return std::min(at_or_below - 1, m - 1);
}

std::optional<uint64_t> nearest_index(std::span<const double> a, double x, bool extrapolate) {
    const uint64_t k = a.size();
    if (x < a[0]) return extrapolate ? std::optional<uint64_t>(0) : std::nullopt;
    if (x > a[k - 1]) return extrapolate ? std::optional<uint64_t>(k - 1) : std::nullopt;
    const uint64_t p = static_cast<uint64_t>(std::lower_bound(a.begin(), a.end(), x) - a.begin());
    // An exact hit must return before p - 1 is formed, because p is 0 when x equals the first
    // sample. Past this line x lies strictly between two samples.
    if (a[p] == x) return p;
    const uint64_t lo = p - 1;
    // On the axis 0, 1, 3 the query 2 has p = 2 and lo = 1, both at distance 1, and >= picks the
    // lower.
    return std::abs(a[p] - x) >= std::abs(x - a[lo]) ? lo : p;
}

// Anything but Nearest takes the linear path, so callers must handle Spline and Pchip elsewhere.
// Output holds all queries of the first series, then those of the next.
std::vector<double> interpolate_direct(const SampleSet& s, const QueryPoints& q, InterpMethod method,
                                       Extrapolation mode) {
    const std::span<const double> b = s.breaks.vec();
    const std::span<const double> xs = q.values.vec();
    const uint64_t n = b.size();
    const bool extrapolate = mode.mode == Extrapolation::Mode::Extrapolate;
    const double outside = mode.mode == Extrapolation::Mode::Fill ? mode.fill : std::nan("");
    const double nan = std::nan("");
    std::vector<double> out;
    common::unary::reserve_output(out, xs.size() * s.dim);
    for (uint64_t series = 0; series < s.dim; ++series) {
        const double* y = s.values.data() + series * n;
        if (method == InterpMethod::Nearest) {
            for (double x : xs) {
                // A NaN or infinite query gives NaN in every mode, even with a fill value or
                // extrapolation, and does not reach the search.
                if (!std::isfinite(x)) {
                    out.push_back(nan);
                    continue;
                }
                const auto k = nearest_index(b, x, extrapolate);
                out.push_back(k ? y[*k] : outside);
            }
            continue;
        }
        for (double x : xs) {
            if (!std::isfinite(x)) {
                out.push_back(nan);
                continue;
            }
            const auto p = locate_piece(b, x, extrapolate);
            if (!p) {
                out.push_back(outside);
                continue;
            }
            // When extrapolating, t leaves 0..1 and the end segment runs on as a line: breaks 1, 2
            // with values 10, 20 give t = 1.5 and 25 at x = 2.5.
            const double t = (x - b[*p]) / (b[*p + 1] - b[*p]);
            out.push_back((y[*p + 1] - y[*p]) * t + y[*p]);
        }
    }
    return out;
}

Step<Value> query_result_value(std::vector<double> values, Shape shape, std::string_view name) {
    if (values.size() == 1) return Value(values[0]);
    auto t = make_tensor(std::move(values), std::move(shape));
    if (!t) return qv::fail(plain(name, t.error()));
    return Value(std::move(t).value());
}

Step<Value> evaluate_pp(const PiecewisePolynomial& pp, const QueryPoints& q, Extrapolation mode,
                        std::string_view name) {
    const std::span<const double> b = pp.breaks.vec();
    const std::span<const double> xs = q.values.vec();
    const uint64_t rows = pp.pieces * pp.dim;
    const bool extrapolate = mode.mode == Extrapolation::Mode::Extrapolate;
    const double outside = mode.mode == Extrapolation::Mode::Fill ? mode.fill : std::nan("");
    const double nan = std::nan("");
    std::vector<double> out;
    common::unary::reserve_output(out, xs.size() * pp.dim);
    for (uint64_t s = 0; s < pp.dim; ++s) {
        // Rows are grouped by series, so this points at the row of the series' first piece; one
        // power further is rows entries on, not pieces.
        const double* series = pp.coefs.data() + s * pp.pieces;
        for (double x : xs) {
            if (!std::isfinite(x)) {
                out.push_back(nan);
                continue;
            }
            const auto p = locate_piece(b, x, extrapolate);
            if (!p) {
                out.push_back(outside);
                continue;
            }
            // Measured from the left break of the piece, and negative when extrapolating below the
            // first break.
            const double dx = x - b[*p];
            const double* c = series + *p;
            double acc = 0.0;
            // Horner's scheme from the highest power down: coefficients 1, 0, 2, 5 with dx = 2 run
            // through 1, 2, 6 and reach 17.
            for (uint64_t k = 0; k < pp.order; ++k) acc = acc * dx + c[k * rows];
            out.push_back(acc);
        }
    }
    Shape shape = q.shape;
    // Several series add a trailing dimension: 1 x 5 queries on two series give 1 x 5 x 2. A
    // single series keeps the query shape.
    if (pp.dim > 1) shape.push_back(pp.dim);
    return query_result_value(std::move(out), std::move(shape), name);
}

// An unknown word is an error, while a value without text yields an empty option, which leaves the
// caller free to read the argument as something else. The words pchip and cubic select the same
// method.
Step<std::optional<InterpMethod>> parse_interp_method(const Value& v, std::string_view name) {
    const auto word = common::keyword_from_value(v);
    if (!word) return std::optional<InterpMethod>();
    if (*word == "linear") return std::optional(InterpMethod::Linear);
    if (*word == "nearest") return std::optional(InterpMethod::Nearest);
    if (*word == "spline") return std::optional(InterpMethod::Spline);
    if (*word == "pchip" || *word == "cubic") return std::optional(InterpMethod::Pchip);
    return qv::fail(new_runtime_error(fmt::format("{}: unsupported interpolation method '{}'", name, *word)));
}

// Unlike in parse_interp_method, an unknown word gives an empty option and no error. Text is tried
// first, so the gather is reached only by values that are not words.
Step<std::optional<Extrapolation>> parse_extrapolation_argument(const Value& v, std::string_view name) {
    if (const auto word = common::keyword_from_value(v)) {
        if (*word == "extrap") return std::optional(Extrapolation{Extrapolation::Mode::Extrapolate, 0.0});
        return std::optional<Extrapolation>();
    }
    Value host = QV_TRY(gather_if_needed(v));
    auto scalar = common::tensor::scalar_f64_from_value(host);
    if (!scalar) return qv::fail(plain(name, scalar.error()));
    if (!*scalar) return std::optional<Extrapolation>();
    return std::optional(Extrapolation{Extrapolation::Mode::Fill, **scalar});
}

RuntimeError relabel(const BuiltinErrors& errors, const RuntimeError& e, std::string_view identifier) {
    return errors.message(e.message, identifier);
}

qv::Result<Value, RuntimeError> cubic_builtin(const BuiltinErrors& errors, CoefficientBuilder build,
                                              BuiltinArgs args) {
    // This failure is returned without an identifier, unlike the ones below.
    if (args.size() < 2) return qv::fail(new_runtime_error(fmt::format("expected at least 2 args, got {}", args.size())));
    const std::string_view name = errors.builtin();
    const std::string input = fmt::format("Marvex:{}:InvalidInput", name);
    const std::string internal = fmt::format("Marvex:{}:Internal", name);
    // Failures in reading arguments are labelled InvalidInput; failures in building, packing or
    // evaluating are labelled Internal.
    auto samples = read_samples(args[0], args[1], name);
    if (!samples) return qv::fail(relabel(errors, samples.error(), input));
    auto pp = build(*samples, name);
    if (!pp) return qv::fail(relabel(errors, pp.error(), internal));
    if (args.size() == 2) {
        auto s = pp_to_struct(*pp, name);
        if (!s) return qv::fail(relabel(errors, s.error(), internal));
        return std::move(s).value();
    }
    // Checked after the samples are read and the coefficients built, so four arguments with a bad
    // X report the bad X.
    if (args.size() > 3)
        return qv::fail(errors.message(fmt::format("{}: invalid argument: too many input arguments", name),
                                       fmt::format("Marvex:{}:InvalidArgument", name)));
    auto q = read_query_points(args[2], name);
    if (!q) return qv::fail(relabel(errors, q.error(), input));
    // Query points outside the breaks extend the first or last cubic; this path has no NaN or fill
    // option.
    auto v = evaluate_pp(*pp, *q, Extrapolation{Extrapolation::Mode::Extrapolate, 0.0}, name);
    if (!v) return qv::fail(relabel(errors, v.error(), internal));
    return std::move(v).value();
}

}  // namespace marvex_runtime::builtins::math::interpolation::pp
