// asin: element-wise inverse sine; real inside [-1, 1], and one element outside makes the whole
// result complex (principal branch). Device arrays stay on the device only inside the interval.
#include <cmath>
#include <numbers>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/complex_sqrt.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/math/trigonometry/trig_frame.hpp"

namespace marvex_runtime::builtins::math::trigonometry::asin {

namespace {

namespace unary = common::unary;
using unary::Complex;

// These rows go into kText, and UnaryRecords<kText> then supplies the errors that asin_builtin
// hands to the frame, so documented and reported errors share one table.
constexpr ErrorRow kRows[] = {
    {"MX.ASIN.INVALID_INPUT", "Input cannot be interpreted as supported numeric/char/complex data.",
     "asin: invalid input", "Marvex:asin:InvalidInput"},
    {"MX.ASIN.INTERNAL", "Internal gather/reduction/conversion/allocation flow failed.", "asin: internal error",
     "Marvex:asin:Internal"},
};

// The scalar type is ignored because the call is spelled the same for each precision; deg2rad,
// which writes a literal factor, has to look at it.
unary::EmitResult asin_fusion_emit(std::span<const std::string> in, uint8_t) {
    return unary::emit_call(in, "asin");
}

// kText is a template argument of UnaryRecords, so every field, the emitter pointer included, must
// stay a constant expression.
constexpr unary::UnaryText kText{
    .name = "asin",
    .summary = "Element-wise inverse sine, with complex promotion outside [-1, 1].",
    .keywords = "asin,inverse sine,arcsin,gpu",
    .form = "Y = asin(X)",
    .input = "Input scalar, array, char array, complex value, or gpuArray.",
    .output = "Element-wise inverse sine result.",
    .output_kind = ParamKind::Any,
    .category = "math/trigonometry",
    .rows = kRows,
    .hook = "unary_asin",
    .gpu_notes =
        "Providers may execute asin in-place when inputs remain within [-1, 1]; the runtime gathers to host when "
        "complex promotion is required.",
    .fusion_notes = "Fusion planner emits WGSL asin calls; providers can substitute custom kernels when available.",
    .emitter = asin_fusion_emit,
};
using Records = unary::UnaryRecords<kText>;

constexpr double kHalfPi = std::numbers::pi / 2;

// std::asin is overloaded; this wrapper has a single signature and can be passed to real_map as a
// template argument.
double asin_real(double x) {
    return std::asin(x);
}
// The finite test matters because fabs(inf) > 1 holds too: outside(2) is true, but outside(inf)
// and outside(NaN) are false, so neither counts as a reason for promotion.
bool outside(double x) {
    return std::fabs(x) > 1 && std::isfinite(x);
}
// Outside [-1, 1]: ±π/2 ∓ i·acosh(|x|); infinities and NaN give NaN parts (a real NaN).
Complex asin_pair(double x) {
    // For x = 2 this gives 1.5708 - 1.3170i.
    if (x > 1 && std::isfinite(x)) return {kHalfPi, -std::acosh(x)};
    // acosh needs an argument of at least 1, hence -x: x = -2 gives -1.5708 + 1.3170i.
    if (x < -1 && std::isfinite(x)) return {-kHalfPi, std::acosh(-x)};
    if (std::fabs(x) <= 1) return {std::asin(x), 0.0};
    return {std::nan(""), std::nan("")};
}

// -i·log(iz + √(1 - z²)), each product formed as written; on the real segment the real function.
Complex asin_complex(Complex z) {
    const double a = z.real();
    const double b = z.imag();
    // b == 0 also holds for -0.0, and returning b instead of 0.0 keeps that sign.
    if (b == 0 && std::fabs(a) <= 1) return {std::asin(a), b};
    // 1 - z² has the parts b² - a² + 1 and -2ab. Subtracting from 0 rather than negating makes a
    // zero product +0 whatever its sign, which fixes the side of the cut when the real part is
    // negative: 2 + 0i and 2 - 0i both pass (-3, +0).
    const Complex s = common::complex_sqrt(b * b - a * a + 1, 0 - a * b * 2);
    const double ur = a * 0 - b + s.real();
    const double ui = b * 0 + a + s.imag();
    const double lr = std::log(std::hypot(ur, ui));
    const double li = std::atan2(ui, ur);
    // This is the product of lr + i·li with (-0.0, -1). For z = 2 + 0i, ur is 0 and ui is 3.7321,
    // so lr = 1.3170 and li = 1.5708, and the result agrees with asin_pair(2).
    return {li + lr * -0.0, li * -0.0 - lr};
}

// asin_real, asin_pair and outside must agree on the interval: a change to the bound in one needs
// the same change in the others and in the device check.
constexpr unary::UnaryRules kRules{
    .hook = &unary::AccelProvider::unary_asin,
    .real = unary::promoting_map<unary::real_map<asin_real>, asin_pair, outside, false, unary::Report::Row>,
    .complex_scalar = frame::complex_scalar<asin_complex>,
    .complex_array = unary::complex_map<asin_complex, true>,
    .gather = unary::GatherFailure::Unchanged,
    .device_check = frame::within_unit_interval,
};

BuiltinResult asin_builtin(BuiltinArgs args) {
    return unary::unary_frame(Records::errors, kRules, std::move(args));
}

const unary::UnaryRegistration kRegistration(Records{}, asin_builtin);

}  // namespace

}  // namespace marvex_runtime::builtins::math::trigonometry::asin
