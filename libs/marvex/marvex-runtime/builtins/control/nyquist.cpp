// nyquist: the frequency response H(jw), or H(e^{jwTs}) for discrete models, of a SISO tf model on
// given or default frequencies; with no outputs requested it draws the Nyquist diagram.
#include <cmath>
#include <numbers>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/control/tf_model.hpp"

namespace marvex_runtime::builtins::control::nyquist {

namespace {

constexpr std::string_view kName = "nyquist";
constexpr BuiltinErrors kErrors{kName};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.custom_label = "control-nyquist-frequency-response"},
    .name = kName,
    .notes = "Nyquist frequency-response evaluation runs on the host from transfer-function metadata. GPU-resident "
             "coefficient inputs are gathered by tf before model construction.",
    .marks = {0, 0, 2, 0, 2},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "nyquist materialises host response vectors and terminates numeric fusion chains.",
};

// Result of a step that can fail with a RuntimeError; nyquist_builtin unwraps it with QV_TRY,
// which passes the error on to the caller.
template <class T>
using Step = qv::Result<T, RuntimeError>;

// Adds the "nyquist: " prefix, so callers pass only the detail. Errors from the model reader and
// the output helpers are wrapped here too.
RuntimeError nyquist_error(std::string_view text) { return kErrors.message("nyquist: " + std::string(text)); }

// Parallel vectors: re[i] and im[i] belong to the frequency w[i], in the order in which the
// frequencies were given.
struct NyquistResponse {
    std::vector<double> re, im, w;
};

// Scalars become a one-element vector and share the checks at the end with tensors, so a negative
// integer is caught there. A logical array matches no branch and is refused, although a single
// bool is accepted.
Step<std::vector<double>> read_frequencies(const Value& v) {
    std::vector<double> w;
    if (const auto* i = v.get_if<IntValue>()) {
        w.push_back(static_cast<double>(i->to_i64()));
    } else if (const auto* d = v.get_if<double>()) {
        w.push_back(*d);
    } else if (const auto* b = v.get_if<bool>()) {
        w.push_back(*b ? 1.0 : 0.0);
    } else if (const auto* t = v.get_if<Tensor>()) {
        // Counts the dimensions larger than 1: shape 1x1x3 gives 1 and passes, 2x2 gives 2 and
        // fails. An empty 0x0 gives 0 and is left to the check for empty input.
        int above = 0;
        for (uint64_t e : t->shape) above += e > 1;
        if (above > 1) return qv::fail(nyquist_error("frequency coefficients must be a vector"));
        w = t->data.vec();
    } else {
        return qv::fail(nyquist_error("frequency input must be a real numeric vector, got " + v.fmt_debug()));
    }
    // plot_nyquist reads the first element without a test, so an empty vector must stop here.
    if (w.empty()) return qv::fail(nyquist_error("frequency vector cannot be empty"));
    // NaN fails the finite test. -0.0 passes, since it is not less than zero.
    for (double x : w)
        if (!std::isfinite(x) || x < 0.0) return qv::fail(nyquist_error("frequency values must be finite and non-negative"));
    return w;
}

// 200 values 10^(a + i (b - a)/199).
std::vector<double> log_spaced_frequencies(double a, double b) {
    // 200 points have 199 gaps between them, so the last index, 199, lands on b.
    const double step = (b - a) / 199.0;
    std::vector<double> w;
    w.reserve(200);
    for (int i = 0; i < 200; ++i) w.push_back(std::pow(10.0, a + i * step));
    return w;
}

// Discrete models get a linear grid below pi/Ts, continuous ones a logarithmic grid around the
// magnitudes of their zeros and poles.
std::vector<double> default_frequency_grid(const TfModel& m) {
    if (m.sample_time > 0.0) {
        // Dividing by 201 and running k from 1 to 200 leaves out both 0 and pi/Ts. For Ts = 0.1
        // the grid runs from about 0.156 to 31.26, short of 31.42.
        const double step = (std::numbers::pi / m.sample_time) / 201.0;
        std::vector<double> w;
        w.reserve(200);
        for (int k = 1; k <= 200; ++k) w.push_back(k * step);
        return w;
    }
    double lo = INFINITY, hi = 0.0;
    bool any = false;
    for (const auto* p : {&m.numerator, &m.denominator})
        for (const Complex& root : polynomial_roots(*p)) {
            const double mag = std::hypot(root.real(), root.imag());
            // Roots at the origin are skipped, or an integrator would pull lo down to the 1e-4
            // floor. The negated comparison also drops a NaN magnitude.
            if (!(mag > kNearZero) || !std::isfinite(mag)) continue;
            lo = std::min(lo, mag);
            hi = std::max(hi, mag);
            any = true;
        }
    if (!any) return log_spaced_frequencies(-2.0, 2.0);
    // Two decades of margin on each side, with a floor for lo. The next line uses the clamped lo
    // to keep at least one decade: a single root of magnitude 1e-7 gives lo = 1e-4 and hi =
    // max(1e-5, 1e-3) = 1e-3.
    lo = std::max(lo / 100.0, 1e-4);
    hi = std::max(hi * 100.0, 10.0 * lo);
    return log_spaced_frequencies(std::log10(lo), std::log10(hi));
}

// Horner's rule in textbook complex arithmetic.
Complex horner(const std::vector<Complex>& c, double xr, double xi) {
    double re = 0.0, im = 0.0;
    for (const Complex& k : c) {
        // Held in r because the next line still needs the old re. Coefficients run from the
        // highest power down: {1, 2} gives 1, then x + 2.
        const double r = re * xr - im * xi + k.real();
        im = re * xi + im * xr + k.imag();
        re = r;
    }
    return {re, im};
}

