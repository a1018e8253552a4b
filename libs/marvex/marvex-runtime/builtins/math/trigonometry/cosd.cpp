// cosd: element-wise cosine of angles in degrees, exact at the multiples of 60 and 90 degrees.
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/math/trigonometry/trig_frame.hpp"

namespace marvex_runtime::builtins::math::trigonometry::cosd {

namespace {

namespace unary = common::unary;
using unary::Complex;

constexpr ErrorRow kRows[] = {
    {"MX.COSD.INVALID_INPUT", "Input cannot be interpreted as supported numeric/logical/complex data.",
     "cosd: invalid input", "Marvex:cosd:InvalidInput"},
    {"MX.COSD.INTERNAL", "Internal gather/conversion/allocation flow failed.", "cosd: internal error",
     "Marvex:cosd:Internal"},
};

// Both specs are switched off, and accordingly there is no hook, emitter or note text here and no
// hook in kRules.
constexpr unary::UnaryText kText{
    .name = "cosd",
    .summary = "Compute cosine of degree-valued inputs.",
    .keywords = "cosd,cosine,degrees,trigonometry",
    .form = "Y = cosd(X)",
    .input = "Input scalar, array, logical array, complex value, or gpuArray.",
    .output = "Element-wise cosine result with degree input semantics.",
    .output_kind = ParamKind::Any,
    .category = "math/trigonometry",
    .rows = kRows,
    .gpu_spec = false,
    .fusion_spec = false,
};
using Records = unary::UnaryRecords<kText>;

double cosd_real(double x) {
    // Infinities and NaN leave before the angle is reduced, as an infinite angle has no remainder
    // within a turn.
    if (!std::isfinite(x)) return std::numeric_limits<double>::quiet_NaN();
    if (frame::may_be_exact(x)) {
        // The exact results are picked by comparing the reduced angle with whole degrees. Going
        // through radians would miss them: 90 degrees would give about 6.1e-17 and 60 degrees
        // 0.5000000000000001.
        const double d = frame::reduced_angle(x);
        if (d == 0) return 1.0;
        if (d == 180) return -1.0;
        // Both quarter turns return +0.0, so no negative zero appears.
        if (d == 90 || d == -90) return 0.0;
        if (d == 60 || d == -60) return 0.5;
        if (d == 120 || d == -120) return -0.5;
    }
    // An angle that matched no case is evaluated from the original x, not from d.
    return std::cos(x * frame::kDegree);
}

// Both parts are scaled to radians first, since the hyperbolic factors need b in radians too. The
// exact cases of cosd_real are not applied here: 90 + 0i has a real part of about 6.1e-17.
Complex cosd_complex(Complex z) {
    const double a = z.real() * frame::kDegree;
    const double b = z.imag() * frame::kDegree;
    return {std::cos(a) * std::cosh(b), -std::sin(a) * std::sinh(b)};
}

// CharRule::Refuse goes with the error text and the input description, neither of which lists char
// data.
constexpr unary::UnaryRules kRules{
    .real = unary::real_map<cosd_real>,
    .complex_scalar = frame::complex_scalar<cosd_complex>,
    .complex_array = unary::complex_map<cosd_complex, true>,
    .chars = unary::CharRule::Refuse,
    .gather = unary::GatherFailure::Unchanged,
    .text_bare = true,
};

BuiltinResult cosd_builtin(BuiltinArgs args) {
    return unary::unary_frame(Records::errors, kRules, std::move(args));
}

const unary::UnaryRegistration kRegistration(Records{}, cosd_builtin);

}  // namespace

}  // namespace marvex_runtime::builtins::math::trigonometry::cosd
