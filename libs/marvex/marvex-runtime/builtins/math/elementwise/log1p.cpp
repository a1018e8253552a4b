// log1p: log(1 + x), accurate near zero for real x; an element below -1 makes the whole result complex.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/math/elementwise/logarithm.hpp"

namespace marvex_runtime::builtins::math::elementwise::log1p {

namespace {

namespace unary = common::unary;
using unary::Complex;

constexpr ErrorRow kRows[] = {
    {"MX.LOG1P.INVALID_INPUT", "Input cannot be interpreted as numeric, logical, char, or complex data.",
     "log1p: invalid input", "Marvex:log1p:InvalidInput"},
    {"MX.LOG1P.INTERNAL", "Internal tensor construction or provider interaction failed.", "log1p: internal error",
     "Marvex:log1p:Internal"},
};

unary::EmitResult log1p_fusion_emit(std::span<const std::string> in, uint8_t scalar_type) {
    // A missing operand returns its error here, before any text is built.
    const std::string x = QV_TRY(unary::first_operand(in));
    // The 1 is emitted in the kernel's scalar type so that both sides of the addition agree.
    const std::string one = QV_TRY(unary::typed_literal("1.0", scalar_type));
    return "log(" + x + " + " + one + ")";
}

constexpr unary::UnaryText kText{
    .name = "log1p",
    .summary = "Accurate element-wise computation of log(1 + x).",
    .keywords = "log1p,log(1+x),natural logarithm,elementwise,gpu,precision",
    .form = "Y = log1p(X)",
    .output = "Elementwise log(1+x) result.",
    .rows = kRows,
    .hook = "unary_log1p",
    .gpu_notes =
        "Providers should supply unary_log1p and reduce_min; runtimes gather to host when complex outputs are required "
        "or either hook is unavailable.",
    .fusion_notes =
        "Fusion planner emits WGSL `log(x + 1)` sequences; providers may substitute fused kernels when available.",
    .emitter = log1p_fusion_emit,
};
using Records = unary::UnaryRecords<kText>;

// Gives the map one function with a fixed double signature, where std::log1p is an overload set.
// For 1e-20 it returns 1e-20, whereas log(1 + 1e-20) would be 0 because the sum rounds to 1.
double log1p_real(double d) {
    return std::log1p(d);
}
// The bound itself does not promote: -1 gives 0 here and stays real as -Inf. NaN fails the
// comparison and stays real too. The test uses the same d + 1 as log1p_element, so the two agree
// on which elements are complex.
bool below_minus_one(double d) {
    return d + 1 < 0;
}
// NaN stays real; below -1 the logarithm of |d + 1| with the phase pi.
Complex log1p_element(double d) {
    const double x = d + 1;
    if (std::isnan(x)) return {x, 0.0};
    // For d = -3, x is -2 and the result is 0.6931 + 3.1416i.
    if (x < 0) return logarithm::complex_log(x, 0.0);
    // Takes d and not x, since the sum has already lost the low digits of a small d. Elements that
    // need no phase thus keep the accuracy of the real path inside a complex result.
    return {std::log1p(d), 0.0};
}
// The plain logarithm of (a + 1, b).
Complex log1p_complex(Complex z) {
    return logarithm::complex_log(z.real() + 1, z.imag());
}

// The logarithms whose bound is zero pass SignBit here. With the bound at -1 the sign of the
// minimum decides nothing: -0.5 is negative, yet its result is the real number -0.6931.
constexpr unary::UnaryRules kRules =
    unary::prefixed_rules(&unary::AccelProvider::unary_log1p,
                          unary::promoting_map<unary::real_map<log1p_real, unary::Report::Prefixed>, log1p_element,
                                               below_minus_one, false, unary::Report::Prefixed>,
                          logarithm::complex_scalar<log1p_complex>,
                          unary::complex_map<log1p_complex, true, unary::Report::Prefixed>, unary::MinCheck::None);

BuiltinResult log1p_builtin(BuiltinArgs args) {
    return unary::unary_frame(Records::errors, kRules, std::move(args));
}

const unary::UnaryRegistration kRegistration(Records{}, log1p_builtin);

}  // namespace

}  // namespace marvex_runtime::builtins::math::elementwise::log1p
