// cosh: element-wise hyperbolic cosine; a complex argument gives a complex result.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/math/trigonometry/trig_frame.hpp"

namespace marvex_runtime::builtins::math::trigonometry::cosh {

namespace {

namespace unary = common::unary;
using unary::Complex;

// The table reaches the frame through kText and Records::errors, so a new kind of failure needs
// its row here.
constexpr ErrorRow kRows[] = {
    {"MX.COSH.INVALID_INPUT", "Input cannot be interpreted as supported numeric/char/complex data.",
     "cosh: invalid input", "Marvex:cosh:InvalidInput"},
    {"MX.COSH.INTERNAL", "Internal gather/conversion/allocation/provider flow failed.", "cosh: internal error",
     "Marvex:cosh:Internal"},
};

// The second parameter is there for the emitter signature only; the call text does not depend on
// the precision.
unary::EmitResult cosh_fusion_emit(std::span<const std::string> in, uint8_t) {
    return unary::emit_call(in, "cosh");
}

constexpr unary::UnaryText kText{
    .name = "cosh",
    .summary = "Compute hyperbolic cosine element-wise.",
    .keywords = "cosh,hyperbolic cosine,trigonometry,gpu",
    .form = "Y = cosh(X)",
    .input = "Input scalar, array, char array, complex value, or gpuArray.",
    .output = "Element-wise hyperbolic cosine result.",
    .output_kind = ParamKind::Any,
    .category = "math/trigonometry",
    .rows = kRows,
    .hook = "unary_cosh",
    .gpu_notes =
        "Providers may execute cosh directly on the device; runtimes gather to the host when unary_cosh is "
        "unavailable.",
    .fusion_notes = "Fusion planner emits WGSL `cosh` calls; providers may override via fused elementwise kernels.",
    .emitter = cosh_fusion_emit,
};
using Records = unary::UnaryRecords<kText>;

// Even and at least 1 for every real x, so no real input leads to a complex result. Finite
// arguments beyond about ±710 overflow to +inf.
double cosh_real(double x) {
    return std::cosh(x);
}

// Products as written: an overflowing sinh a times sin 0 gives a NaN imaginary part.
Complex cosh_complex(Complex z) {
    // This is cosh(a)cos(b) + i·sinh(a)sin(b): 1 + 1i gives 0.8337 + 0.9889i. For 1000 + 0i the
    // real part is inf and the imaginary part inf · 0, which is NaN; rearranging the products or
    // adding a shortcut for b == 0 would change that result.
    return {std::cosh(z.real()) * std::cos(z.imag()), std::sinh(z.real()) * std::sin(z.imag())};
}

// The scalar and array entries share cosh_complex, so a number gives the same value alone or as an
// array element. Like asinh, and unlike cos, this passes false to complex_map and sets
// CharRule::Tensor.
constexpr unary::UnaryRules kRules{
    .hook = &unary::AccelProvider::unary_cosh,
    .real = unary::real_map<cosh_real>,
    .complex_scalar = frame::complex_scalar<cosh_complex>,
    .complex_array = unary::complex_map<cosh_complex, false>,
    .chars = unary::CharRule::Tensor,
    .gather = unary::GatherFailure::Unchanged,
    .text_bare = true,
};

// unary_frame picks among the entries of kRules; the function itself adds no checks. args is moved
// and is spent after the call.
BuiltinResult cosh_builtin(BuiltinArgs args) {
    return unary::unary_frame(Records::errors, kRules, std::move(args));
}

const unary::UnaryRegistration kRegistration(Records{}, cosh_builtin);

}  // namespace

}  // namespace marvex_runtime::builtins::math::trigonometry::cosh
