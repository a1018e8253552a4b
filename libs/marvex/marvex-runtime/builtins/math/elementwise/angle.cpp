// angle: the phase atan2(imaginary part, real part), +0 standing for the imaginary part of real input.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"

namespace marvex_runtime::builtins::math::elementwise::angle {

namespace {

namespace unary = common::unary;
using unary::Complex;

constexpr ErrorRow kRows[] = {
    {"MX.ANGLE.INVALID_INPUT", "Input cannot be interpreted as numeric, logical, char, or complex data.",
     "angle: invalid input", "Marvex:angle:InvalidInput"},
    {"MX.ANGLE.INTERNAL", "Internal tensor conversion/allocation/provider interaction failed.", "angle: internal error",
     "Marvex:angle:Internal"},
};

// Emits the phase for real operands, with zero as the imaginary part: operand x becomes atan2 of a
// typed zero and x. A missing operand or a scalar type without a literal form returns early as an
// error, before any text is built.
unary::EmitResult angle_fusion_emit(std::span<const std::string> in, uint8_t scalar_type) {
    const std::string x = QV_TRY(unary::first_operand(in));
    // The literal is built for the kernel's scalar type so that both arguments of atan2 agree.
    const std::string zero = QV_TRY(unary::typed_literal("0.0", scalar_type));
    return "atan2(" + zero + ", " + x + ")";
}

constexpr unary::UnaryText kText{
    .name = "angle",
    .summary = "Phase angle (argument) of real and complex values.",
    .keywords = "angle,phase,argument,complex,gpu",
    .form = "theta = angle(X)",
    .output_name = "theta",
    .output = "Phase angle in radians.",
    .rows = kRows,
    .hook = "unary_angle",
    .gpu_notes =
        "Providers implement unary_angle to evaluate atan2(imag(x), real(x)) on device; the runtime gathers "
        "to host whenever the hook is unavailable or when complex tensors need host conversion.",
    .fusion_notes =
        "Fusion assumes real-valued inputs (imaginary part zero). Complex tensors are gathered to the "
        "host until GPU complex storage lands.",
    .emitter = angle_fusion_emit,
};
using Records = unary::UnaryRecords<kText>;

// The first argument is +0, so negative numbers give +pi and positive ones 0. The sign of a zero
// counts as well: -0 gives pi, +0 gives 0. NaN stays NaN.
double angle_real(double x) {
    return std::atan2(0.0, x);
}
// The imaginary part goes first, so 0+1i gives pi/2. Its sign matters even at zero: -1 with an
// imaginary part of -0 gives -pi, whereas the real number -1 gives +pi through angle_real.
double phase(Complex z) {
    return std::atan2(z.imag(), z.real());
}

// The complex entries map to real results, since a phase is a plain number; hook must match the
// name given in kText.
constexpr unary::UnaryRules kRules{
    .hook = &unary::AccelProvider::unary_angle,
    .real = unary::real_map<angle_real>,
    .complex_scalar = unary::complex_to_real_scalar<phase>,
    .complex_array = unary::complex_to_real_map<phase>,
};

BuiltinResult angle_builtin(BuiltinArgs args) {
    return unary::unary_frame(Records::errors, kRules, std::move(args));
}

const unary::UnaryRegistration kRegistration(Records{}, angle_builtin);

}  // namespace

}  // namespace marvex_runtime::builtins::math::elementwise::angle
