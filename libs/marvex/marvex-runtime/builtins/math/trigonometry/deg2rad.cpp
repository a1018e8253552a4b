// deg2rad: angles in degrees to radians, every real value and both parts of every complex value
// multiplied by the double nearest to π/180.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/math/trigonometry/trig_frame.hpp"

namespace marvex_runtime::builtins::math::trigonometry::deg2rad {

namespace {

namespace unary = common::unary;
using unary::Complex;

// Char data is absent from the accepted kinds, in line with CharRule::Refuse in kRules.
constexpr ErrorRow kRows[] = {
    {"MX.DEG2RAD.INVALID_INPUT", "Input cannot be interpreted as supported numeric/logical/complex data.",
     "deg2rad: invalid input", "Marvex:deg2rad:InvalidInput"},
    {"MX.DEG2RAD.INTERNAL", "Internal gather/conversion/allocation flow failed.", "deg2rad: internal error",
     "Marvex:deg2rad:Internal"},
};

// The factor in the kernel's type: the float nearest to π/180 with ten decimals, or the double.
unary::EmitResult deg2rad_fusion_emit(std::span<const std::string> in, uint8_t scalar_type) {
    const std::string x = QV_TRY(unary::first_operand(in));
    // The operand text is inserted without brackets of its own, so it must be a name or an already
    // closed expression; the outer pair only protects the product. "v0" becomes "(v0 *
    // 0.0174532924)".
    if (scalar_type == unary::kF32) return "(" + x + " * 0.0174532924)";
    if (scalar_type == unary::kF64) return "(" + x + " * f64(0.017453292519943295))";
    // Any other scalar type is an error rather than a fallback to one of the two literals.
    return qv::fail(unary::unsupported_scalar_type(scalar_type));
}

// Fusion is available through the emitter while the GPU spec is off, so no hook is named here or
// in kRules.
constexpr unary::UnaryText kText{
    .name = "deg2rad",
    .summary = "Convert angles from degrees to radians.",
    .keywords = "deg2rad,degrees,radians,angle,trigonometry,gpu",
    .form = "Y = deg2rad(X)",
    .input = "Input scalar, array, logical array, complex value, or gpuArray.",
    .output = "Element-wise degree-to-radian conversion result.",
    .output_kind = ParamKind::Any,
    .category = "math/trigonometry",
    .rows = kRows,
    .fusion_notes = "Fusion emits a multiplication by pi/180 for degree-to-radian conversion.",
    .emitter = deg2rad_fusion_emit,
    .gpu_spec = false,
};
using Records = unary::UnaryRecords<kText>;

// The host path takes its factor from frame::kDegree, while the emitter above carries its own
// literals; the two must be kept equal. 180 gives 3.14159, and infinities and NaN pass through.
double deg2rad_real(double x) {
    return x * frame::kDegree;
}

// Each part is scaled by the real factor on its own. A full complex product with a factor of zero
// imaginary part would multiply an infinite part by 0 and spoil the other one with NaN; here inf +
// 1i gives inf + 0.01745i.
Complex deg2rad_complex(Complex z) {
    return {z.real() * frame::kDegree, z.imag() * frame::kDegree};
}

// Scaling keeps real values real, so a plain real_map is enough.
constexpr unary::UnaryRules kRules{
    .real = unary::real_map<deg2rad_real>,
    .complex_scalar = frame::complex_scalar<deg2rad_complex>,
    .complex_array = unary::complex_map<deg2rad_complex, true>,
    .chars = unary::CharRule::Refuse,
    .gather = unary::GatherFailure::Unchanged,
    .text_bare = true,
};

// There is no option to parse, so everything goes to unary_frame.
BuiltinResult deg2rad_builtin(BuiltinArgs args) {
    return unary::unary_frame(Records::errors, kRules, std::move(args));
}

const unary::UnaryRegistration kRegistration(Records{}, deg2rad_builtin);

}  // namespace

}  // namespace marvex_runtime::builtins::math::trigonometry::deg2rad
