// integral: the definite integral of a real scalar function between two finite limits, by adaptive
// Simpson quadrature with a Richardson correction, one integrand evaluation per point.
#include <algorithm>
#include <cmath>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/optim/common.hpp"

namespace marvex_runtime::builtins::math::optim::integral {

namespace {

constexpr std::string_view kName = "integral";

// The options entry has to stay last, because the three-argument form in kForms reuses this array
// by taking its first three entries.
constexpr ParamDoc kInputs[] = {
    {.name = "fun", .description = "Scalar integrand callback."},
    {.name = "xmin", .description = "Lower integration bound."},
    {.name = "xmax", .description = "Upper integration bound."},
    {.name = "options", .description = "Options struct for AbsTol/RelTol/MaxFunEvals.", .optional = true},
};
constexpr ParamDoc kPairInputs[] = {
    {.name = "fun", .description = "Scalar integrand callback."},
    {.name = "xmin", .description = "Lower integration bound."},
    {.name = "xmax", .description = "Upper integration bound."},
    {.name = "name", .description = "Option name."},
    {.name = "value", .description = "Option value and additional name/value pairs.", .repeating = true},
};
constexpr ParamDoc kOutputs[] = {{.name = "q", .description = "Numerical integral estimate."}};
constexpr SignatureForm kForms[] = {
    {.form = "q = integral(fun, xmin, xmax)", .inputs = std::span(kInputs, 3), .outputs = kOutputs},
    {.form = "q = integral(fun, xmin, xmax, options)", .inputs = kInputs, .outputs = kOutputs},
    {.form = "q = integral(fun, xmin, xmax, name, value, ...)", .inputs = kPairInputs, .outputs = kOutputs},
};
// The enumerators are used as indexes into kRows, so both lists must keep the same order. Swapping
// one alone would attach the wrong message and identifier.
enum Row { kInvalidArgument, kInvalidInput };
constexpr ErrorRow kRows[] = {
    {"MX.INTEGRAL.INVALID_ARGUMENT", "Option grammar/name-value parsing is invalid.", "integral: invalid argument",
     "Marvex:integral:InvalidArgument"},
    {"MX.INTEGRAL.INVALID_INPUT", "Bounds/integrand/adaptive solver semantics are invalid.", "integral: invalid input",
     "Marvex:integral:InvalidInput"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "adaptive-quadrature"},
    .name = kName,
    .notes = "Host adaptive quadrature solver. Callback computations may use GPU-aware builtins, but the adaptive "
             "integration loop runs on the CPU.",
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Adaptive integration repeatedly invokes user code and terminates fusion planning.",
};

// Text that already begins with the builtin's name is kept as it is and only gains the identifier.
// Other text gets the row's prefix, so "AbsTol must be nonnegative" becomes "integral: invalid
// argument: AbsTol must be nonnegative".
RuntimeError integral_error(Row row, std::string text) {
    if (text.starts_with("integral:")) return kErrors.message(std::move(text), kRows[row].identifier);
    return kErrors.row(row, std::move(text));
}

// Errors that have an identifier pass through untouched. This preserves those raised by the user's
// integrand and keeps errors built by integral_error from being prefixed a second time. The row
// applies just to errors without one.
RuntimeError with_integral_identifier(RuntimeError err, Row row) {
    if (err.identifier) return err;
    return integral_error(row, err.message);
}

// These defaults hold for each option the caller leaves out. rel_tol is later multiplied by the
// first three-point estimate, and the larger of that product and abs_tol becomes the tolerance.
struct IntegralOptions {
    double abs_tol = 1e-10;
    double rel_tol = 1e-6;
    uint64_t max_fun_evals = 10000;
};

// A real scalar of any numeric or logical kind; nothing for other kinds.
std::optional<double> scalar_number(const Value& v) {
    switch (v.kind()) {
        // Integers beyond 2^53 in size may be rounded by the conversion to double.
        case Value::Kind::Int: return static_cast<double>(v.as<IntValue>().to_i64());
        case Value::Kind::Num: return v.as<double>();
        case Value::Kind::Bool: return v.as<bool>() ? 1.0 : 0.0;
        case Value::Kind::LogicalArray:
            // The element count decides, not the shape. Empty arrays therefore give nothing, just
            // like arrays of two or more.
            if (v.as<LogicalArray>().data.size() != 1) return std::nullopt;
            return v.as<LogicalArray>().data[0] ? 1.0 : 0.0;
        case Value::Kind::Tensor:
            if (v.as<Tensor>().data.size() != 1) return std::nullopt;
            return v.as<Tensor>().data[0];
        default: return std::nullopt;
    }
}

Fallible<double> option_number(std::string_view name, const Value& value) {
    const auto x = scalar_number(value);
    if (!x) return qv::fail(integral_error(kInvalidArgument, "option " + std::string(name) + " must be numeric, got " +
                                                                 value.fmt_debug()));
    // Rejecting NaN here matters later: the range checks are written as comparisons such as r < 0,
    // which NaN would pass.
    if (!std::isfinite(*x)) return qv::fail(integral_error(kInvalidArgument, "option " + std::string(name) + " must be finite"));
    return *x;
}

// Applies one option by its lower-cased name. The true result carries no information; it lets
// callers use QV_TRY to stop at the first failure. A repeated option overwrites the earlier value,
// so the last one wins.
Fallible<bool> apply_integral_option(IntegralOptions& options, std::string_view name, const Value& value) {
    const std::string key = ascii_lower(name);
    const auto fail = [](std::string text) { return qv::fail(integral_error(kInvalidArgument, std::move(text))); };
    if (key == "abstol") {
        // The sign isn't checked here but in parse_options, once all the options have been read.
        options.abs_tol = QV_TRY(option_number("AbsTol", value));
    } else if (key == "reltol") {
        options.rel_tol = QV_TRY(option_number("RelTol", value));
    } else if (key == "maxfunevals" || key == "maxintervalcount") {
        // The caller's own spelling is passed on, so errors name the alias that was really used,
        // such as maxFunEvals.
        const double r = QV_TRY(option_number(name, value));
        if (r < 0) return fail("option " + std::string(name) + " must be nonnegative");
        if (r != std::floor(r)) return fail("option " + std::string(name) + " must be an integer scalar");
        // The bound is 2^64. Converting a double of that size or more to uint64_t is undefined
        // behaviour, so larger requests such as 1e30 become the largest count.
        const uint64_t count =
            r >= 18446744073709551616.0 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(r);
        // Five is the least that can finish: three points for the first estimate and two for the
        // first step.
        if (count < 5) return fail("MaxFunEvals must be an integer scalar >= 5");
        options.max_fun_evals = count;
    } else if (key == "arrayvalued") {
        // The flag stays empty for kinds other than logical, integer and double, and for doubles
        // other than 0 and 1, NaN included. Arrays are therefore refused even with one element.
        std::optional<bool> flag;
        if (const bool* b = value.get_if<bool>()) flag = *b;
        else if (const auto* i = value.get_if<IntValue>()) {
            const int64_t n = i->to_i64();
            if (n != 0 && n != 1) return fail("option ArrayValued must be logical scalar");
            flag = n == 1;
        } else if (const double* x = value.get_if<double>(); x && (*x == 0.0 || *x == 1.0)) {
            flag = *x == 1.0;
        }
        if (!flag) return fail("option ArrayValued must be logical scalar, got " + value.fmt_debug());
        // Only the false setting is accepted, and it changes nothing, since the integrand is
        // treated as scalar anyway.
        if (*flag) return fail("ArrayValued true is not supported yet");
    } else {
        return fail("unsupported option " + key);
    }
    return true;
}

// The number of trailing arguments selects the grammar: none keeps the defaults, one must be a
// struct, an even number is read as pairs, and an odd number from three up is an error.
Fallible<IntegralOptions> parse_options(std::span<const Value> rest) {
    IntegralOptions options;
    if (rest.size() == 1) {
        const auto* s = rest[0].get_if<StructValue>();
        if (!s)
            return qv::fail(
                integral_error(kInvalidArgument, "expected option name/value pairs, got " + rest[0].fmt_debug()));
        // An unknown field fails the call and isn't skipped, so a struct made for another solver,
        // say with Display, is rejected.
        for (const auto& [field, value] : s->fields) QV_TRY(apply_integral_option(options, field, value));
    } else if (rest.size() % 2 == 1) {
        return qv::fail(integral_error(kInvalidArgument, "expected option name/value pairs"));
    } else {
        for (size_t i = 0; i < rest.size(); i += 2) {
            const Value& name = rest[i];
            // A name may be a string, a one-element string array or a character array with one
            // row. It is copied into text so that the three cases share the call below.
            std::string text;
            if (const auto* s = name.get_if<std::string>()) text = *s;
            else if (const auto* a = name.get_if<StringArray>(); a && a->data.size() == 1) text = a->data[0];
            else if (const auto* c = name.get_if<CharArray>(); c && c->rows == 1) text = c->row_text(0);
            else
                return qv::fail(
                    integral_error(kInvalidArgument, "option names must be strings, got " + name.fmt_debug()));
            QV_TRY(apply_integral_option(options, text, rest[i + 1]));
        }
    }
    const auto fail = [](const char* text) { return qv::fail(integral_error(kInvalidArgument, text)); };
    if (options.abs_tol < 0) return fail("AbsTol must be nonnegative");
    if (options.rel_tol < 0) return fail("RelTol must be nonnegative");
    // This needs the final values of both: AbsTol 0 alone is fine while RelTol keeps its default
    // 1e-6. With both at zero the tolerance would be 0, and a panel would pass only if its two
    // estimates agreed exactly.
    if (options.abs_tol == 0 && options.rel_tol == 0) return fail("AbsTol and RelTol cannot both be zero");
    return options;
}

Fallible<double> read_bound(const Value& value, std::string_view label) {
    // The value is gathered before its kind is examined, because scalar_number recognises host
    // kinds only. The error text then shows the gathered value.
    const Value v = QV_TRY(gather_if_needed(value));
    const auto x = scalar_number(v);
    if (!x)
        return qv::fail(integral_error(kInvalidInput, std::string(label) + " must be a finite real scalar, got " +
                                                          v.fmt_debug()));
    if (!std::isfinite(*x)) return qv::fail(integral_error(kInvalidInput, std::string(label) + " must be finite"));
    return *x;
}

// Holds the state of one integration. The integrand is kept by reference, so the caller's Value
// must outlive this object.
struct Quadrature {
    const Value& integrand;
    uint64_t limit;
    // evaluate is const and doesn't count its calls, so whoever calls it must update this number.
    // The limit check in simpson depends on it.
    uint64_t evaluations = 0;

