// tanh: element-wise hyperbolic tangent; a complex argument gives a complex result.
#include <cmath>
#include <complex>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/math/trigonometry/trig_frame.hpp"

namespace marvex_runtime::builtins::math::trigonometry::tanh {

namespace {

namespace unary = common::unary;
using unary::Complex;

constexpr ErrorRow kRows[] = {
    {"MX.TANH.INVALID_INPUT", "Input cannot be interpreted as supported numeric/char/complex data.",
     "tanh: invalid input", "Marvex:tanh:InvalidInput"},
    {"MX.TANH.INTERNAL", "Internal gather/conversion/allocation/provider flow failed.", "tanh: internal error",
     "Marvex:tanh:Internal"},
};

unary::EmitResult tanh_fusion_emit(std::span<const std::string> in, uint8_t) {
    return unary::emit_call(in, "tanh");
}

constexpr unary::UnaryText kText{
    .name = "tanh",
    .summary = "Compute element-wise hyperbolic tangent values.",
    .keywords = "tanh,hyperbolic tangent,trigonometry,gpu",
    .form = "Y = tanh(X)",
    .input = "Input scalar, array, char array, complex value, or gpuArray.",
    .output = "Element-wise hyperbolic tangent result.",
    .output_kind = ParamKind::Any,
    .category = "math/trigonometry",
    .rows = kRows,
    .hook = "unary_tanh",
    .gpu_notes =
        "Providers may execute tanh directly on the device; runtimes gather to the host when unary_tanh is "
        "unavailable.",
    .fusion_notes = "Fusion planner emits WGSL `tanh` calls; providers may override with specialised kernels.",
    .emitter = tanh_fusion_emit,
};
using Records = unary::UnaryRecords<kText>;

double tanh_real(double x) {
    return std::tanh(x);
}

// The C library's complex tanh: sinh z / cosh z as a plain quotient loses the imaginary part to
// cancellation as |Re z| grows (about 1e-16·e^(2|Re z|) relative) and overflows to NaN beyond 355;
// this keeps both parts accurate and gives ±1 with the tiny imaginary part for large |Re z|.
Complex tanh_complex(Complex z) {
    return std::tanh(z);
}

constexpr unary::UnaryRules kRules{
    .hook = &unary::AccelProvider::unary_tanh,
    .real = unary::real_map<tanh_real>,
    .complex_scalar = frame::complex_scalar<tanh_complex>,
    .complex_array = unary::complex_map<tanh_complex, false>,
    .chars = unary::CharRule::Tensor,
    .gather = unary::GatherFailure::Unchanged,
    .text_bare = true,
};

BuiltinResult tanh_builtin(BuiltinArgs args) {
    return unary::unary_frame(Records::errors, kRules, std::move(args));
}

const unary::UnaryRegistration kRegistration(Records{}, tanh_builtin);

}  // namespace

}  // namespace marvex_runtime::builtins::math::trigonometry::tanh
