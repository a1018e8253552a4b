// square: +1 during the first duty percent of every 2 pi period, -1 for the rest.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/signal/common.hpp"

namespace marvex_runtime::builtins::math::signal::square {

namespace {

// Turns each time value into +1 or -1 by comparing its place in the period with a threshold
// derived from the duty cycle. Only that comparison is done here: square_builtin hands its
// arguments to wave_builtin, which reads and checks them against kSpec, calls square_wave through
// the spec and shapes the result. square_wave can therefore count on a finite duty from 0 to 100.
constexpr std::string_view kName = "square";
constexpr double kTwoPi = 6.283185307179586;

constexpr ParamDoc kT{.name = "t", .description = "Sample times.", .kind = ParamKind::Array};
constexpr ParamDoc kP{.default_value = "50",
                      .name = "duty",
                      .description = "Duty cycle percentage in [0, 100].",
                      .kind = ParamKind::Number};
constexpr ParamDoc kOut[] = {
    {.name = "Y", .description = "Square-wave output sampled at t.", .kind = ParamKind::Array}};
constexpr ParamDoc kIn1[] = {kT};
constexpr ParamDoc kIn2[] = {kT, kP};
constexpr SignatureForm kForms[] = {
    {.form = "Y = square(t)", .inputs = kIn1, .outputs = kOut},
    {.form = "Y = square(t, duty)", .inputs = kIn2, .outputs = kOut},
};
// The row order is fixed by the index list inside wave_builtin, which sawtooth shares, so a new
// row cannot be put between these without changing that list and the other table.
constexpr ErrorRow kRows[] = {
    {"MX.SQUARE.INVALID_INPUT", "Primary input is not numeric-real tensor/scalar compatible.",
     "square: expected numeric input", "Marvex:square:InvalidInput"},
    {"MX.SQUARE.COMPLEX_UNSUPPORTED", "Primary input includes complex values.",
     "square: input must be real; complex values are not supported", "Marvex:square:ComplexUnsupported"},
    {"MX.SQUARE.DUTY_INVALID", "Duty argument is not a real numeric scalar.",
     "square: duty must be a real numeric scalar in [0, 100]", "Marvex:square:DutyInvalid"},
    {"MX.SQUARE.DUTY_RANGE", "Duty argument lies outside [0, 100] or is non-finite.",
     "square: duty must be a finite scalar in [0, 100]", "Marvex:square:DutyOutOfRange"},
    {"MX.SQUARE.ARG_COUNT", "More than one optional argument is provided.", "square: expected 1 or 2 arguments",
     "Marvex:square:ArgCount"},
    {"MX.SQUARE.INTERNAL", "Internal tensor construction or GPU gather fails.", "square: internal error",
     "Marvex:square:InternalError"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

// +1 while the position in the period lies below the threshold, -1 from it on; NaN for NaN and +-Inf.
std::vector<double> square_wave(std::span<const double> t, double duty) {
    // Turns the percentage into a position in radians: duty 50 gives pi and duty 25 gives pi/2.
    const double threshold = duty * kTwoPi / 100;
    std::vector<double> out;
    out.reserve(t.size());
    for (double x : t) {
        // This test has to come before the comparison. fmod of an infinity is NaN, and a
        // comparison with NaN is false, so such input would otherwise come out as an ordinary -1.
        if (!std::isfinite(x)) {
            out.push_back(std::nan(""));
            continue;
        }
        double r = std::fmod(x, kTwoPi);
        // Brings negative times into the same period as positive ones: -pi/2 becomes 3 pi/2, which
        // lies past the threshold pi at duty 50 and gives -1.
        if (r < 0) r += kTwoPi;
        // The comparison is strict, so a time exactly on the threshold already belongs to the low
        // part. With duty 0 the threshold is 0, no r lies below it, and the whole output is -1.
        out.push_back(threshold > r ? 1.0 : -1.0);
    }
    return out;
}

// Both numbers are percentages, the unit that square_wave divides by 100; the sawtooth counterpart
// uses fractions instead.
constexpr WaveSpec kSpec{.errors = kErrors, .default_parameter = 50, .max_parameter = 100, .wave = square_wave};

BuiltinResult square_builtin(BuiltinArgs args) {
    return wave_builtin(kSpec, std::move(args));
}

// The shape of t carries over to the output, so the type is inferred as for an element-wise
// function of one argument.
Type square_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    return Type::elementwise_unary_result(args);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Generate periodic square waves with an optional duty-cycle argument.",
    .category = "math/signal",
    .keywords = "square,waveform,signal processing,duty cycle,periodic",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = square_result_type,
    .implementation = square_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::signal::square
