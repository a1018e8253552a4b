// tan: element-wise tangent in radians; a complex argument gives a complex result. "like" decides
// only where the result lives.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/math/trigonometry/trig_frame.hpp"

namespace marvex_runtime::builtins::math::trigonometry::tan {

namespace {

namespace unary = common::unary;
using unary::Complex;

// Same order as frame::LikeRow, which the frame uses as an index. A new row has to be added to the
// enum at the same place, or later failures carry the wrong identifier.
constexpr ErrorRow kRows[] = {
    {"MX.TAN.INVALID_INPUT", "Input cannot be interpreted as supported numeric/logical/char/complex data.",
     "tan: invalid input", "Marvex:tan:InvalidInput"},
    {"MX.TAN.INVALID_OPTION", "Optional arguments after X are malformed or unsupported.", "tan: invalid option",
     "Marvex:tan:InvalidOption"},
    {"MX.TAN.ARG_COUNT", "Too many input arguments were supplied.", "tan: too many input arguments",
     "Marvex:tan:ArgCount"},
    {"MX.TAN.LIKE_PROTOTYPE", "The \"like\" prototype is unsupported for this output conversion path.",
     "tan: invalid \"like\" prototype", "Marvex:tan:LikePrototype"},
    {"MX.TAN.GPU_UNAVAILABLE", "GPU output was requested via \"like\" but no active provider is available.",
     "tan: GPU provider unavailable", "Marvex:tan:GpuUnavailable"},
    {"MX.TAN.INTERNAL", "Internal tensor conversion/allocation/provider flow failed.", "tan: internal error",
     "Marvex:tan:Internal"},
};

// Only the name passed to emit_call differs from the other emitters; the first entry of the input
// list becomes the argument.
unary::EmitResult tan_fusion_emit(std::span<const std::string> in, uint8_t) {
    return unary::emit_call(in, "tan");
}

// UnaryRecords takes this object as a template argument, so it has to remain a namespace-scope
// constant. Its like_form describes the optional arguments that tan_builtin accepts through
// like_frame.
constexpr unary::UnaryText kText{
    .name = "tan",
    .summary = "Compute element-wise tangent values in radians.",
    .keywords = "tan,tangent,trigonometry,radians,gpu",
    .form = "Y = tan(X)",
    .like_form = "Y = tan(X, \"like\", P)",
    .input = "Input scalar, array, char array, complex value, or gpuArray.",
    .output = "Element-wise tangent result.",
    .output_kind = ParamKind::Any,
    .category = "math/trigonometry",
    .like_keyword = "Output template selector keyword.",
    .like_keyword_default = "\"like\"",
    .prototype_name = "P",
    .prototype = "Prototype determining host vs gpuArray output residency.",
    .rows = kRows,
    .hook = "unary_tan",
    .gpu_notes =
        "Providers may execute tan in place via unary_tan; runtimes gather to host when the hook is unavailable.",
    .fusion_notes = "Fusion planner emits WGSL tan calls; providers can override with optimised fused kernels.",
    .emitter = tan_fusion_emit,
};
using Records = unary::UnaryRecords<kText>;

// Wraps the overloaded std::tan in one concrete signature for real_map; unqualified, tan would
// mean this namespace.
double tan_real(double x) {
    return std::tan(x);
}

// sin 2a and sinh 2b over cosh 2b + cos 2a, unguarded: once cosh 2b overflows the imaginary part is
// Inf/Inf = NaN.
Complex tan_complex(Complex z) {
    // Doubling both parts lets one real denominator serve both quotients. For z = 0+1i, x = 0 and
    // y = 2, so d = cosh 2 + 1, about 4.762, and the imaginary part is 3.627 / 4.762, about
    // 0.7616, which is tanh 1.
    const double x = 2 * z.real();
    const double y = 2 * z.imag();
    // With a zero imaginary part cosh y is 1, and the real quotient becomes sin 2a / (1 + cos 2a),
    // the ordinary tan a.
    const double d = std::cosh(y) + std::cos(x);
    return {std::sin(x) / d, std::sinh(y) / d};
}

// The true passed to complex_map lets a one-element complex array come back as a scalar Complex.
constexpr unary::UnaryRules kRules{
    .hook = &unary::AccelProvider::unary_tan,
    .real = unary::real_map<tan_real>,
    .complex_scalar = frame::complex_scalar<tan_complex>,
    .complex_array = unary::complex_map<tan_complex, true>,
    .text_detail = "expected numeric input, got string",
    .gather = unary::GatherFailure::Defaults,
};

// Residency means that the prototype's class leaves the values alone: an integer or logical
// prototype only asks for a host result.
BuiltinResult tan_builtin(BuiltinArgs args) {
    return frame::like_frame(Records::errors, kRules, frame::LikeStyle::Residency, std::move(args));
}

// Its constructor registers the builtin at program start, before any lookup by name.
const unary::UnaryRegistration kRegistration(Records{}, tan_builtin, true);

}  // namespace

}  // namespace marvex_runtime::builtins::math::trigonometry::tan
