// sind: element-wise sine of angles in degrees, exact at the multiples of 30 and 90 degrees.
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/math/trigonometry/trig_frame.hpp"

namespace marvex_runtime::builtins::math::trigonometry::sind {

namespace {

namespace unary = common::unary;
using unary::Complex;

// Two rows are enough because sind takes no option: there is no prototype or argument row to
// report. InvalidInput stays first, where the tests look for it.
constexpr ErrorRow kRows[] = {
    {"MX.SIND.INVALID_INPUT", "Input cannot be interpreted as supported numeric/logical/complex data.",
     "sind: invalid input", "Marvex:sind:InvalidInput"},
    {"MX.SIND.INTERNAL", "Internal gather/conversion/allocation flow failed.", "sind: internal error",
     "Marvex:sind:Internal"},
};

// With both spec flags off, sind appears in neither the GPU nor the fusion records, which the
// tests check.
constexpr unary::UnaryText kText{
    .name = "sind",
    .summary = "Compute element-wise sine values for degree-based angles.",
    .keywords = "sind,sine,degrees,trigonometry",
    .form = "Y = sind(X)",
    .input = "Input scalar, array, logical array, complex value, or gpuArray.",
    .output = "Element-wise sine result with degree input semantics.",
    .output_kind = ParamKind::Any,
    .category = "math/trigonometry",
    .rows = kRows,
    .gpu_spec = false,
    .fusion_spec = false,
};
using Records = unary::UnaryRecords<kText>;

// Reduces the angle and answers from a short table, or else converts to radians. For 390, fmod
// leaves 30 and the result is exactly 0.5.
double sind_real(double x) {
    // Must come first: both frame helpers below expect a finite angle.
    if (!std::isfinite(x)) return std::numeric_limits<double>::quiet_NaN();
    // A cheap screen that spares most fractional angles the fmod; 12.5, for one, goes straight to
    // the last line.
    if (frame::may_be_exact(x)) {
        const double d = frame::reduced_angle(x);
        // Also turns a negative zero into +0: -360 reduces to -0, which compares equal to 0.
        if (d == 0 || d == 180) return 0.0;
        if (d == 90) return 1.0;
        if (d == -90) return -1.0;
        if (d == 30 || d == 150) return 0.5;
        if (d == -30 || d == -150) return -0.5;
    }
    // Converts the original x, not the reduced angle, which exists only inside the block above.
    return std::sin(x * frame::kDegree);
}

// No table here. 90+0i still gives exactly 1+0i, since sinh 0 = 0 cancels the tiny rounded cosine.
Complex sind_complex(Complex z) {
    const double a = z.real() * frame::kDegree;
    const double b = z.imag() * frame::kDegree;
    return {std::sin(a) * std::cosh(b), std::cos(a) * std::sinh(b)};
}

// No hook is set, so a device array is gathered and computed on the host.
constexpr unary::UnaryRules kRules{
    .real = unary::real_map<sind_real>,
    .complex_scalar = frame::complex_scalar<sind_complex>,
    .complex_array = unary::complex_map<sind_complex, true>,
    .chars = unary::CharRule::Refuse,
    .gather = unary::GatherFailure::Unchanged,
    .text_bare = true,
};

BuiltinResult sind_builtin(BuiltinArgs args) {
    return unary::unary_frame(Records::errors, kRules, std::move(args));
}

const unary::UnaryRegistration kRegistration(Records{}, sind_builtin);

}  // namespace

}  // namespace marvex_runtime::builtins::math::trigonometry::sind
