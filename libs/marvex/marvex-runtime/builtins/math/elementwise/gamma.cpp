// gamma: the gamma function of real and complex elements, by the Lanczos approximation (g = 7,
// nine coefficients) and the reflection formula below real part 0.5, with the 'like' option.
#include <cmath>
#include <limits>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_binary.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"

namespace marvex_runtime::builtins::math::elementwise::gamma {

namespace {

namespace unary = common::unary;
using unary::Complex;

// The values index kRows through kErrors.row, so the order must match; the last row has no name
// because nothing below selects it by index.
enum Row : size_t { kInvalidArgument, kInvalidInput, kGpuUnsupported };
constexpr ErrorRow kRows[] = {
    {"MX.GAMMA.INVALID_ARGUMENT", "Optional arguments are malformed or unsupported.", "gamma: invalid argument",
     "Marvex:gamma:InvalidArgument"},
    {"MX.GAMMA.INVALID_INPUT", "Input value or prototype cannot be converted to supported numeric forms.",
     "gamma: invalid input", "Marvex:gamma:InvalidInput"},
    {"MX.GAMMA.GPU_UNSUPPORTED", "GPU output via \"like\" is requested but no compatible provider is active.",
     "gamma: gpu output not supported", "Marvex:gamma:GpuUnsupported"},
    {"MX.GAMMA.INTERNAL", "Internal gather/provider/tensor construction failed.", "gamma: internal error",
     "Marvex:gamma:Internal"},
};

constexpr unary::UnaryText kText{
    .name = "gamma",
    .summary = "Compute gamma function values element-wise.",
    .keywords = "gamma,factorial,special,gpu",
    .form = "Y = gamma(X)",
    .like_form = "Y = gamma(X, \"like\", prototype)",
    .input = "Real or complex numeric input.",
    .output = "Gamma-function result.",
    .rows = kRows,
    .hook = "unary_gamma",
    .gpu_notes =
        "Providers may execute gamma directly on device buffers via unary_gamma; runtimes gather to the "
        "host when the hook is unavailable.",
    .fusion_notes =
        "Fusion planner currently falls back to host evaluation; providers may supply specialised "
        "kernels in the future.",
};
using Records = unary::UnaryRecords<kText>;
constexpr const BuiltinErrors& kErrors = Records::errors;

// The first coefficient is the constant term and entry k is the numerator over w + k. The set
// belongs to the base t = w + 7.5, so neither can be changed alone.
constexpr double kLanczos[] = {0.9999999999998099,   676.5203681218851,     -1259.1392167224028,
                               771.3234287776531,    -176.6150291621406,    12.507343278686905,
                               -0.13857109526572012, 9.984369578019572e-06, 1.5056327351493116e-07};
constexpr double kSqrt2Pi = 2.5066282746310007;
constexpr double kPi = 3.141592653589793;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Products and quotients as the textbook formulas, evaluated as written.
Complex mul(Complex p, Complex q) {
    return {p.real() * q.real() - p.imag() * q.imag(), p.real() * q.imag() + p.imag() * q.real()};
}
Complex cexp(Complex z) {
    const double u = z.real();
    const double v = z.imag();
    // The special cases keep 0 * NaN and Inf * 0 out of the products. Without them exp(-Inf + i
    // Inf) would be NaN instead of 0, and exp(Inf + 0i) would get a NaN imaginary part from Inf *
    // sin 0.
    if (u == -kInf && !std::isfinite(v)) return {0.0, 0.0};
    if (u == kInf && v == 0) return {kInf, v};
    if (u == kInf && !std::isfinite(v)) return {kInf, kNaN};
    if (std::isnan(u) && v == 0) return {u, v};
    const double e = std::exp(u);
    return {e * std::cos(v), e * std::sin(v)};
}

// A pole: within 1e-12 relative (1e-24 at zero) of a nonpositive integer.
bool is_pole(double x) {
    const double r = std::round(x);
    // The tolerance grows with the integer: -3 + 2e-12 lies within 3e-12 of -3 and counts as a
    // pole. Near zero it is far tighter, so -1e-13 is no pole and keeps its finite value of about
    // -1e13.
    const double tol = r == 0 ? 1e-24 : std::fmax(std::fabs(r), 1.0) * 1e-12;
    return std::fabs(x - r) <= tol;
}

// The Lanczos series A(w) and the base t = w + 7.5 of z = w + 1.
struct Lanczos {
    Complex a;
    Complex t;
};
// Requires a >= 0.5, which the callers ensure by reflecting first. Then e is at least 0.5 for k =
// 1, and d cannot be zero.
Lanczos lanczos(double a, double b) {
    const double w = a - 1;
    Complex sum{kLanczos[0], 0.0};
    for (int k = 1; k <= 8; ++k) {
        const double e = w + k;
        const double d = e * e + b * b;
        // Adds c / (e + ib) as c (e - ib) / d. The products by 0.0 are the zero imaginary part of
        // the numerator, written out so that the full quotient formula is evaluated.
        sum += Complex((kLanczos[k] * e + b * 0.0) / d, (e * 0.0 - b * kLanczos[k]) / d);
    }
    return {sum, {w + 7.5, b}};
}

// t^(w + 0.5): (1, 0) for a real z = 0.5, otherwise exp((w + 0.5) ln t).
Complex lanczos_power(double a, double b, Complex t) {
    // For a = 5, w is 4, so the exponent is 4.5 and the base t is 11.5.
    const double wr = a - 1 + 0.5;
    if (b == 0 && wr == 0) return {1.0, 0.0};
    // The logarithm in polar form: ln |t| and the angle of t. Since a >= 0.5 makes the real part
    // of t at least 7, the angle stays within ±π/2, clear of the branch cut.
    const Complex lt{std::log(std::hypot(t.real(), t.imag())), std::atan2(t.imag(), t.real())};
    return cexp(mul({wr, b}, lt));
}

Complex gamma_complex(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return {kNaN, kNaN};
    // Poles and infinities on the real axis are settled before the general infinity test, which
    // would turn them into NaN.
    if (std::fabs(b) <= 1e-12) {
        if (std::isinf(a)) return {kInf, 0.0};
        if (a <= 0 && is_pole(a)) return {kInf, 0.0};
    }
    if (std::isinf(a) || std::isinf(b)) return {kNaN, kNaN};
    // Reflection: Γ(z) = π / (sin(πz) Γ(1 - z)). For z = -0.5 the sine is -1 and Γ(1.5) is about
    // 0.8862, giving about -3.5449.
    if (a < 0.5) {
        const double u = a * kPi - b * 0.0;
        const double v = a * 0.0 + b * kPi;
        // sin(u + iv) split into sin u cosh v and cos u sinh v.
        const Complex s{std::sin(u) * std::cosh(v), std::cos(u) * std::sinh(v)};
        // Compares the squared modulus, so this means |sin(πz)| <= 1e-12, where the division below
        // would blow up.
        if (s.real() * s.real() + s.imag() * s.imag() <= 1e-24) return {kInf, 0.0};
        // 1 - a is at least 0.5, so the call goes one level deep and ends in the Lanczos part.
        // Writing 0 - b yields +0 for a zero b, where -b could yield -0.
        const Complex g = gamma_complex(1 - a, 0 - b);
        const Complex p = mul(s, g);
        const double d = p.real() * p.real() + p.imag() * p.imag();
        // π / p computed as π times the conjugate of p over |p|².
        return {(kPi * p.real() + 0.0 * p.imag()) / d, (0.0 * p.real() - kPi * p.imag()) / d};
    }
    const Lanczos l = lanczos(a, b);
    const Complex power = lanczos_power(a, b, l.t);
    const Complex e = cexp({-l.t.real(), -l.t.imag()});
    // The factors are t^(w + 0.5), √(2π), e^-t and the series, in the same order as in
    // lanczos_real; reordering one of the two would make their rounding differ.
    return mul(mul(mul(power, {kSqrt2Pi, 0.0}), e), l.a);
}

// Γ(x) for real x >= 0.5 as h * k * h, h = t^((x - 0.5) / 2), so no factor overflows before
// the result does.
std::pair<double, double> split_gamma(double x) {
    const Lanczos l = lanczos(x, 0.0);
    const double h = std::pow(l.t.real(), (x - 0.5) / 2);
    return {h, kSqrt2Pi * std::exp(-l.t.real()) * l.a.real()};
}

// The complex rule on the real axis, with the products by zero imaginary parts left out (they
// change no bit): the Lanczos value for x >= 0.5.
double lanczos_real(double x) {
    const double w = x - 1;
    double sum = kLanczos[0];
    for (int k = 1; k <= 8; ++k) {
        const double e = w + k;
        // Dividing by e * e instead of cancelling one e repeats the rounding of the complex series
        // at b = 0.
        sum += kLanczos[k] * e / (e * e);
    }
    const double t = w + 7.5;
    const double wr = w + 0.5;
    const double power = wr == 0 ? 1.0 : std::exp(wr * std::log(t));
    return power * kSqrt2Pi * std::exp(-t) * sum;
}

// Real arguments take the complex rule; where its intermediate products overflow (real parts
// above about 142, or reflections of them) the split form gives Γ(x) rounded once more.
double gamma_real(double x) {
    if (std::isnan(x)) return x;
    if (x == kInf) return kInf;
    if (x == -kInf) return kNaN;
    if (x <= 0 && is_pole(x)) return kInf;
    if (x >= 0.5) {
        const double literal = lanczos_real(x);
        // The power can overflow although Γ(x) itself fits, so only a finite product is taken;
        // otherwise the split form is tried.
        if (std::isfinite(literal)) return literal;
        const auto [h, k] = split_gamma(x);
        // The small k must come between the two h. At x = 171, h is about 5.5e191, so h * h would
        // overflow although the result is only about 7.26e306.
        return h * k * h;
    }
    const double s = std::sin(x * kPi);
    if (s * s <= 1e-24) return kInf;
    const double p = s * lanczos_real(1 - x);
    // π / p with the rounding of the complex quotient. Its square overflows early: at x = -99.5, p
    // is about 9.3e156 in size, so the quotient becomes 0 and the split form has to supply the
    // value near 3.4e-157.
    const double literal = kPi * p / (p * p);
    if (std::isfinite(literal) && literal != 0) return literal;
    const auto [h, k] = split_gamma(1 - x);
    // Divides by h twice, since forming h * h first could overflow.
    return kPi / (s * k) / h / h;
}

Complex gamma_element(Complex z) {
    return gamma_complex(z.real(), z.imag());
}

// A complex scalar whose imaginary part is negligible comes back real.
BuiltinResult gamma_scalar(const BuiltinErrors&, Complex z) {
    const Complex g = gamma_element(z);
    // The tolerance is relative, but at least 1e-12: with a real part of 24, imaginary parts up to
    // 2.4e-11 are dropped. A NaN imaginary part fails the comparison, so that result stays
    // complex.
    if (std::fabs(g.imag()) <= std::fmax(std::fabs(g.real()), 1.0) * 1e-12) return Value(g.real());
    return Value(g);
}

constexpr unary::UnaryRules kRules{
    .hook = &unary::AccelProvider::unary_gamma,
    .real = unary::real_map<gamma_real, unary::Report::Prefixed>,
    .complex_scalar = gamma_scalar,
    .complex_array = unary::complex_map<gamma_element, true, unary::Report::Prefixed>,
    .unsupported_suffix = "; expected numeric or gpuArray input",
    .conversion = unary::Report::Prefixed,
    .gather = unary::GatherFailure::Defaults,
};

// Used for failures on the way to the device; it builds the message directly and picks no row of
// kRows.
RuntimeError gamma_error(std::string message) {
    return marvex_builtins::error_with_builtin(new_runtime_error("gamma: " + message), "gamma");
}
RuntimeError gather_error(RuntimeError e) {
    return marvex_builtins::error_with_builtin_defaults(std::move(e), "gamma");
}

// A real host result made complex with +0 imaginary parts.
BuiltinResult gamma_to_complex(Value r) {
    switch (r.kind()) {
        case Value::Kind::Num: return Value(Complex(r.as<double>(), 0.0));
        case Value::Kind::GpuTensor: {
            auto t = common::gather_to_host(r.as<GpuTensorHandle>());
            if (!t) return qv::fail(gather_error(std::move(t).error()));
            // The gathered tensor replaces r, so the next case reads it as if the result had been
            // on the host from the start.
            r = Value(std::move(t).value());
            [[fallthrough]];
        }
        case Value::Kind::Tensor: {
            const Tensor& t = r.as<Tensor>();
            // Building the vector from doubles gives each element the imaginary part 0.
            std::vector<Complex> z(t.data.begin(), t.data.end());
            return unary::complex_result(kErrors, unary::Report::Prefixed, std::move(z), t.shape, true);
        }
        // Results that are already complex need no change.
        default: return r;
    }
}

BuiltinResult gamma_to_device(Value r) {
    unary::AccelProvider* p = marvex_builtins::current_accel_provider();
    if (!p) {
        return qv::fail(
            kErrors.row(kGpuUnsupported, "GPU output requested via 'like' but no acceleration provider is active"));
    }
    switch (r.kind()) {
        case Value::Kind::Num: r = Value(*make_tensor({r.as<double>()}, Shape{1, 1})); [[fallthrough]];
        case Value::Kind::Tensor: {
            auto up = unary::upload_tensor(*p, r.as<Tensor>());
            if (!up) return qv::fail(gamma_error(up.error().message));
            return Value(std::move(up).value());
        }
        // This sees the computed result, not the input: a complex scalar that gamma_scalar reduced
        // to a real number is uploaded like any other scalar.
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor:
            return qv::fail(gamma_error("GPU prototypes for 'like' only support real numeric outputs"));
        default: return r;
    }
}

// The prototype decides where the result lives and whether it is complex, never its class.
BuiltinResult apply_prototype(Value r, Value prototype, bool gathered = false) {
    switch (prototype.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool:
        case Value::Kind::LogicalArray:
        // A char prototype counts as a host prototype here, whereas factorial rejects it.
        case Value::Kind::CharArray:
        case Value::Kind::Tensor: return unary::host_result(kErrors, std::move(r));
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor: return gamma_to_complex(std::move(r));
        case Value::Kind::GpuTensor: return gamma_to_device(std::move(r));
        default: {
            // The flag limits gathering to one attempt, so a kind that stays unknown ends in an
            // error instead of endless recursion.
            if (gathered) {
                return qv::fail(kErrors.row(
                    kInvalidInput, "unsupported prototype for 'like'; provide a numeric or gpuArray prototype"));
            }
            auto host = gather_value(prototype);
            if (!host) return qv::fail(gather_error(std::move(host).error()));
            return apply_prototype(std::move(r), std::move(host).value(), true);
        }
    }
}

BuiltinResult gamma_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(common::binary::at_least_error(1, 0));
    // Parsed before the computation, so a bad option costs no work; the check above makes
    // subspan(1) valid.
    std::optional<Value> prototype = QV_TRY(unary::parse_like(
        kErrors, kInvalidArgument, {"unrecognised argument for gamma", "unsupported option; only 'like' is accepted"},
        std::span(args).subspan(1)));
    Value r = QV_TRY(unary::unary_value(kErrors, kRules, std::move(args[0])));
    if (!prototype) return r;
    return apply_prototype(std::move(r), std::move(*prototype));
}

const unary::UnaryRegistration kRegistration(Records{}, gamma_builtin, true);

}  // namespace

}  // namespace marvex_runtime::builtins::math::elementwise::gamma
