// imag: the imaginary part; zeros for real data.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"

namespace marvex_runtime::builtins::math::elementwise::imag {

namespace {

namespace unary = common::unary;
using unary::Complex;

constexpr ErrorRow kRows[] = {
    {"MX.IMAG.INVALID_INPUT", "Input cannot be interpreted as numeric, logical, char, or complex data.",
     "imag: invalid input", "Marvex:imag:InvalidInput"},
    {"MX.IMAG.INTERNAL", "Internal tensor conversion/allocation/provider interaction failed.", "imag: internal error",
     "Marvex:imag:Internal"},
};

// The operand list is ignored because the imaginary part of real data is zero whatever the input
// holds. The literal still has to be typed to the kernel's scalar type.
unary::EmitResult imag_fusion_emit(std::span<const std::string>, uint8_t scalar_type) {
    return unary::typed_literal("0.0", scalar_type);
}

// Zeros of class double in the shape of real data.
BuiltinResult imag_real_tensor(const BuiltinErrors& e, Tensor t) {
    // The elements are not read, so even NaN or infinity in real data gives 0, and an empty tensor
    // gives an empty result of the same shape. Moving the shape in the same call that reads
    // t.data.size() is sound in either evaluation order, since they are separate members.
    return unary::real_result(e, unary::Report::Row, std::vector<double>(t.data.size(), 0.0), std::move(t.shape));
}

// A named function, so that it can serve as the template argument of both the scalar and the array
// rule below. The sign is kept: 3-4i gives -4.
double imaginary_part(Complex z) {
    return z.imag();
}

constexpr unary::UnaryText kText{
    .name = "imag",
    .summary = "Extract imaginary components.",
    .keywords = "imag,imaginary,complex,elementwise,gpu",
    .form = "Y = imag(X)",
    .output = "Imaginary component of X.",
    .rows = kRows,
    .hook = "unary_imag",
    .gpu_notes =
        "Providers may implement unary_imag to materialise zero tensors in-place; the runtime gathers to the host "
        "whenever complex storage or string conversions are required.",
    .fusion_notes =
        "Fusion kernels treat imag as a zero-producing transform for real tensors; providers can override via fused "
        "pipelines to keep tensors resident on the GPU.",
    .emitter = imag_fusion_emit,
};
using Records = unary::UnaryRecords<kText>;

// Real input goes to the zero fill, and complex scalars and arrays share imaginary_part, so the
// two complex forms cannot disagree. Every route ends in real data.
constexpr unary::UnaryRules kRules{
    .hook = &unary::AccelProvider::unary_imag,
    .real = imag_real_tensor,
    .complex_scalar = unary::complex_to_real_scalar<imaginary_part>,
    .complex_array = unary::complex_to_real_map<imaginary_part>,
    .unsupported_suffix = "; expected numeric, logical, or char input",
};

BuiltinResult imag_builtin(BuiltinArgs args) {
    return unary::unary_frame(Records::errors, kRules, std::move(args));
}

const unary::UnaryRegistration kRegistration(Records{}, imag_builtin);

}  // namespace

}  // namespace marvex_runtime::builtins::math::elementwise::imag
