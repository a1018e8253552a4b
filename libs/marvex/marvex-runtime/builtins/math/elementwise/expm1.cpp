// expm1: e to the power of every element minus one, accurate near zero; complex input stays complex.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"

namespace marvex_runtime::builtins::math::elementwise::expm1 {

namespace {

namespace unary = common::unary;
using unary::Complex;

constexpr ErrorRow kRows[] = {
    {"MX.EXPM1.INVALID_INPUT", "Input cannot be interpreted as numeric, logical, char, or complex data.",
     "expm1: invalid input", "Marvex:expm1:InvalidInput"},
    {"MX.EXPM1.INTERNAL", "Internal tensor construction or provider interaction failed.", "expm1: internal error",
     "Marvex:expm1:Internal"},
};

// Builds the difference as text: operand v0 under a type whose literal is 1.0 becomes (exp(v0) -
// 1.0). The outer parentheses keep it a single operand when it is placed inside a larger
// expression.
unary::EmitResult expm1_fusion_emit(std::span<const std::string> in, uint8_t scalar_type) {
    const std::string x = QV_TRY(unary::first_operand(in));
    // The constant takes the kernel's scalar type so that both sides of the subtraction match.
    const std::string one = QV_TRY(unary::typed_literal("1.0", scalar_type));
    return "(exp(" + x + ") - " + one + ")";
}

constexpr unary::UnaryText kText{
    .name = "expm1",
    .summary = "Compute exp(x)-1 element-wise with near-zero accuracy.",
    .keywords = "expm1,exp(x)-1,exponential,elementwise,gpu,precision",
    .form = "Y = expm1(X)",
    .output = "Elementwise exp(x)-1 result.",
    .rows = kRows,
    .hook = "unary_expm1",
    .gpu_notes = "Providers may implement expm1 directly; runtimes gather to host when unary_expm1 is unavailable.",
    .fusion_notes =
        "Fusion planner emits WGSL exp(x) - 1 sequences; providers may override via fused elementwise kernels.",
    .emitter = expm1_fusion_emit,
};
using Records = unary::UnaryRecords<kText>;

double expm1_real(double x) {
    return std::expm1(x);
}

Complex expm1_complex(Complex z) {
    // e^a cos b - 1 and e^a sin b through the half angle, accurate near 0.
    const double h = z.imag() * 0.5;
    const double s = std::sin(h);
    const double c = std::cos(h);
    // With t = 2s, s * t is 2 sin²(b/2) = 1 - cos b and t * c is sin b, so neither needs a
    // subtraction that cancels.
    const double t = s + s;
    const double e = std::expm1(z.real());
    // w is e^a rebuilt from e, which saves a second exponential.
    const double w = 1.0 + e;
    // The real part is (e^a - 1) - e^a (1 - cos b). For z = 1e-9i, e is 0, w is 1 and s * t is
    // 5e-19, giving -5e-19; cos(1e-9) - 1 would round to 0 and lose it.
    return {e - (s * t) * w, w * (t * c)};
}

// A complex scalar stays complex here, whatever its imaginary part.
BuiltinResult expm1_scalar(const BuiltinErrors&, Complex z) {
    return Value(expm1_complex(z));
}

constexpr unary::UnaryRules kRules =
    unary::prefixed_rules(&unary::AccelProvider::unary_expm1, unary::real_map<expm1_real, unary::Report::Prefixed>,
                          expm1_scalar, unary::complex_map<expm1_complex, false, unary::Report::Prefixed>,
                          unary::MinCheck::None, unary::CharRule::Tensor, "expected numeric input");

BuiltinResult expm1_builtin(BuiltinArgs args) {
    return unary::unary_frame(Records::errors, kRules, std::move(args));
}

const unary::UnaryRegistration kRegistration(Records{}, expm1_builtin);

}  // namespace

}  // namespace marvex_runtime::builtins::math::elementwise::expm1
