// conj: complex conjugate; real data returned as it is, all-zero imaginary parts demoted to real.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"

namespace marvex_runtime::builtins::math::elementwise::conj {

namespace {

namespace unary = common::unary;
using unary::Complex;

constexpr ErrorRow kRows[] = {
    {"MX.CONJ.INVALID_INPUT", "Input cannot be interpreted as numeric, logical, char, or complex data.",
     "conj: invalid input", "Marvex:conj:InvalidInput"},
    {"MX.CONJ.INTERNAL", "Internal tensor conversion/allocation/provider interaction failed.", "conj: internal error",
     "Marvex:conj:Internal"},
};

// A zero imaginary part (either sign) gives the real part alone; a NaN one stays complex.
BuiltinResult conj_scalar(const BuiltinErrors&, Complex z) {
    if (z.imag() == 0) return Value(z.real());
    return Value(Complex(z.real(), -z.imag()));
}

Complex conjugate(Complex z) {
    return {z.real(), -z.imag()};
}

// All imaginary parts zero: the real parts, compacted in the conjugation buffer; otherwise a
// ComplexTensor whatever its element count.
BuiltinResult conj_array(const BuiltinErrors& e, ComplexTensor t) {
    return unary::promoted_result(e, unary::Report::Row, unary::map_elements<Complex, Complex, conjugate>(t.data.vec()),
                                  std::move(t.shape), true, false);
}

constexpr unary::UnaryText kText{
    .name = "conj",
    .summary = "Compute complex conjugates element-wise.",
    .keywords = "conj,complex conjugate,complex,elementwise,gpu",
    .form = "Y = conj(X)",
    .output = "Complex conjugate of X.",
    .rows = kRows,
    .hook = "unary_conj",
    .gpu_notes =
        "Providers may execute conj in-place for real tensors via unary_conj; complex tensors currently gather to the "
        "host for conjugation.",
    .fusion_notes =
        "Fusion kernels treat conj as an identity for real tensors; complex tensors fall back to the CPU path until "
        "native complex fusion is available.",
    .emitter = unary::emit_parenthesised,
};
using Records = unary::UnaryRecords<kText>;

constexpr unary::UnaryRules kRules{
    .hook = &unary::AccelProvider::unary_conj,
    .real = unary::collapse_tensor,
    .complex_scalar = conj_scalar,
    .complex_array = conj_array,
    .unsupported_suffix = "; expected numeric, logical, or char data",
};

BuiltinResult conj_builtin(BuiltinArgs args) {
    return unary::unary_frame(Records::errors, kRules, std::move(args));
}

const unary::UnaryRegistration kRegistration(Records{}, conj_builtin);

}  // namespace

}  // namespace marvex_runtime::builtins::math::elementwise::conj
