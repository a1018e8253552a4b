// acos: element-wise inverse cosine; real inside [-1, 1], and one element outside makes the whole
// result complex (principal branch). Device arrays stay on the device only inside the interval.
#include <cmath>
#include <numbers>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/complex_sqrt.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/math/trigonometry/trig_frame.hpp"

namespace marvex_runtime::builtins::math::trigonometry::acos {

namespace {

namespace unary = common::unary;
using unary::Complex;

// Defines the real and complex formulas for the inverse cosine and the test that chooses between
// them, and binds them into kRules for the shared unary frame. acos_builtin only passes its
// arguments there. Real arrays go through acos_real, or through acos_pair once outside finds an
// element beyond the interval; complex input goes through acos_complex.
constexpr ErrorRow kRows[] = {
    {"MX.ACOS.INVALID_INPUT", "Input cannot be interpreted as supported numeric/char/complex data.",
     "acos: invalid input", "Marvex:acos:InvalidInput"},
    {"MX.ACOS.INTERNAL", "Internal gather/reduction/conversion/allocation flow failed.", "acos: internal error",
     "Marvex:acos:Internal"},
};

unary::EmitResult acos_fusion_emit(std::span<const std::string> in, uint8_t) {
    return unary::emit_call(in, "acos");
}

// The hook is named here as text and in kRules as a member pointer; both have to mean the same
// provider method.
constexpr unary::UnaryText kText{
    .name = "acos",
    .summary = "Element-wise inverse cosine, with complex promotion outside [-1, 1].",
    .keywords = "acos,inverse cosine,arccos,gpu",
    .form = "Y = acos(X)",
    .input = "Input scalar, array, char array, complex value, or gpuArray.",
    .output = "Element-wise inverse cosine result.",
    .output_kind = ParamKind::Any,
    .category = "math/trigonometry",
    .rows = kRows,
    .hook = "unary_acos",
    .gpu_notes =
        "Providers may execute acos in-place when inputs stay within [-1, 1]; otherwise the runtime gathers to "
        "host to honour MATLAB-compatible complex promotion.",
    .fusion_notes = "Fusion planner emits WGSL acos calls; providers can substitute custom kernels when available.",
    .emitter = acos_fusion_emit,
};
using Records = unary::UnaryRecords<kText>;

double acos_real(double x) {
    return std::acos(x);
}
// False for NaN, so a NaN alone does not turn the result complex. The bounds have to match those
// in acos_pair: a missed value above 1 would reach std::acos and become NaN.
bool outside(double x) {
    return std::fabs(x) > 1;
}
// The principal values: +i·acosh(x) above 1, π - i·acosh(-x) below -1; NaN stays real.
Complex acos_pair(double x) {
    // 2 gives 0 + 1.317i and -2 gives pi - 1.317i.
    if (x > 1) return {0.0, std::acosh(x)};
    if (x < -1) return {std::numbers::pi, -std::acosh(-x)};
    return {std::acos(x), 0.0};
}

// -i·log(z + i√(1 - z²)), each product formed as written; on the real segment the real function.
Complex acos_complex(Complex z) {
    const double a = z.real();
    const double b = z.imag();
    // The imaginary part is -b and not 0, so the sign of a zero is flipped: an input with +0 gives
    // -0.
    if (b == 0 && std::fabs(a) <= 1) return {std::acos(a), -b};
    // The arguments are the real and imaginary parts of 1 - z * z, that is 1 - a * a + b * b and
    // -2ab.
    const Complex s = common::complex_sqrt(b * b - a * a + 1, 0 - a * b * 2);
    const double ur = a + (s.real() * 0 - s.imag());
    const double ui = b + (s.imag() * 0 + s.real());
    const double lr = std::log(std::hypot(ur, ui));
    const double li = std::atan2(ui, ur);
    // Multiplies lr + i * li by -i, which swaps the parts and negates the logarithm. For z = i, ur
    // is 0 and ui is 1 + 1.414, so lr is 0.881 and li is pi/2, and the result is about 1.571 -
    // 0.881i.
    return {li + lr * -0.0, li * -0.0 - lr};
}

constexpr unary::UnaryRules kRules{
    .hook = &unary::AccelProvider::unary_acos,
    .real = unary::promoting_map<unary::real_map<acos_real>, acos_pair, outside, false, unary::Report::Row>,
    .complex_scalar = frame::complex_scalar<acos_complex>,
    .complex_array = unary::complex_map<acos_complex, true>,
    .gather = unary::GatherFailure::Unchanged,
    .device_check = frame::within_unit_interval,
};

BuiltinResult acos_builtin(BuiltinArgs args) {
    return unary::unary_frame(Records::errors, kRules, std::move(args));
}

const unary::UnaryRegistration kRegistration(Records{}, acos_builtin);

}  // namespace

}  // namespace marvex_runtime::builtins::math::trigonometry::acos
