// sign: 1, -1 or 0 for real elements and z/|z| for complex ones, scaled against overflow.
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"

namespace marvex_runtime::builtins::math::elementwise::sign {

namespace {

namespace unary = common::unary;
using unary::Complex;

// These rows reach unary_frame through kText and Records::errors, the same path the descriptive
// text takes into the registration.
constexpr ErrorRow kRows[] = {
    {"MX.SIGN.INVALID_INPUT", "Input is not a supported numeric/logical/character value.", "sign: invalid input",
     "Marvex:sign:InvalidInput"},
    {"MX.SIGN.INTERNAL", "Internal gather/provider/tensor construction failed.", "sign: internal error",
     "Marvex:sign:Internal"},
};

// The scalar type is ignored because the WGSL call is spelled the same for either float width.
unary::EmitResult sign_fusion_emit(std::span<const std::string> in, uint8_t) {
    return unary::emit_call(in, "sign");
}

constexpr unary::UnaryText kText{
    .name = "sign",
    .summary = "Compute element-wise sign values for real or complex inputs.",
    .keywords = "sign,signum,elementwise,complex,gpu",
    .form = "Y = sign(X)",
    .input = "Real or complex numeric input.",
    .output = "Elementwise sign result.",
    .rows = kRows,
    .hook = "unary_sign",
    .gpu_notes =
        "Providers may execute sign on-device via unary_sign; the runtime gathers to the host when the hook "
        "is unavailable or complex normalisation is required.",
    .fusion_notes =
        "Fusion kernels emit WGSL `sign` ops; providers can override via fused pipelines when advantageous.",
    .emitter = sign_fusion_emit,
    .fusion_flag = true,
};
using Records = unary::UnaryRecords<kText>;

// Negative zero passes neither comparison but equals 0, so it comes out as positive zero. A NaN
// fails all three tests and is returned as it came.
double sign_real(double x) {
    if (x > 0) return 1.0;
    if (x < 0) return -1.0;
    return x == 0 ? 0.0 : x;  // a NaN keeps its payload
}

Complex sign_complex(Complex z) {
    const double re = z.real();
    const double im = z.imag();
    // Zero has no direction, and it must leave here because the scaling below would divide 0 by 0.
    if (re == 0 && im == 0) return {0.0, 0.0};
    // This comes before the infinity cases, so Inf+NaNi gives NaN in both parts and not a
    // direction.
    if (std::isnan(re) || std::isnan(im)) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan};
    }
    // An infinite part outweighs a finite one: Inf+5i gives a=1, b=0 and so 1+0i. With both
    // infinite, a and b are 1 in size and r is sqrt(2), so each part is about 0.7071 in size.
    if (std::isinf(re)) {
        const double a = std::copysign(1.0, re);
        const double b = std::isinf(im) ? std::copysign(1.0, im) : 0.0;
        const double r = std::sqrt(a * a + b * b);
        return {a / r, b / r};
    }
    if (std::isinf(im)) return {0.0, std::copysign(1.0, im)};
    // Both parts are finite here and at least one is nonzero, so s is positive. Dividing by it
    // first keeps the squares in range: parts of 1e200 would overflow when squared, but become 1.
    // For 3+4i, s=4, u=0.75, v=1 and f=1.25, which gives 0.6+0.8i.
    const double s = std::fmax(std::fabs(re), std::fabs(im));
    const double u = re / s;
    const double v = im / s;
    const double f = std::sqrt(v * v + u * u);
    return {u / f, v / f};
}

// The error records go unused because sign_complex has an answer for each input.
BuiltinResult sign_scalar(const BuiltinErrors&, Complex z) {
    return Value(sign_complex(z));
}

// Complex scalars and arrays both end in sign_complex, so an element gets the same result in
// either form.
constexpr unary::UnaryRules kRules{
    .hook = &unary::AccelProvider::unary_sign,
    .real = unary::real_map<sign_real>,
    .complex_scalar = sign_scalar,
    .complex_array = unary::complex_map<sign_complex, false>,
    .chars = unary::CharRule::Tensor,
    .text_detail = "expected numeric, logical, or character input",
    .gather = unary::GatherFailure::Defaults,
};

BuiltinResult sign_builtin(BuiltinArgs args) {
    return unary::unary_frame(Records::errors, kRules, std::move(args));
}

const unary::UnaryRegistration kRegistration(Records{}, sign_builtin);

}  // namespace

}  // namespace marvex_runtime::builtins::math::elementwise::sign
