// exp: e to the power of every element; complex input stays complex.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/math/elementwise/libm_entries.hpp"

namespace marvex_runtime::builtins::math::elementwise::exp {

namespace {

namespace unary = common::unary;
using unary::Complex;

constexpr ErrorRow kRows[] = {
    {"MX.EXP.INVALID_INPUT", "Input cannot be interpreted as numeric, logical, char, or complex data.",
     "exp: invalid input", "Marvex:exp:InvalidInput"},
    {"MX.EXP.INTERNAL", "Internal tensor construction or provider interaction failed.", "exp: internal error",
     "Marvex:exp:Internal"},
};

// The operand goes into the emitted call as it stands and no literal is written, so the scalar
// type has no bearing on the text.
unary::EmitResult exp_fusion_emit(std::span<const std::string> in, uint8_t scalar_type) {
    (void)scalar_type;
    return unary::emit_call(in, "exp");
}

constexpr unary::UnaryText kText{
    .name = "exp",
    .summary = "Compute element-wise exponential values.",
    .keywords = "exp,exponential,elementwise,gpu",
    .form = "Y = exp(X)",
    .output = "Elementwise exponential result.",
    .rows = kRows,
    .hook = "unary_exp",
    .gpu_notes =
        "Providers may evaluate exp directly on device buffers; runtimes gather to host when unary_exp is unavailable.",
    .fusion_notes = "Fusion planner emits WGSL `exp` calls; providers can override with fused elementwise kernels.",
    .emitter = exp_fusion_emit,
};
using Records = unary::UnaryRecords<kText>;

// Real elements use the libm entry while exp_complex calls std::exp, so a change to one path does
// not reach the other.
double exp_real(double x) {
    return libm::exp(x);
}

Complex exp_complex(Complex z) {
    // Exactly the two products, without special cases: exp(Inf + 0i) has the imaginary part NaN.
    const double e = std::exp(z.real());
    // Euler's formula with the modulus e computed once: for 0 + πi, e is 1 and the result is -1
    // with an imaginary part near 1.2e-16, because π itself is rounded.
    return {std::cos(z.imag()) * e, std::sin(z.imag()) * e};
}

// The result stays complex even when its imaginary part is zero.
BuiltinResult exp_scalar(const BuiltinErrors&, Complex z) {
    return Value(exp_complex(z));
}

// The provider hook is bound here by member pointer and named again as text in kText.hook, so
// renaming it means changing both.
constexpr unary::UnaryRules kRules =
    unary::prefixed_rules(&unary::AccelProvider::unary_exp, unary::real_map<exp_real, unary::Report::Prefixed>,
                          exp_scalar, unary::complex_map<exp_complex, false, unary::Report::Prefixed>,
                          unary::MinCheck::None, unary::CharRule::Tensor, "expected numeric input, got string");

BuiltinResult exp_builtin(BuiltinArgs args) {
    return unary::unary_frame(Records::errors, kRules, std::move(args));
}

// Constructed during static initialisation, which is when the records and the entry point are
// handed over; nothing else here refers to it.
const unary::UnaryRegistration kRegistration(Records{}, exp_builtin);

}  // namespace

}  // namespace marvex_runtime::builtins::math::elementwise::exp
