// polyfit: the weighted least-squares polynomial of a degree through (X, Y), with the statistics S
// and the centring and scaling mu as further outputs.
#include <cmath>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/deal.hpp"
#include "marvex/marvex-runtime/builtins/math/poly/poly_device.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::math::poly::polyfit {

namespace {

constexpr std::string_view kName = "polyfit";

constexpr ParamDoc kX{.name = "X", .description = "Sample x-values as a numeric vector."};
constexpr ParamDoc kY{.name = "Y", .description = "Sample y-values as a numeric vector."};
constexpr ParamDoc kN{.name = "n", .description = "Polynomial degree.", .kind = ParamKind::Integer};
constexpr ParamDoc kW{
    .name = "weights", .description = "Optional nonnegative weight vector matching X and Y length.", .optional = true};
constexpr ParamDoc kP{.name = "p", .description = "Polynomial coefficient vector ordered from highest power to constant term."};
constexpr ParamDoc kS{.name = "S", .description = "Fit statistics structure with fields R, df, and normr."};
constexpr ParamDoc kMu{
    .name = "mu", .description = "Centering and scaling vector [mean(x), std(x)].", .kind = ParamKind::Array};
constexpr ParamDoc kIn3[] = {kX, kY, kN};
constexpr ParamDoc kIn4[] = {kX, kY, kN, kW};
constexpr ParamDoc kOut1[] = {kP};
constexpr ParamDoc kOut2[] = {kP, kS};
constexpr ParamDoc kOut3[] = {kP, kS, kMu};
// The forms vary in two independent ways: a fourth input adds weights, and the requested output
// count decides how many of p, S and mu come back.
constexpr SignatureForm kForms[] = {
    {.form = "p = polyfit(X, Y, n)", .inputs = kIn3, .outputs = kOut1},
    {.form = "p = polyfit(X, Y, n, weights)", .inputs = kIn4, .outputs = kOut1},
    {.form = "[p, S] = polyfit(X, Y, n)", .inputs = kIn3, .outputs = kOut2},
    {.form = "[p, S] = polyfit(X, Y, n, weights)", .inputs = kIn4, .outputs = kOut2},
    {.form = "[p, S, mu] = polyfit(X, Y, n)", .inputs = kIn3, .outputs = kOut3},
    {.form = "[p, S, mu] = polyfit(X, Y, n, weights)", .inputs = kIn4, .outputs = kOut3},
};
// These values index kRows in fail_with, so a row that is moved or inserted needs the same change
// here.
enum Row { kInvalidArgument, kInvalidInput, kInternal };
constexpr ErrorRow kRows[] = {
    {"MX.POLYFIT.INVALID_ARGUMENT", "Degree/weight arguments are malformed or unsupported.",
     "polyfit: invalid argument", "Marvex:polyfit:InvalidArgument"},
    {"MX.POLYFIT.INVALID_INPUT", "Input vectors or values cannot be processed for polynomial fitting.",
     "polyfit: invalid input", "Marvex:polyfit:InvalidInput"},
    {"MX.POLYFIT.INTERNAL", "Runtime fails while constructing fit outputs or provider payloads.",
     "polyfit: internal runtime failure", "Marvex:polyfit:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "polyfit"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.custom_label = "polyfit"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Providers may gather to the host and invoke the shared Householder QR solver; no provider implements "
             "this path yet.",
    .marks = {0, 0, 0, 1, 2},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Acts as a sink node—polynomial fitting materialises results eagerly and terminates fusion graphs.",
    .marks = {false, true},
};

template <class T>
using Step = qv::Result<T, RuntimeError>;

RuntimeError fail_with(std::string text, Row row) { return kErrors.message(std::move(text), kRows[row].identifier); }

// Turns a floating-point degree into an unsigned count, checking each condition that would make
// the final cast invalid.
Step<uint64_t> degree_from_number(double v) {
    // This must come first: NaN compares false in all the later tests and would reach the integer
    // cast.
    if (!std::isfinite(v)) return qv::fail(fail_with("polyfit: degree must be finite", kInvalidArgument));
    const double r = std::round(v);
    // Rounding noise is tolerated: a value 1e-13 away from 2 is accepted as 2, while 2.5 is
    // refused.
    if (std::abs(r - v) > 1e-12) return qv::fail(fail_with("polyfit: degree must be an integer", kInvalidArgument));
    // The sign is tested after rounding, so -1e-13 becomes negative zero and is accepted as degree
    // 0, while -1 is refused.
    if (r < 0.0) return qv::fail(fail_with("polyfit: degree must be a non-negative integer", kInvalidArgument));
    // The bound is 2^64, the first double beyond uint64_t. Casting it would be undefined, so
    // larger degrees saturate at the maximum.
    if (r >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(r);
}

Step<uint64_t> parse_degree(const Value& v) {
    if (const auto* i = v.get_if<IntValue>()) {
        // Integers skip the route through double, so large degrees keep their exact value.
        const int64_t n = i->to_i64();
        if (n < 0) return qv::fail(fail_with("polyfit: degree must be a non-negative integer", kInvalidArgument));
        return static_cast<uint64_t>(n);
    }
    if (const double* d = v.get_if<double>()) return degree_from_number(*d);
    // A one-element logical or numeric array is accepted as a scalar whatever its dimensions; an
    // empty or longer one falls through to the error below.
    if (const auto* l = v.get_if<LogicalArray>(); l && l->data.size() == 1) return degree_from_number(l->data[0] ? 1.0 : 0.0);
    if (const auto* t = v.get_if<Tensor>(); t && t->data.size() == 1) return degree_from_number(t->data[0]);
    return qv::fail(fail_with("polyfit: degree must be a scalar numeric value, got " + v.fmt_debug(),
                              kInvalidArgument));
}

// X and the weights (`complex` false) or Y (`complex` true) as complex values.
Step<std::vector<Complex>> vector_from_value(const Value& v, std::string_view label, bool complex) {
    // Returns a result, not a plain flag, so that QV_TRY can leave the enclosing function with the
    // error. The true value itself carries no information.
    const auto shape_ok = [&](const Shape& s) -> Step<bool> {
        if (extents_above_one(s) > 1) return qv::fail(fail_with("polyfit: " + std::string(label) + " must be a vector", kInvalidInput));
        return true;
    };
    const auto real_only = [&]() {
        return fail_with("polyfit: " + std::string(label) + " must be real-valued; complex inputs are not supported",
                         kInvalidInput);
    };
    std::vector<Complex> out;
    switch (v.kind()) {
        case Value::Kind::Int: return std::vector<Complex>{{static_cast<double>(v.as<IntValue>().to_i64()), 0.0}};
        case Value::Kind::Num: return std::vector<Complex>{{v.as<double>(), 0.0}};
        case Value::Kind::Bool: return std::vector<Complex>{{v.as<bool>() ? 1.0 : 0.0, 0.0}};
        case Value::Kind::Complex:
            // The type decides here, not the value: a complex X or weight is refused even if its
            // imaginary part is zero.
            if (!complex) return qv::fail(real_only());
            return std::vector<Complex>{v.as<Complex>()};
        case Value::Kind::LogicalArray:
            // Logical arrays are converted and sent through again, so the Tensor case does their
            // shape check and widening.
            return vector_from_value(Value(Tensor::from_logical(v.as<LogicalArray>())), label, complex);
        case Value::Kind::Tensor:
            QV_TRY(shape_ok(v.as<Tensor>().shape));
            out.reserve(v.as<Tensor>().data.size());
            for (double d : v.as<Tensor>().data) out.emplace_back(d, 0.0);
            return out;
        case Value::Kind::ComplexTensor:
            if (!complex) return qv::fail(real_only());
            QV_TRY(shape_ok(v.as<ComplexTensor>().shape));
            return v.as<ComplexTensor>().data.vec();
        // Device data is gathered first and then handled like any host value, with the same label
        // and the same rule on complex input.
        case Value::Kind::GpuTensor: return vector_from_value(QV_TRY(gather_value(v)), label, complex);
        default:
            return qv::fail(fail_with(
                "polyfit: expected " + std::string(label) + " to be a numeric vector, got " + v.fmt_debug(), kInvalidInput));
    }
}

// Drops the imaginary parts without checking them, so callers must know that they are negligible.
// X and the weights were widened from real data, and build_outputs tests the coefficients against
// 1e-12 beforehand.
std::vector<double> real_parts(const std::vector<Complex>& c) {
    std::vector<double> r;
    r.reserve(c.size());
    for (const Complex& v : c) r.push_back(v.real());
    return r;
}

// Builds p, S and mu, in that order, whatever the caller asked for; outputs_for_count cuts the
// list afterwards. Device and host fits both come through here, so they share the same checks and
// layout.
Step<std::vector<Value>> build_outputs(PolyfitResult f) {
    // The length is read before the coefficients may be moved into the complex tensor, whose shape
    // still needs it.
    const uint64_t k = f.coefficients.size();
    bool real = true;
    // One coefficient with a larger imaginary part makes the whole row complex. So does a NaN or
    // infinite real part, because only finite values qualify for the real row.
    for (const Complex& c : f.coefficients) real = real && std::abs(c.imag()) <= 1e-12 && std::isfinite(c.real());
    std::vector<Value> out;
    if (real) {
        auto t = make_tensor(real_parts(f.coefficients), {1, k});
        if (!t) return qv::fail(fail_with("polyfit: " + t.error(), kInvalidInput));
        out.emplace_back(std::move(t).value());
    } else {
        auto t = marvex_builtins::make_complex_tensor(std::move(f.coefficients), {1, k});
        if (!t) return qv::fail(fail_with("polyfit: " + t.error(), kInvalidInput));
        out.emplace_back(std::move(t).value());
    }
    // R is square, with its side taken from the fit result and not from the coefficient count
    // above.
    auto r = make_tensor(std::move(f.r), {f.k, f.k});
    if (!r) return qv::fail(fail_with("polyfit: " + r.error(), kInvalidInput));
    StructValue s;
    s.insert("R", Value(std::move(r).value()));
    s.insert("df", Value(f.df));
    s.insert("normr", Value(f.normr));
    out.emplace_back(std::move(s));
    // The check runs even if mu was not requested, so a zero or non-finite scale fails a call that
    // wants only p.
    if (!std::isfinite(f.scale) || std::abs(f.scale) <= 1e-12)
        return qv::fail(fail_with("polyfit: mu(2) must be non-zero and finite", kInvalidInput));
    out.emplace_back(*make_tensor({f.mean, f.scale}, {1, 2}));
    return out;
}

// Without a count the caller gets p by itself, not a list. With a count the leading outputs are
// kept: 2 keeps p and S, 0 keeps none.
BuiltinResult outputs_for_count(std::vector<Value> outputs) {
    const auto count = requested_output_count();
    // Indexing is valid because build_outputs returns three values on success.
    if (!count) return std::move(outputs[0]);
    // Capping at the current size matters: resizing to a larger count, such as 5, would append
    // default Values as if they were outputs.
    outputs.resize(std::min<size_t>(*count, outputs.size()));
    auto list = common::make_output_list(*count, std::move(outputs));
    if (!list) return qv::fail(fail_with(list.error(), kInternal));
    return std::move(list).value();
}

// Parses the degree, offers the fit to the device, and otherwise gathers, checks and fits on the
// host. Each QV_TRY returns early, so the first failing check decides which error the caller sees.
BuiltinResult polyfit_builtin(BuiltinArgs args) {
    if (args.size() < 3) return qv::fail(new_runtime_error("expected at least 3 args, got " + std::to_string(args.size())));
    const uint64_t n = QV_TRY(parse_degree(args[2]));
    auto answer = device_polyfit(args, n);
    // The device call has three outcomes: an error, which ends the call here; an empty answer,
    // which leads to the host path; and a finished fit.
    if (!answer) return qv::fail(fail_with(answer.error().message, kInternal));
    // The first dereference opens the result and the second the optional inside it; moving out is
    // fine because answer is not used again.
    if (*answer) return outputs_for_count(QV_TRY(build_outputs(std::move(**answer))));
    const Value xv = QV_TRY(gather_if_needed(args[0]));
    const Value yv = QV_TRY(gather_if_needed(args[1]));
    // X is fitted as real data while Y may be complex, which is why only X is reduced to its real
    // parts.
    const std::vector<double> x = real_parts(QV_TRY(vector_from_value(xv, "X", false)));
    const std::vector<Complex> y = QV_TRY(vector_from_value(yv, "Y", true));
    const uint64_t m = x.size();
    if (y.size() != m) return qv::fail(fail_with("polyfit: X and Y vectors must be the same length", kInvalidInput));
    if (m == 0) return qv::fail(fail_with("polyfit: X and Y must contain at least one sample", kInvalidInput));
    // Fitting degree n needs n + 1 samples; with 3 samples and n = 3, 2 < 3 holds and the warning
    // is given, but the fit still goes ahead. Subtracting from m, which is not 0 here, avoids the
    // overflow that n + 1 would have at the largest degree. A single sample gives no warning.
    if (m >= 2 && m - 1 < n)
        warn_ill_conditioned(n, m);
    // Stays empty without a fourth argument, so the solver can tell missing weights from supplied
    // ones.
    std::optional<std::vector<double>> w;
    if (args.size() > 4) return qv::fail(fail_with("polyfit: too many input arguments", kInvalidArgument));
    if (args.size() == 4) {
        const Value wv = QV_TRY(gather_if_needed(args[3]));
        w = real_parts(QV_TRY(vector_from_value(wv, "weights", false)));
        // The length is compared before the values are validated, so a wrong length is the error
        // reported when both are bad.
        if (w->size() != m) return qv::fail(fail_with("polyfit: weight vector must match the size of X", kInvalidArgument));
        if (auto f = validate_weights(*w)) return qv::fail(fail_with(f->message, kInvalidArgument));
    }
    // The span only views w, which therefore has to stay alive and unchanged until the fit
    // returns.
    auto fit = polyfit_host(x, y, n, w ? std::optional<std::span<const double>>(*w) : std::nullopt);
    // The solver marks whether the argument itself was at fault, and that flag chooses between the
    // two identifiers.
    if (!fit) return qv::fail(fail_with(fit.error().message, fit.error().argument ? kInvalidArgument : kInvalidInput));
    return outputs_for_count(QV_TRY(build_outputs(std::move(fit).value())));
}

// The declared result is a tensor, in line with build_outputs, which makes p an array even when it
// holds a single coefficient.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Fit polynomials to data using least squares.",
    .category = "math/poly",
    .keywords = "polyfit,polynomial,least-squares,gpu",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Tensor>,
    .implementation = polyfit_builtin,
    .signature = &kSignature,
    .marks = {true, false},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::poly::polyfit
