// aasinh: element-wise inverse hyperbolic sine; a complex argument gives a complex result.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/complex_sqrt.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/math/trigonometry/trig_frame.hpp"

namespace marvex_runtime::builtins::math::trigonometry::asinh {

namespace {

namespace unary = common::unary;
using unary::Complex;

// There are no rows for options or prototypes, since asinh has no "like" form.
constexpr ErrorRow kRows[] = {
    {"MX.ASINH.INVALID_INPUT", "Input cannot be interpreted as supported numeric/char/complex data.",
     "asinh: invalid input", "Marvex:asinh:InvalidInput"},
    {"MX.ASINH.INTERNAL", "Internal gather/conversion/allocation/provider flow failed.", "asinh: internal error",
     "Marvex:asinh:Internal"},
};

unary::EmitResult asinh_fusion_emit(std::span<const std::string> in, uint8_t) {
    return unary::emit_call(in, "asinh");
}

constexpr unary::UnaryText kText{
    .name = "asinh",
    .summary = "Element-wise inverse hyperbolic sine.",
    .keywords = "asinh,arcsinh,inverse hyperbolic sine,trigonometry,gpu",
    .form = "Y = asinh(X)",
    .input = "Input scalar, array, char array, complex value, or gpuArray.",
    .output = "Element-wise inverse hyperbolic sine result.",
    .output_kind = ParamKind::Any,
    .category = "math/trigonometry",
    .rows = kRows,
    .hook = "unary_asinh",
    .gpu_notes =
        "Providers may execute asinh directly on device buffers; runtimes gather to host when unary_asinh is "
        "unavailable.",
    .fusion_notes = "Fusion planner emits WGSL `asinh` calls; providers may override via fused elementwise kernels.",
    .emitter = asinh_fusion_emit,
};
using Records = unary::UnaryRecords<kText>;

// Defined for every real x, so unlike asin it needs no pair function and no test for elements that
// force a complex result.
double asinh_real(double x) {
    return std::asinh(x);
}

// log(z + √(1 + z²)), each product formed as written.
Complex asinh_complex(Complex z) {
    const double a = z.real();
    const double b = z.imag();
    // 1 + z² has the parts a² - b² + 1 and 2ab. Adding 0 turns a product of -0 into +0, so on the
    // imaginary axis beyond ±i, where the real part is negative, the root is taken from the same
    // side of its cut for either sign of zero. For z = 2i the call gets (-3, +0).
    const Complex s = common::complex_sqrt(a * a - b * b + 1, 2 * a * b + 0);
    const double vr = a + s.real();
    const double vi = b + s.imag();
    // The complex logarithm is split into log of the modulus and the angle. With z = 2i the sum is
    // 3.7321i, which gives 1.3170 + 1.5708i.
    return {std::log(std::hypot(vr, vi)), std::atan2(vi, vr)};
}

// No device_check is set, because no real input can leave the real domain. The scalar and array
// entries wrap the same asinh_complex, so a change to the formula reaches both.
constexpr unary::UnaryRules kRules{
    .hook = &unary::AccelProvider::unary_asinh,
    .real = unary::real_map<asinh_real>,
    .complex_scalar = frame::complex_scalar<asinh_complex>,
    .complex_array = unary::complex_map<asinh_complex, false>,
    .chars = unary::CharRule::Tensor,
    .gather = unary::GatherFailure::Unchanged,
    .text_bare = true,
};

// The frame does all handling of the arguments; this function only binds it to the error table and
// the rules. args is moved from and must not be read afterwards.
BuiltinResult asinh_builtin(BuiltinArgs args) {
    return unary::unary_frame(Records::errors, kRules, std::move(args));
}

// Constructing this object ties the records to asinh_builtin; nothing else in the file refers to
// that function.
const unary::UnaryRegistration kRegistration(Records{}, asinh_builtin);

}  // namespace

}  // namespace marvex_runtime::builtins::math::trigonometry::asinh