// Evaluates numerator and denominator at x = jw, or at e^{jwTs} when Ts is positive, and divides.
// One singular frequency fails the whole call; no partial response is returned.
Step<NyquistResponse> evaluate_response(const TfModel& m, std::vector<double> w) {
    NyquistResponse r;
    r.re.reserve(w.size());
    r.im.reserve(w.size());
    const bool discrete = m.sample_time > 0.0;
    for (double omega : w) {
        double xr = 0.0, xi = omega;
        if (discrete) {
            xr = std::cos(omega * m.sample_time);
            xi = std::sin(omega * m.sample_time);
        }
        const Complex n = horner(m.numerator, xr, xi), d = horner(m.denominator, xr, xi);
        // Written as a negated comparison so that a NaN magnitude is refused as well as one close
        // to zero.
        if (!(std::hypot(d.real(), d.imag()) > kNearZero))
            return qv::fail(nyquist_error("frequency response is singular at one or more requested frequencies"));
        // Division by way of the conjugate: 1/(1+j) has den = 2, re = 0.5 and im = -0.5.
        const double den = d.real() * d.real() + d.imag() * d.imag();
        double re = (n.real() * d.real() + n.imag() * d.imag()) / den;
        double im = (n.imag() * d.real() - n.real() * d.imag()) / den;
        // Rounding residue becomes a plain 0.0, which also removes a negative zero.
        if (std::fabs(re) <= kNearZero) re = 0.0;
        if (std::fabs(im) <= kNearZero) im = 0.0;
        r.re.push_back(re);
        r.im.push_back(im);
    }
    // Moved only now, because the loop above iterates over w.
    r.w = std::move(w);
    return r;
}

Value point(double x) { return Value(*make_tensor({x}, {1, 1})); }

constexpr AxesText kLabels[] = {
    {"title", "Nyquist Diagram"}, {"xlabel", "Real Axis"}, {"ylabel", "Imaginary Axis"}, {"grid", "on"}};

// Passes the curve, its mirror image and the start markers to a single plot call. With real
// coefficients H(-jw) is the conjugate of H(jw), so negating im gives the branch for negative
// frequencies; with complex ones this does not hold and the branch is left out. Needs at least one
// point.
qv::Status<RuntimeError> plot_nyquist(const NyquistResponse& r, bool real_coefficients) {
    const double re0 = r.re[0], im0 = r.im[0];
    std::vector<Value> args;
    args.push_back(*response_column(r.re));
    args.push_back(*response_column(r.im));
    if (real_coefficients) {
        std::vector<double> mirror;
        mirror.reserve(r.im.size());
        for (double x : r.im) mirror.push_back(-x);
        // push_back accepts an element of the same vector even when it has to reallocate.
        args.push_back(args[0]);
        args.push_back(*response_column(std::move(mirror)));
    }
    // Markers sit at the first frequency in the given order, which need not be the lowest one.
    args.push_back(point(re0));
    args.push_back(point(im0));
    args.push_back(Value::from_str("x"));
    if (real_coefficients) {
        args.push_back(point(re0));
        args.push_back(point(-im0));
        args.push_back(Value::from_str("o"));
    }
    return draw_response("plot", std::move(args), kLabels);
}

// The model is read before the frequencies, so a bad model is reported even when w is bad too. The
// response is computed before the output count is looked at, so a singular frequency also fails
// the drawing form.
BuiltinResult nyquist_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(too_few_arguments(1, 0));
    if (args.size() > 2) return qv::fail(nyquist_error("expected nyquist(sys) or nyquist(sys, w)"));
    const Value model_value = QV_TRY(gather_if_needed(args[0]));
    auto read = read_tf_model(model_value, CoefficientKinds::RealOrComplex);
    if (!read) return qv::fail(nyquist_error(read.error().detail));
    const TfModel model = std::move(read).value();
    // A single imaginary part above the tolerance, in either polynomial, turns off the mirrored
    // branch in the plot.
    bool real_coefficients = true;
    for (const auto* p : {&model.numerator, &model.denominator})
        for (const Complex& c : *p) real_coefficients = real_coefficients && !(std::fabs(c.imag()) > kNearZero);
    std::vector<double> w = args.size() == 2 ? QV_TRY(read_frequencies(QV_TRY(gather_if_needed(args[1]))))
                                             : default_frequency_grid(model);
    NyquistResponse r = QV_TRY(evaluate_response(model, std::move(w)));
    const OutputCount count = requested_output_count();
    // Zero requested outputs is the statement form: draw, then return an empty list. An unset
    // count differs from zero and goes on to return values.
    if (count == 0u) {
        QV_TRY(plot_nyquist(r, real_coefficients));
        return Value(OutputList{});
    }
    std::vector<Value> columns;
    for (auto* list : {&r.re, &r.im, &r.w}) {
        auto column = response_column(std::move(*list));
        if (!column) return qv::fail(nyquist_error(column.error()));
        columns.push_back(std::move(column).value());
        // With no count set, only the real part is returned, so im and w need no columns.
        if (!count) break;
    }
    auto out = response_outputs(count, std::move(columns));
    if (!out) return qv::fail(nyquist_error(out.error()));
    return std::move(out).value();
}

// Constructed at namespace scope, so registration happens during static initialisation. The two
// specs are passed by address and have static storage, so the pointers stay valid. Both parameters
// are typed Any, which leaves the argument checks to nyquist_builtin.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute or plot Nyquist frequency responses of SISO transfer-function models.",
    .category = "control",
    .keywords = "nyquist,frequency response,control system,transfer function,tf",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Tensor>,
    .implementation = nyquist_builtin,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::control::nyquist
