// acosh: element-wise inverse hyperbolic cosine; real from 1 up, and one element below 1 makes the
// whole result complex. Device arrays stay on the device only when their minimum is at least 1.
#include <cmath>
#include <numbers>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/complex_sqrt.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/math/trigonometry/trig_frame.hpp"

namespace marvex_runtime::builtins::math::trigonometry::acosh {

namespace {

namespace unary = common::unary;
using unary::Complex;

// Holds the formulas for the inverse hyperbolic cosine and the rules by which the shared unary
// frame applies them. kRules pairs the real function with acosh_pair, used once below_one finds an
// element outside the real domain, and gives complex input to acosh_complex. The provider hook
// sits behind a device check, which has to accept no array that needs the complex form.
constexpr ErrorRow kRows[] = {
    {"MX.ACOSH.INVALID_INPUT", "Input cannot be interpreted as supported numeric/char/complex data.",
     "acosh: invalid input", "Marvex:acosh:InvalidInput"},
    {"MX.ACOSH.INTERNAL", "Internal gather/reduction/conversion/allocation/provider flow failed.",
     "acosh: internal error", "Marvex:acosh:Internal"},
};

unary::EmitResult acosh_fusion_emit(std::span<const std::string> in, uint8_t) {
    return unary::emit_call(in, "acosh");
}

constexpr unary::UnaryText kText{
    .name = "acosh",
    .summary = "Element-wise inverse hyperbolic cosine, with complex promotion for x < 1.",
    .keywords = "acosh,inverse hyperbolic cosine,arccosh,gpu",
    .form = "Y = acosh(X)",
    .input = "Input scalar, array, char array, complex value, or gpuArray.",
    .output = "Element-wise inverse hyperbolic cosine result.",
    .output_kind = ParamKind::Any,
    .category = "math/trigonometry",
    .rows = kRows,
    .hook = "unary_acosh",
    .gpu_notes =
        "Providers may execute acosh directly on device buffers when inputs stay within the real domain (x ≥ 1); "
        "otherwise the runtime gathers to the host for complex promotion.",
    .fusion_notes = "Fusion planner emits WGSL `acosh` calls; providers can substitute custom kernels when available.",
    .emitter = acosh_fusion_emit,
};
using Records = unary::UnaryRecords<kText>;

constexpr double kPi = std::numbers::pi;

double acosh_real(double x) {
    return std::acosh(x);
}
// NaN compares false and so counts as inside the real domain.
bool below_one(double x) {
    return x < 1;
}
// Below 1: i·acos(x) down to -1, acosh(-x) + iπ beyond; NaN stays real.
Complex acosh_pair(double x) {
    // Written as a negated comparison so that NaN takes this branch too; x >= 1 would send it on
    // to the last return and give it an imaginary part of pi.
    if (!(x < 1)) return {std::acosh(x), 0.0};
    // 0 gives 1.571i and -2 gives 1.317 + i * pi. Both formulas agree at -1, where acos(-1) is pi
    // and acosh(1) is 0.
    if (x >= -1) return {0.0, std::acos(x)};
    return {std::acosh(-x), kPi};
}

// 2·log(√((z + 1)/2) + √((z - 1)/2)), each product formed as written; from 1 up the real function.
Complex acosh_complex(Complex z) {
    const double a = z.real();
    const double b = z.imag();
    // Passing b through keeps the sign of a zero imaginary part.
    if (b == 0 && a >= 1) return {std::acosh(a), b};
    // Adding 0 turns a -0 in b into +0, while vi keeps it, so the two roots can see zeros of
    // different sign.
    const double ur = a + 1, ui = b + 0;
    const double vr = a - 1, vi = b;
    // Each argument is a division by 2 + 0i written out: multiply by the conjugate, then by 0.25
    // for 1 / (2 * 2). For z = 0 the roots are 0.707 and 0.707i, their sum has length 1 and angle
    // pi/4, and the result is 0 + 1.571i.
    const Complex s = common::complex_sqrt((0 * ui + 2 * ur) * 0.25, (2 * ui - 0 * ur) * 0.25) +
                      common::complex_sqrt((0 * vi + 2 * vr) * 0.25, (2 * vi - 0 * vr) * 0.25);
    const double l = std::log(std::hypot(s.real(), s.imag()));
    const double t = std::atan2(s.imag(), s.real());
    // The product of 2 + 0i and l + i * t, with its zero terms kept.
    return {2 * l - 0 * t, 0 * l + 2 * t};
}

constexpr unary::UnaryRules kRules{
    .hook = &unary::AccelProvider::unary_acosh,
    .real = unary::promoting_map<unary::real_map<acosh_real>, acosh_pair, below_one, false, unary::Report::Row>,
    .complex_scalar = frame::complex_scalar<acosh_complex>,
    .complex_array = unary::complex_map<acosh_complex, true>,
    .gather = unary::GatherFailure::Unchanged,
    .text_bare = true,
    .device_check = frame::at_least_one,
};

BuiltinResult acosh_builtin(BuiltinArgs args) {
    return unary::unary_frame(Records::errors, kRules, std::move(args));
}

const unary::UnaryRegistration kRegistration(Records{}, acosh_builtin);

}  // namespace

}  // namespace marvex_runtime::builtins::math::trigonometry::acosh
