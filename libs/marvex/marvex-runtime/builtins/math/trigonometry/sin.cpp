// sin: element-wise sine in radians; a complex argument gives a complex result. "like" decides only
// where the result lives.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/math/trigonometry/trig_frame.hpp"

namespace marvex_runtime::builtins::math::trigonometry::sin {

namespace {

namespace unary = common::unary;
using unary::Complex;

// The shared frame picks a row by its position through frame::LikeRow, so these six must keep that
// order: kLikePrototype is index 3 and kInternal index 5. Swapping two rows still compiles but
// reports one failure under the identifier of another.
constexpr ErrorRow kRows[] = {
    {"MX.SIN.INVALID_INPUT", "Input cannot be interpreted as supported numeric/logical/char/complex data.",
     "sin: invalid input", "Marvex:sin:InvalidInput"},
    {"MX.SIN.INVALID_OPTION", "Optional arguments after X are malformed or unsupported.", "sin: invalid option",
     "Marvex:sin:InvalidOption"},
    {"MX.SIN.ARG_COUNT", "Too many input arguments were supplied.", "sin: too many input arguments",
     "Marvex:sin:ArgCount"},
    {"MX.SIN.LIKE_PROTOTYPE", "The \"like\" prototype is unsupported for this output conversion path.",
     "sin: invalid \"like\" prototype", "Marvex:sin:LikePrototype"},
    {"MX.SIN.GPU_UNAVAILABLE", "GPU output was requested via \"like\" but no active provider is available.",
     "sin: GPU provider unavailable", "Marvex:sin:GpuUnavailable"},
    {"MX.SIN.INTERNAL", "Internal tensor conversion/allocation/provider flow failed.", "sin: internal error",
     "Marvex:sin:Internal"},
};

// The first input name becomes the argument, so {"x"} gives sin(x); an empty list gives an error
// text instead of a call. The second parameter is ignored.
unary::EmitResult sin_fusion_emit(std::span<const std::string> in, uint8_t) {
    return unary::emit_call(in, "sin");
}

// The hook text here and the member pointer in kRules name the same provider function, but the
// compiler does not tie them together; change both at once.
constexpr unary::UnaryText kText{
    .name = "sin",
    .summary = "Compute element-wise sine values in radians.",
    .keywords = "sin,sine,trigonometry,gpu",
    .form = "Y = sin(X)",
    .like_form = "Y = sin(X, \"like\", P)",
    .input = "Input scalar, array, char array, complex value, or gpuArray.",
    .output = "Element-wise sine result.",
    .output_kind = ParamKind::Any,
    .category = "math/trigonometry",
    .like_keyword = "Output template selector keyword.",
    .like_keyword_default = "\"like\"",
    .prototype_name = "P",
    .prototype = "Prototype determining host vs gpuArray output residency.",
    .rows = kRows,
    .hook = "unary_sin",
    .gpu_notes =
        "Providers may execute sin in-place on the device; runtimes gather to host when unary_sin is unavailable.",
    .fusion_notes = "Fusion planner emits WGSL `sin` calls; providers may override via fused elementwise kernels.",
    .emitter = sin_fusion_emit,
};
using Records = unary::UnaryRecords<kText>;

// A plain function of one fixed type to serve as a template argument, since std::sin is an
// overload set. The std:: is required: inside this namespace a bare sin names the namespace.
double sin_real(double x) {
    return std::sin(x);
}

// Uses sin(a+bi) = sin a cosh b + i cos a sinh b. For 0+1i the real part is cosh 1 · 0 = 0 and the
// imaginary part sinh 1 · 1, about 1.1752.
Complex sin_complex(Complex z) {
    return {std::cosh(z.imag()) * std::sin(z.real()), std::sinh(z.imag()) * std::cos(z.real())};
}

// A device array goes to the hook first; when the hook fails, the values are gathered and the host
// functions below compute them.
constexpr unary::UnaryRules kRules{
    .hook = &unary::AccelProvider::unary_sin,
    .real = unary::real_map<sin_real>,
    .complex_scalar = frame::complex_scalar<sin_complex>,
    .complex_array = unary::complex_map<sin_complex, true>,
    .text_detail = "expected numeric input, got string",
    .gather = unary::GatherFailure::Defaults,
};

// The frame reads the options, computes, and then moves the result to where the prototype lives.
BuiltinResult sin_builtin(BuiltinArgs args) {
    return frame::like_frame(Records::errors, kRules, frame::LikeStyle::Residency, std::move(args));
}

const unary::UnaryRegistration kRegistration(Records{}, sin_builtin, true);

}  // namespace

}  // namespace marvex_runtime::builtins::math::trigonometry::sin
