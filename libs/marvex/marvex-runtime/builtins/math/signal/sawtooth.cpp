// sawtooth: rises from -1 to +1 up to the peak position xmax of every 2 pi period and falls back to -1.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/signal/common.hpp"

namespace marvex_runtime::builtins::math::signal::sawtooth {

namespace {

// Computes one sample per time value in sawtooth_wave and leaves everything around it to the
// shared wave_builtin. The call goes from sawtooth_builtin to wave_builtin, which reads t and
// xmax, checks xmax against the limits in kSpec and then calls back through the wave pointer. The
// wave function therefore relies on a finite xmax in [0, 1] and does not test it again.
constexpr std::string_view kName = "sawtooth";
constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

constexpr ParamDoc kT{.name = "t", .description = "Sample times.", .kind = ParamKind::Array};
constexpr ParamDoc kP{.default_value = "1",
                      .name = "xmax",
                      .description = "Peak position fraction in [0, 1].",
                      .kind = ParamKind::Number};
constexpr ParamDoc kOut[] = {{.name = "Y", .description = "Sawtooth output sampled at t.", .kind = ParamKind::Array}};
constexpr ParamDoc kIn1[] = {kT};
constexpr ParamDoc kIn2[] = {kT, kP};
constexpr SignatureForm kForms[] = {
    {.form = "Y = sawtooth(t)", .inputs = kIn1, .outputs = kOut},
    {.form = "Y = sawtooth(t, xmax)", .inputs = kIn2, .outputs = kOut},
};
// wave_builtin picks these rows by position: input, complex, parameter invalid, parameter range,
// argument count, internal. Reordering them would raise the wrong error without any compile
// failure.
constexpr ErrorRow kRows[] = {
    {"MX.SAWTOOTH.INVALID_INPUT", "Primary input is not numeric-real tensor/scalar compatible.",
     "sawtooth: expected numeric input", "Marvex:sawtooth:InvalidInput"},
    {"MX.SAWTOOTH.COMPLEX_UNSUPPORTED", "Primary input includes complex values.",
     "sawtooth: input must be real; complex values are not supported", "Marvex:sawtooth:ComplexUnsupported"},
    {"MX.SAWTOOTH.XMAX_INVALID", "xmax argument is not a real numeric scalar.",
     "sawtooth: xmax must be a real numeric scalar in [0, 1]", "Marvex:sawtooth:XmaxInvalid"},
    {"MX.SAWTOOTH.XMAX_RANGE", "xmax argument lies outside [0, 1] or is non-finite.",
     "sawtooth: xmax must be a finite scalar in [0, 1]", "Marvex:sawtooth:XmaxOutOfRange"},
    {"MX.SAWTOOTH.ARG_COUNT", "More than one optional argument is provided.", "sawtooth: expected 1 or 2 arguments",
     "Marvex:sawtooth:ArgCount"},
    {"MX.SAWTOOTH.INTERNAL", "Internal tensor construction or GPU gather fails.", "sawtooth: internal error",
     "Marvex:sawtooth:InternalError"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

// Rising from -1 at the period start to +1 at the peak, falling to -1 at the period end; NaN for
// NaN and +-Inf.
std::vector<double> sawtooth_wave(std::span<const double> t, double xmax) {
    // p is the length of the rise and q that of the fall, together one period. With xmax = 0.25, p
    // is pi/2 and q is 3 pi/2: t = pi/4 gives 2 * 0.5 - 1 = 0 on the way up, and t = 5 pi/4 gives
    // 1 - 2 * 0.5 = 0 on the way down.
    const double p = xmax * kTwoPi, q = kTwoPi - p;
    std::vector<double> out;
    out.reserve(t.size());
    for (double x : t) {
        if (!std::isfinite(x)) {
            // A value is pushed for bad input too, because the output has to keep the length of t
            // to fit its shape.
            out.push_back(std::nan(""));
            continue;
        }
        double r = std::fmod(x, kTwoPi);
        // fmod keeps the sign of x, so a negative time is moved up by one period: -pi/2 becomes 3
        // pi/2.
        if (r < 0) r += kTwoPi;
        // With xmax = 0 there is no rise, and the line falls from 1 at r = 0 through 0 at r = pi.
        if (p <= 0) {
            // The q <= 0 test matters for xmax = 1. A tiny negative t plus kTwoPi can round to
            // exactly kTwoPi, so r < p fails, and the falling branch would then compute 0 / 0.
            // Here it gives 2 - 1 = 1.
            out.push_back(r / -kPi + 1.0);
        } else if (r < p || q <= 0) {
            out.push_back(2.0 * r / p - 1.0);
        } else {
            out.push_back(1.0 - 2.0 * (r - p) / q);
        }
    }
    return out;
}

// The default of 1 leaves out the fall, so a call without xmax gives a plain rising ramp.
constexpr WaveSpec kSpec{.errors = kErrors, .default_parameter = 1, .max_parameter = 1, .wave = sawtooth_wave};

BuiltinResult sawtooth_builtin(BuiltinArgs args) {
    return wave_builtin(kSpec, std::move(args));
}

Type sawtooth_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    return Type::elementwise_unary_result(args);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Generate periodic sawtooth waveforms with an optional peak-position control.",
    .category = "math/signal",
    .keywords = "sawtooth,waveform,signal processing,triangle,periodic",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = sawtooth_result_type,
    .implementation = sawtooth_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::signal::sawtooth
