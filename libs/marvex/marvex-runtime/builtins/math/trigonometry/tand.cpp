// tand: element-wise tangent of angles in degrees, exact at the multiples of 45 degrees (±Inf at the
// odd multiples of 90).
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/math/trigonometry/trig_frame.hpp"

namespace marvex_runtime::builtins::math::trigonometry::tand {

namespace {

namespace unary = common::unary;
using unary::Complex;

// Positions matter here too: input errors first, internal ones second. Refused text and char
// arguments end up in the first row.
constexpr ErrorRow kRows[] = {
    {"MX.TAND.INVALID_INPUT", "Input cannot be interpreted as supported numeric/logical/complex data.",
     "tand: invalid input", "Marvex:tand:InvalidInput"},
    {"MX.TAND.INTERNAL", "Internal gather/conversion/allocation flow failed.", "tand: internal error",
     "Marvex:tand:Internal"},
};

// No hook, emitter or notes are given, in keeping with the two false flags at the end: tand runs
// on the host only.
constexpr unary::UnaryText kText{
    .name = "tand",
    .summary = "Compute element-wise tangent values for degree-based angles.",
    .keywords = "tand,tangent,degrees,trigonometry",
    .form = "Y = tand(X)",
    .input = "Input scalar, array, logical array, complex value, or gpuArray.",
    .output = "Element-wise tangent result with degree input semantics.",
    .output_kind = ParamKind::Any,
    .category = "math/trigonometry",
    .rows = kRows,
    .gpu_spec = false,
    .fusion_spec = false,
};
using Records = unary::UnaryRecords<kText>;

// Same scheme as the degree sine, with a different table. 225 reduces to -135 and gives 1; 315
// reduces to -45 and gives -1.
double tand_real(double x) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // Infinite angles have no tangent, and the reduction below requires a finite one.
    if (!std::isfinite(x)) return std::numeric_limits<double>::quiet_NaN();
    if (frame::may_be_exact(x)) {
        const double d = frame::reduced_angle(x);
        // -180 reduces to 180, so one comparison covers both ends of the half-open range.
        if (d == 0 || d == 180) return 0.0;
        // The sign follows the reduced angle: 450 reduces to 90 and gives +Inf, 270 reduces to -90
        // and gives -Inf. Without these two lines the rounded π/2 would yield a huge finite
        // number, about 1.6e16.
        if (d == 90) return kInf;
        if (d == -90) return -kInf;
        if (d == 45 || d == -135) return 1.0;
        if (d == 135 || d == -45) return -1.0;
    }
    return std::tan(x * frame::kDegree);
}

// sin 2a and sinh 2b over cos 2a + cosh 2b, unguarded.
Complex tand_complex(Complex z) {
    const double a = z.real() * frame::kDegree;
    const double b = z.imag() * frame::kDegree;
    // Doubled after the conversion to radians; the quotients below need 2a and 2b, not the angles
    // themselves.
    const double u = a + a;
    const double v = b + b;
    const double d = std::cos(u) + std::cosh(v);
    return {std::sin(u) / d, std::sinh(v) / d};
}

// Refuse makes a char array an input error instead of reading it as character codes.
constexpr unary::UnaryRules kRules{
    .real = unary::real_map<tand_real>,
    .complex_scalar = frame::complex_scalar<tand_complex>,
    .complex_array = unary::complex_map<tand_complex, true>,
    .chars = unary::CharRule::Refuse,
    .gather = unary::GatherFailure::Unchanged,
    .text_bare = true,
};

// Exactly one argument; the frame checks the count before the rules come into play.
BuiltinResult tand_builtin(BuiltinArgs args) {
    return unary::unary_frame(Records::errors, kRules, std::move(args));
}

const unary::UnaryRegistration kRegistration(Records{}, tand_builtin);

}  // namespace

}  // namespace marvex_runtime::builtins::math::trigonometry::tand
