// log2: base-2 logarithm; a negative or NaN element makes the whole result complex.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/math/elementwise/logarithm.hpp"

namespace marvex_runtime::builtins::math::elementwise::log2 {

namespace {

namespace unary = common::unary;
using unary::Complex;

constexpr ErrorRow kRows[] = {
    {"MX.LOG2.INVALID_INPUT", "Input cannot be interpreted as numeric, logical, char, or complex data.",
     "log2: invalid input", "Marvex:log2:InvalidInput"},
    {"MX.LOG2.INTERNAL", "Internal tensor construction or provider interaction failed.", "log2: internal error",
     "Marvex:log2:Internal"},
};

// WGSL has log2 built in, so unlike log10 no scaling constant is emitted and the scalar type does
// not matter.
unary::EmitResult log2_fusion_emit(std::span<const std::string> in, uint8_t scalar_type) {
    (void)scalar_type;
    return unary::emit_call(in, "log2");
}

constexpr unary::UnaryText kText{
    .name = "log2",
    .summary = "Base-2 logarithm of scalars, vectors, matrices, or N-D tensors.",
    .keywords = "log2,base-2 logarithm,elementwise,gpu,complex",
    .form = "Y = log2(X)",
    .output = "Elementwise base-2 logarithm result.",
    .rows = kRows,
    .hook = "unary_log2",
    .gpu_notes =
        "Providers may execute log2 directly on device buffers; runtimes fall back to the host when complex outputs "
        "are required or the hook is unavailable.",
    .fusion_notes = "Fusion planner emits WGSL `log2` calls; providers can override with fused kernels when available.",
    .emitter = log2_fusion_emit,
};
using Records = unary::UnaryRecords<kText>;

// Real elements by the C library log2 (exact at powers of two); complex parts by 1/ln 2.
using Base2 = logarithm::Base<logarithm::c_log2, 1.4426950408889634>;

// The input [8, -8] shows both parts of the rule. The negative element forces a complex result, in
// which 8 becomes 3 + 0i and -8 becomes 3 + 4.5324i, the imaginary part being pi times 1.4427. A
// NaN element has the same effect as a negative one. The element form must agree with the real
// form on positive input, or values would shift merely because a neighbour is negative.
constexpr unary::UnaryRules kRules =
    unary::prefixed_rules(&unary::AccelProvider::unary_log2,
                          unary::promoting_map<unary::real_map<Base2::real, unary::Report::Prefixed>, Base2::element,
                                               logarithm::below_zero_or_nan, true, unary::Report::Prefixed>,
                          logarithm::complex_scalar<Base2::complex>,
                          unary::complex_map<Base2::complex, true, unary::Report::Prefixed>, unary::MinCheck::SignBit);

// All input kinds enter through the shared frame; what is specific to base 2 lies in the Base2
// functions named by kRules.
BuiltinResult log2_builtin(BuiltinArgs args) {
    return unary::unary_frame(Records::errors, kRules, std::move(args));
}

const unary::UnaryRegistration kRegistration(Records{}, log2_builtin);

}  // namespace

}  // namespace marvex_runtime::builtins::math::elementwise::log2
