// atan: element-wise inverse tangent; a complex argument gives a complex result. "like" decides
// where the result lives and whether it is real or complex.
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/math/trigonometry/trig_frame.hpp"

namespace marvex_runtime::builtins::math::trigonometry::atan {

namespace {

namespace unary = common::unary;
using unary::Complex;

// The option, argument count, prototype and GPU rows belong to the "like" form; a plain atan(X)
// has use only for the first and last.
constexpr ErrorRow kRows[] = {
    {"MX.ATAN.INVALID_INPUT", "Input cannot be interpreted as supported numeric/char/complex data.",
     "atan: invalid input", "Marvex:atan:InvalidInput"},
    {"MX.ATAN.INVALID_OPTION", "Optional arguments after X are malformed or unsupported.", "atan: invalid option",
     "Marvex:atan:InvalidOption"},
    {"MX.ATAN.ARG_COUNT", "Too many input arguments were supplied.", "atan: too many input arguments",
     "Marvex:atan:ArgCount"},
    {"MX.ATAN.LIKE_PROTOTYPE", "The \"like\" prototype or requested output class is unsupported.",
     "atan: invalid \"like\" prototype", "Marvex:atan:LikePrototype"},
    {"MX.ATAN.GPU_UNAVAILABLE", "GPU output was requested via \"like\" but no active provider is available.",
     "atan: GPU provider unavailable", "Marvex:atan:GpuUnavailable"},
    {"MX.ATAN.INTERNAL", "Internal gather/conversion/allocation/provider flow failed.", "atan: internal error",
     "Marvex:atan:Internal"},
};

unary::EmitResult atan_fusion_emit(std::span<const std::string> in, uint8_t) {
    return unary::emit_call(in, "atan");
}

// like_form, like_keyword and the prototype fields describe the second calling form, and belong
// together with like_frame and the true flag at the registration.
constexpr unary::UnaryText kText{
    .name = "atan",
    .summary = "Element-wise inverse tangent.",
    .keywords = "atan,arctangent,inverse tangent,trigonometry,gpu",
    .form = "Y = atan(X)",
    .like_form = "Y = atan(X, \"like\", P)",
    .input = "Input scalar, array, char array, complex value, or gpuArray.",
    .output = "Element-wise inverse tangent result.",
    .output_kind = ParamKind::Any,
    .category = "math/trigonometry",
    .like_keyword = "Output template selector keyword.",
    .like_keyword_default = "\"like\"",
    .prototype_name = "P",
    .prototype = "Prototype determining host/gpu residency and real/complex output class.",
    .rows = kRows,
    .hook = "unary_atan",
    .gpu_notes =
        "Providers execute atan on-device via unary_atan; runtimes gather to host when the hook is unavailable.",
    .fusion_notes = "Fusion planner emits WGSL atan calls; providers may override with specialised fused kernels.",
    .emitter = atan_fusion_emit,
};
using Records = unary::UnaryRecords<kText>;

double atan_real(double x) {
    return std::atan(x);
}

// (log(1 + iz) - log(1 - iz)) / 2i, each product formed as written; ±i are the poles.
Complex atan_complex(Complex z) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const double a = z.real();
    const double b = z.imag();
    // The poles must be caught before the logarithms. At z = i, 1 + iz is 0, so dr would be -inf
    // and the term 0 * dr below would make the real part NaN. The test a == 0 accepts -0 as well.
    if (a == 0 && b == 1) return {0.0, kInf};
    if (a == 0 && b == -1) return {0.0, -kInf};
    // pr and pi are the real and imaginary parts of iz; pi is not the constant π.
    const double pr = 0 * a - b;
    const double pi = 0 * b + a;
    // The parts of 1 + iz; adding 0 turns an imaginary part of -0 into +0.
    const double ur = pr + 1, ui = pi + 0;
    // The parts of 1 - iz. Writing 0 - pi instead of -pi keeps a zero positive, which matters on
    // the imaginary axis below -i: for z = -2i, vr is -1 and the angle is +π. A -0 there would
    // give -π and flip the sign of the real part of the result.
    const double vr = 1 - pr, vi = 0 - pi;
    const double dr = std::log(std::hypot(ur, ui)) - std::log(std::hypot(vr, vi));
    const double di = std::atan2(ui, ur) - std::atan2(vi, vr);
    // Division by 2i is done as multiplication by -2i and then by 0.25. For z = 1, dr is 0 and di
    // is π/2, so the real part is 0.7854; for z = 2i, di is π and dr is -1.0986, which gives
    // 1.5708 + 0.5493i.
    return {(2 * di + 0 * dr) * 0.25, (0 * di - 2 * dr) * 0.25};
}

// atan is real for every real x, so there is neither a promoting map nor a device check.
constexpr unary::UnaryRules kRules{
    .hook = &unary::AccelProvider::unary_atan,
    .real = unary::real_map<atan_real>,
    .complex_scalar = frame::complex_scalar<atan_complex>,
    .complex_array = unary::complex_map<atan_complex, true>,
    .gather = unary::GatherFailure::Unchanged,
};

// LikeStyle::Class is what lets the prototype choose between real and complex as well as
// residency; cos passes Residency instead.
BuiltinResult atan_builtin(BuiltinArgs args) {
    return frame::like_frame(Records::errors, kRules, frame::LikeStyle::Class, std::move(args));
}

// The trailing true accompanies the "like" form; the unary builtins here without that form leave
// it out.
const unary::UnaryRegistration kRegistration(Records{}, atan_builtin, true);

}  // namespace

}  // namespace marvex_runtime::builtins::math::trigonometry::atan