    Fallible<double> evaluate(double t) const {
        std::vector<Value> args;
        args.emplace_back(t);
        const Value out = QV_TRY(call_optim_function(integrand, std::move(args)));
        const Value v = QV_TRY(gather_if_needed(out));
        // This test only chooses the message. A tensor of any size passes, so [1 2] and [] are
        // reported below as not being a finite scalar, while text or a logical array of several
        // elements is reported here as not numeric.
        const bool numeric_kind = v.is<IntValue>() || v.is<double>() || v.is<bool>() || v.is<Tensor>() ||
                                  (v.is<LogicalArray>() && v.as<LogicalArray>().data.size() == 1);
        if (!numeric_kind)
            return qv::fail(
                integral_error(kInvalidInput, "function value must be real numeric scalar, got " + v.fmt_debug()));
        const auto x = scalar_number(v);
        if (!x || !std::isfinite(*x))
            return qv::fail(integral_error(kInvalidInput, "function value must be a finite real scalar"));
        return *x;
    }

    // One step on the panel [a, b]; the left half is refined before the right.
    Fallible<double> simpson(double a, double b, double fa, double fm, double fb, double whole, double tol,
                             unsigned depth) {
        // Checked before the two new points are evaluated, so the callback is never called more
        // often than the limit. With a limit of 6 the first step brings the count to 5, and the
        // next is refused because 7 is over 6.
        if (evaluations + 2 > limit)
            return qv::fail(integral_error(kInvalidInput, "exceeded maximum function evaluations"));
        // Only lm and rm are new points. The values at a, m and b come in as parameters, which is
        // how each point is evaluated just once.
        const double m = 0.5 * (a + b), lm = 0.5 * (a + m), rm = 0.5 * (m + b);
        const double flm = QV_TRY(evaluate(lm));
        const double frm = QV_TRY(evaluate(rm));
        evaluations += 2;
        // Simpson's rule on the half panel: its width over 6, times the two end values plus four
        // times the middle one.
        const double left = (4 * flm + fa + fm) * (m - a) / 6;
        const double right = (4 * frm + fm + fb) * (b - m) / 6;
        const double delta = (right + left) - whole;
        // Halving a panel cuts Simpson's error about sixteenfold, so the halves are off by roughly
        // delta / 15. That explains both the factor 15 in the test and the correction added. For
        // t^4 on [0, 1], whole is 0.208333 and the halves sum to 0.200521; delta / 15 is -0.000521
        // and brings the sum to 0.2.
        if (std::abs(delta) <= 15 * tol) return (right + left) + delta / 15;
        // Tested after the acceptance check, so a panel at the last level may still pass. Starting
        // from 30, the narrowest panel is the whole interval divided by 2^30.
        if (depth == 0) return qv::fail(integral_error(kInvalidInput, "adaptive quadrature did not converge"));
        // Each half gets half the tolerance, so the errors accepted in the two add up to no more
        // than tol. The half's estimate, left or right, becomes whole one level down.
        const double l = QV_TRY(simpson(a, m, fa, flm, fm, left, tol / 2, depth - 1));
        const double r = QV_TRY(simpson(m, b, fm, frm, fb, right, tol / 2, depth - 1));
        return r + l;
    }
};

Fallible<double> integrate(const Value& f, double xmin, double xmax, const IntegralOptions& options) {
    // Returning before the first evaluation means the integrand is neither called nor checked when
    // the limits are equal.
    if (xmin == xmax) return 0.0;
    // The quadrature runs upwards from the smaller limit, and swapped limits only flip the sign at
    // the end: t^2 from 1 to 0 gives -1/3.
    const double sign = xmin > xmax ? -1.0 : 1.0;
    const double lo = std::min(xmin, xmax), hi = std::max(xmin, xmax);
    Quadrature quad{f, options.max_fun_evals};
    const double fa = QV_TRY(quad.evaluate(lo));
    const double fm = QV_TRY(quad.evaluate(0.5 * (lo + hi)));
    const double fb = QV_TRY(quad.evaluate(hi));
    // Accounts for the three evaluations above, which evaluate itself doesn't count.
    quad.evaluations = 3;
    const double whole = (4 * fm + fa + fb) * (hi - lo) / 6;
    // The scale is this first estimate and isn't updated during refinement. For exp on [0, 1] it
    // is about 1.71886, giving a tolerance near 1.7e-6; when the estimate is close to zero, AbsTol
    // takes over.
    const double relative = std::abs(whole) * options.rel_tol;
    // An estimate that overflowed to infinity times a RelTol of 0 is NaN, and AbsTol is then used
    // alone.
    const double tol = std::isnan(relative) ? options.abs_tol : std::max(options.abs_tol, relative);
    const double q = QV_TRY(quad.simpson(lo, hi, fa, fm, fb, whole, tol, 30));
    return sign * q;
}

BuiltinResult integral_builtin(BuiltinArgs args) {
    if (args.size() < 3)
        return qv::fail(new_runtime_error("expected at least 3 args, got " + std::to_string(args.size())));
    // The count check above makes subspan(3) valid. Options are parsed before the limits, so a bad
    // option is reported even when a limit is bad too.
    const IntegralOptions options = QV_TRY(parse_options(std::span(args).subspan(3)));
    // QV_TRY isn't used for the limits and the integration, because gathering or the callback may
    // return an error without an identifier, which must be given one first.
    auto lo = read_bound(args[1], "lower bound");
    if (!lo) return qv::fail(with_integral_identifier(std::move(lo).error(), kInvalidInput));
    auto hi = read_bound(args[2], "upper bound");
    if (!hi) return qv::fail(with_integral_identifier(std::move(hi).error(), kInvalidInput));
    auto q = integrate(args[0], *lo, *hi, options);
    if (!q) return qv::fail(with_integral_identifier(std::move(q).error(), kInvalidInput));
    return Value(*q);
}

// Constructing this object during static initialization registers the builtin. The signature and
// the two specs are passed by address, so they must keep static storage.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Approximate finite scalar definite integrals using adaptive quadrature.",
    .category = "math/optim",
    .keywords = "integral,numerical integration,adaptive quadrature,quadrature,function handle",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}, Type::Any{}},
    .implementation = integral_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::optim::integral
