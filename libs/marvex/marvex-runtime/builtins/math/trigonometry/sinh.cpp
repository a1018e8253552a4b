// sinh: element-wise hyperbolic sine; a complex argument gives a complex result.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/math/trigonometry/trig_frame.hpp"

namespace marvex_runtime::builtins::math::trigonometry::sinh {

namespace {

namespace unary = common::unary;
using unary::Complex;

// Indexed by position like every row table here, but with two rows only: sinh has no option and
// thus nothing to report about prototypes.
constexpr ErrorRow kRows[] = {
    {"MX.SINH.INVALID_INPUT", "Input cannot be interpreted as supported numeric/char/complex data.",
     "sinh: invalid input", "Marvex:sinh:InvalidInput"},
    {"MX.SINH.INTERNAL", "Internal gather/conversion/allocation/provider flow failed.", "sinh: internal error",
     "Marvex:sinh:Internal"},
};

// Produces sinh(x) from {"x"}; with no input it returns an error rather than a text.
unary::EmitResult sinh_fusion_emit(std::span<const std::string> in, uint8_t) {
    return unary::emit_call(in, "sinh");
}

// There is no like_form, so the call takes exactly one argument. The hook text has to match the
// member pointer in kRules.
constexpr unary::UnaryText kText{
    .name = "sinh",
    .summary = "Compute element-wise hyperbolic sine values.",
    .keywords = "sinh,hyperbolic,trigonometry,gpu",
    .form = "Y = sinh(X)",
    .input = "Input scalar, array, char array, complex value, or gpuArray.",
    .output = "Element-wise hyperbolic sine result.",
    .output_kind = ParamKind::Any,
    .category = "math/trigonometry",
    .rows = kRows,
    .hook = "unary_sinh",
    .gpu_notes =
        "Providers may execute sinh directly on the device; runtimes gather to the host when unary_sinh is "
        "unavailable.",
    .fusion_notes = "Fusion planner emits WGSL `sinh` calls; providers may override via fused elementwise kernels.",
    .emitter = sinh_fusion_emit,
};
using Records = unary::UnaryRecords<kText>;

// Gives real_map a function of one fixed type. The std:: matters, because a bare sinh would find
// the enclosing namespace.
double sinh_real(double x) {
    return std::sinh(x);
}

// Products as written: an overflowing cosh a times sin 0 gives a NaN imaginary part.
Complex sinh_complex(Complex z) {
    // Follows sinh(a+bi) = sinh a cos b + i cosh a sin b. For a = 0 and b = π/2 this is 0 · cos b
    // = 0 and 1 · 1 = 1, so the result is 0+1i.
    return {std::sinh(z.real()) * std::cos(z.imag()), std::cosh(z.real()) * std::sin(z.imag())};
}

// The false passed to complex_map keeps a one-element complex array an array: [0+0i] comes back as
// [0+0i], where the builtins passing true return a scalar.
constexpr unary::UnaryRules kRules{
    .hook = &unary::AccelProvider::unary_sinh,
    .real = unary::real_map<sinh_real>,
    .complex_scalar = frame::complex_scalar<sinh_complex>,
    .complex_array = unary::complex_map<sinh_complex, false>,
    .chars = unary::CharRule::Tensor,
    .gather = unary::GatherFailure::Unchanged,
    .text_bare = true,
};

// Goes directly to the unary frame, so a second argument is an error, even the word 'like'.
BuiltinResult sinh_builtin(BuiltinArgs args) {
    return unary::unary_frame(Records::errors, kRules, std::move(args));
}

// Built during static initialisation; nothing else in the file refers to it, yet removing it would
// leave sinh unregistered.
const unary::UnaryRegistration kRegistration(Records{}, sinh_builtin);

}  // namespace

}  // namespace marvex_runtime::builtins::math::trigonometry::sinh
