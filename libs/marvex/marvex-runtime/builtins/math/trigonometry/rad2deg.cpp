// rad2deg: angles in radians to degrees, every real value and both parts of every complex value
// multiplied by the double nearest to 180/π.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/math/trigonometry/trig_frame.hpp"

namespace marvex_runtime::builtins::math::trigonometry::rad2deg {

namespace {

namespace unary = common::unary;
using unary::Complex;

// Only input and internal failures have rows; an unsupported scalar type in the emitter is
// reported through its own result.
constexpr ErrorRow kRows[] = {
    {"MX.RAD2DEG.INVALID_INPUT", "Input cannot be interpreted as supported numeric/logical/complex data.",
     "rad2deg: invalid input", "Marvex:rad2deg:InvalidInput"},
    {"MX.RAD2DEG.INTERNAL", "Internal gather/conversion/allocation flow failed.", "rad2deg: internal error",
     "Marvex:rad2deg:Internal"},
};

// The factor in the kernel's type: the float nearest to 180/π with ten decimals, or the double.
unary::EmitResult rad2deg_fusion_emit(std::span<const std::string> in, uint8_t scalar_type) {
    // Taken before the type is examined, so the operand is obtained first for each scalar type.
    const std::string x = QV_TRY(unary::first_operand(in));
    // The single-precision literal differs from the double one from the sixth decimal on, so a
    // fused kernel and the host can differ slightly. An operand "v0" gives "(v0 * 57.2957763672)".
    if (scalar_type == unary::kF32) return "(" + x + " * 57.2957763672)";
    if (scalar_type == unary::kF64) return "(" + x + " * f64(57.29577951308232))";
    // Failing here keeps a kernel of another type from being built with a literal of the wrong
    // precision.
    return qv::fail(unary::unsupported_scalar_type(scalar_type));
}

constexpr unary::UnaryText kText{
    .name = "rad2deg",
    .summary = "Convert angle values from radians to degrees.",
    .keywords = "rad2deg,radians,degrees,angle,trigonometry,gpu",
    .form = "Y = rad2deg(X)",
    .input = "Input scalar, array, logical array, complex value, or gpuArray.",
    .output = "Element-wise radian-to-degree conversion result.",
    .output_kind = ParamKind::Any,
    .category = "math/trigonometry",
    .rows = kRows,
    .fusion_notes = "Fusion emits a multiplication by 180/pi for radian-to-degree conversion.",
    .emitter = rad2deg_fusion_emit,
    .gpu_spec = false,
};
using Records = unary::UnaryRecords<kText>;

// The double nearest to 180/π.
constexpr double kFactor = 57.29577951308232;

// One radian gives 57.29577951308232. Since the factor is above 1, finite inputs beyond about
// 3.1e306 overflow to infinity, which cannot happen in deg2rad.
double rad2deg_real(double x) {
    return x * kFactor;
}

// The parts are scaled separately, so an infinity or NaN in one does not reach the other: inf + 1i
// gives inf + 57.2958i.
Complex rad2deg_complex(Complex z) {
    return {z.real() * kFactor, z.imag() * kFactor};
}

// No hook is set, matching gpu_spec = false in kText; device input has no provider operation named
// here.
constexpr unary::UnaryRules kRules{
    .real = unary::real_map<rad2deg_real>,
    .complex_scalar = frame::complex_scalar<rad2deg_complex>,
    .complex_array = unary::complex_map<rad2deg_complex, true>,
    .chars = unary::CharRule::Refuse,
    .gather = unary::GatherFailure::Unchanged,
    .text_bare = true,
};

// The rules hold everything specific to rad2deg, and the frame is the one deg2rad uses. args is
// moved from.
BuiltinResult rad2deg_builtin(BuiltinArgs args) {
    return unary::unary_frame(Records::errors, kRules, std::move(args));
}

// As a namespace-scope object this needs no caller; removing it would leave rad2deg_builtin unused
// in this file.
const unary::UnaryRegistration kRegistration(Records{}, rad2deg_builtin);

}  // namespace

}  // namespace marvex_runtime::builtins::math::trigonometry::rad2deg
