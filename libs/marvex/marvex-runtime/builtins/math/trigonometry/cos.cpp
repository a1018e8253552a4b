// cos: element-wise cosine in radians; a complex argument gives a complex result. "like" decides
// only where the result lives.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/math/trigonometry/trig_frame.hpp"

namespace marvex_runtime::builtins::math::trigonometry::cos {

namespace {

namespace unary = common::unary;
using unary::Complex;

// The four rows between the first and the last concern the arguments after X. The prototype row
// speaks only of output conversion, since the prototype does not choose between real and complex
// here.
constexpr ErrorRow kRows[] = {
    {"MX.COS.INVALID_INPUT", "Input cannot be interpreted as supported numeric/logical/char/complex data.",
     "cos: invalid input", "Marvex:cos:InvalidInput"},
    {"MX.COS.INVALID_OPTION", "Optional arguments after X are malformed or unsupported.", "cos: invalid option",
     "Marvex:cos:InvalidOption"},
    {"MX.COS.ARG_COUNT", "Too many input arguments were supplied.", "cos: too many input arguments",
     "Marvex:cos:ArgCount"},
    {"MX.COS.LIKE_PROTOTYPE", "The \"like\" prototype is unsupported for this output conversion path.",
     "cos: invalid \"like\" prototype", "Marvex:cos:LikePrototype"},
    {"MX.COS.GPU_UNAVAILABLE", "GPU output was requested via \"like\" but no active provider is available.",
     "cos: GPU provider unavailable", "Marvex:cos:GpuUnavailable"},
    {"MX.COS.INTERNAL", "Internal tensor conversion/allocation/provider flow failed.", "cos: internal error",
     "Marvex:cos:Internal"},
};

// Only the operand text matters; the scalar type is dropped because the WGSL name is the same for
// each.
unary::EmitResult cos_fusion_emit(std::span<const std::string> in, uint8_t) {
    return unary::emit_call(in, "cos");
}

// The hook text must be kept in step with the member pointer in kRules by hand, since nothing in
// this file compares the two.
constexpr unary::UnaryText kText{
    .name = "cos",
    .summary = "Compute cosine element-wise.",
    .keywords = "cos,cosine,trigonometry,gpu",
    .form = "Y = cos(X)",
    .like_form = "Y = cos(X, \"like\", P)",
    .input = "Input scalar, array, char array, complex value, or gpuArray.",
    .output = "Element-wise cosine result.",
    .output_kind = ParamKind::Any,
    .category = "math/trigonometry",
    .like_keyword = "Output template selector keyword.",
    .like_keyword_default = "\"like\"",
    .prototype_name = "P",
    .prototype = "Prototype determining host vs gpuArray output residency.",
    .rows = kRows,
    .hook = "unary_cos",
    .gpu_notes =
        "Providers may execute cosine directly on device; runtimes gather to host when unary_cos is unavailable.",
    .fusion_notes = "Fusion planner emits WGSL `cos` calls; providers can override via fused elementwise kernels.",
    .emitter = cos_fusion_emit,
};
using Records = unary::UnaryRecords<kText>;

// The std:: qualifier is needed: inside this namespace, which is itself called cos, the plain name
// would find the namespace.
double cos_real(double x) {
    return std::cos(x);
}

// The sign goes to sin(a) before the product: cos(0 + 0i) has the imaginary part -0.
Complex cos_complex(Complex z) {
    // This is cos(a)cosh(b) - i·sin(a)sinh(b), so 1 + 1i gives 0.8337 - 0.9889i. The factors are
    // multiplied without a guard: for z = 0 + 1000i, cosh and sinh both overflow to infinity, the
    // real part is inf, and infinity times -0 makes the imaginary part NaN.
    return {std::cosh(z.imag()) * std::cos(z.real()), std::sinh(z.imag()) * -std::sin(z.real())};
}

// Cosine is real and bounded for every finite real x, so no promotion and no device check are
// needed. Two settings differ from the other unary builtins here: text_detail supplies a specific
// message for string input, and gather is Defaults where the others use Unchanged.
constexpr unary::UnaryRules kRules{
    .hook = &unary::AccelProvider::unary_cos,
    .real = unary::real_map<cos_real>,
    .complex_scalar = frame::complex_scalar<cos_complex>,
    .complex_array = unary::complex_map<cos_complex, true>,
    .text_detail = "expected numeric input, got string",
    .gather = unary::GatherFailure::Defaults,
};

// With LikeStyle::Residency the prototype cannot turn a real result into a complex one; atan uses
// Class for that. args is consumed by the call.
BuiltinResult cos_builtin(BuiltinArgs args) {
    return frame::like_frame(Records::errors, kRules, frame::LikeStyle::Residency, std::move(args));
}

// The flag has to stay true as long as kText has a like_form and cos_builtin runs through
// like_frame.
const unary::UnaryRegistration kRegistration(Records{}, cos_builtin, true);

}  // namespace

}  // namespace marvex_runtime::builtins::math::trigonometry::cos
