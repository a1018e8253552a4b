// nextpow2: the exponent ceil(log2(|x|)) of the next power of two, 0 for a zero element; real
// numeric and logical input only.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"

namespace marvex_runtime::builtins::math::elementwise::nextpow2 {

namespace {

namespace unary = common::unary;

constexpr ErrorRow kRows[] = {
    {"MX.NEXTPOW2.INVALID_INPUT", "Input is not convertible to a supported real numeric tensor.",
     "nextpow2: invalid input", "Marvex:nextpow2:InvalidInput"},
    {"MX.NEXTPOW2.INTERNAL", "Internal gather/provider/tensor construction failed.", "nextpow2: internal error",
     "Marvex:nextpow2:Internal"},
};

// select takes the value for a false condition first, so 0.0 is chosen when abs(x) == 0.0. Without
// it a zero element would yield ceil(-Inf). This text and nextpow2_real have to keep the same zero
// rule, or fused and host results differ.
unary::EmitResult nextpow2_fusion_emit(std::span<const std::string> in, uint8_t) {
    const std::string x = QV_TRY(unary::first_operand(in));
    return "select(ceil(log2(abs(" + x + "))), 0.0, abs(" + x + ") == 0.0)";
}

constexpr unary::UnaryText kText{
    .name = "nextpow2",
    .summary = "Return the exponent p such that 2^p is the next power of two greater than or equal to abs(n).",
    .keywords = "nextpow2,power of two,fft,zero padding,gpu",
    .form = "p = nextpow2(X)",
    .input = "Real numeric/logical input.",
    .output_name = "p",
    .output = "Exponent p where 2^p >= abs(X).",
    .rows = kRows,
    .hook = "unary_nextpow2",
    .gpu_notes =
        "Providers may execute nextpow2 on-device via unary_nextpow2; otherwise the runtime gathers and "
        "applies MATLAB-style scalar semantics on the host.",
    .fusion_notes = "Fusion emits ceil(log2(abs(x))) with zero mapped to zero.",
    .emitter = nextpow2_fusion_emit,
    .fusion_flag = true,
};
using Records = unary::UnaryRecords<kText>;

// No correction step: magnitudes in (0.5, 1) give -0, NaN stays NaN, infinities give Inf.
double nextpow2_real(double x) {
    // Also catches -0, which compares equal to 0, and returns +0 for both. Without the test
    // log2(0) would give -Inf.
    if (x == 0) return 0.0;
    // fabs comes first because log2 of a negative number is NaN. For x = -100, log2(100) is about
    // 6.64 and the result is 7 (2^7 = 128); x = 8 gives exactly 3; x = 0.3 gives ceil(-1.74) = -1,
    // as 2^-1 = 0.5.
    return std::ceil(std::log2(std::fabs(x)));
}

// Supplies a map for real elements only; unlike the rules of pow2, it sets no complex handler.
constexpr unary::UnaryRules kRules{
    .hook = &unary::AccelProvider::unary_nextpow2,
    .real = unary::real_map<nextpow2_real>,
    .chars = unary::CharRule::Refuse,
    .text_detail = "",
    .gather = unary::GatherFailure::Unchanged,
};

// The hook and the host map both travel in kRules, so this function only joins them with the error
// rows derived from kText.
BuiltinResult nextpow2_builtin(BuiltinArgs args) {
    return unary::unary_frame(Records::errors, kRules, std::move(args));
}

const unary::UnaryRegistration kRegistration(Records{}, nextpow2_builtin);

}  // namespace

}  // namespace marvex_runtime::builtins::math::elementwise::nextpow2
