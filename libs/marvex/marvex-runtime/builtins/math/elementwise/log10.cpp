// log10: base-10 logarithm; a negative or NaN element makes the whole result complex.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/math/elementwise/logarithm.hpp"

namespace marvex_runtime::builtins::math::elementwise::log10 {

namespace {

namespace unary = common::unary;
using unary::Complex;

constexpr ErrorRow kRows[] = {
    {"MX.LOG10.INVALID_INPUT", "Input cannot be interpreted as numeric, logical, char, or complex data.",
     "log10: invalid input", "Marvex:log10:InvalidInput"},
    {"MX.LOG10.INTERNAL", "Internal tensor construction or provider interaction failed.", "log10: internal error",
     "Marvex:log10:Internal"},
};

// WGSL has no log10 function, so the natural logarithm is scaled by log10(e): for 1000, about
// 6.9078 * 0.43429 gives 3.
unary::EmitResult log10_fusion_emit(std::span<const std::string> in, uint8_t scalar_type) {
    const std::string x = QV_TRY(unary::first_operand(in));
    // This is the factor already rounded to single precision, which is why its digits part from
    // those of the double constant after the seventh decimal.
    if (scalar_type == unary::kF32) return "log(" + x + ") * 0.4342944920";
    // The explicit f64 wrapper keeps the factor in the same type as the operand.
    if (scalar_type == unary::kF64) return "log(" + x + ") * f64(0.4342944819032518)";
    // Each scalar type needs a factor of its own, so one without a branch above is refused instead
    // of being given a constant of the wrong type.
    return qv::fail(unary::unsupported_scalar_type(scalar_type));
}

constexpr unary::UnaryText kText{
    .name = "log10",
    .summary = "Base-10 logarithm of scalars, vectors, matrices, or N-D tensors.",
    .keywords = "log10,base-10 logarithm,elementwise,magnitude,gpu",
    .form = "Y = log10(X)",
    .output = "Elementwise base-10 logarithm result.",
    .rows = kRows,
    .hook = "unary_log10",
    .gpu_notes =
        "Providers may execute log10 directly on device buffers; runtimes fall back to the host when complex outputs "
        "are required or the hook is unavailable.",
    .fusion_notes =
        "Fusion planner emits WGSL `log` multiplied by log10(e); providers can override with fused kernels when "
        "available.",
    .emitter = log10_fusion_emit,
};
using Records = unary::UnaryRecords<kText>;

// Real elements by the C library log10 (exact at powers of ten); complex parts by 1/ln 10.
using Base10 = logarithm::Base<logarithm::c_log10, 0.4342944819032518>;

// Base10 supplies three matching forms: real for the ordinary pass, element for real data that
// must become complex, and complex for complex input. For -100 the element form gives 2 + 1.3644i,
// the imaginary part being pi times 0.43429. The predicate counts NaN too, so a single NaN makes
// an otherwise positive array complex; the predicate and the flag after it differ from those in
// log and match log2.
constexpr unary::UnaryRules kRules =
    unary::prefixed_rules(&unary::AccelProvider::unary_log10,
                          unary::promoting_map<unary::real_map<Base10::real, unary::Report::Prefixed>, Base10::element,
                                               logarithm::below_zero_or_nan, true, unary::Report::Prefixed>,
                          logarithm::complex_scalar<Base10::complex>,
                          unary::complex_map<Base10::complex, true, unary::Report::Prefixed>, unary::MinCheck::SignBit);

BuiltinResult log10_builtin(BuiltinArgs args) {
    return unary::unary_frame(Records::errors, kRules, std::move(args));
}

const unary::UnaryRegistration kRegistration(Records{}, log10_builtin);

}  // namespace

}  // namespace marvex_runtime::builtins::math::elementwise::log10
