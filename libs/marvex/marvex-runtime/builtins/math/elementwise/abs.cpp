// abs: absolute value of real elements and magnitude of complex ones; always real, class double.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"

namespace marvex_runtime::builtins::math::elementwise::abs {

namespace {

namespace unary = common::unary;
using unary::Complex;

constexpr ErrorRow kRows[] = {
    {"MX.ABS.INVALID_INPUT", "Input cannot be interpreted as numeric, logical, char, or complex data.",
     "abs: invalid input", "Marvex:abs:InvalidInput"},
    {"MX.ABS.INTERNAL", "Internal tensor conversion/allocation/provider interaction failed.", "abs: internal error",
     "Marvex:abs:Internal"},
};

// The scalar type is ignored because the emitted call holds no literal that would need one, unlike
// the zero in angle.
unary::EmitResult abs_fusion_emit(std::span<const std::string> in, uint8_t) {
    return unary::emit_call(in, "abs");
}

// The hook name here is text, while the call goes through the member pointer in kRules; both have
// to name the same provider method.
constexpr unary::UnaryText kText{
    .name = "abs",
    .summary = "Absolute value and complex magnitude for scalars and arrays.",
    .keywords = "abs,absolute value,magnitude,complex,gpu",
    .form = "Y = abs(X)",
    .output = "Absolute value or magnitude.",
    .rows = kRows,
    .hook = "unary_abs",
    .gpu_notes =
        "Providers may execute abs in-place; the runtime gathers to host when unary_abs is unavailable or "
        "when complex magnitudes are required.",
    .fusion_notes = "Fusion planner emits WGSL abs; providers can swap in specialised kernels.",
    .emitter = abs_fusion_emit,
};
using Records = unary::UnaryRecords<kText>;

// std::fabs clears the sign bit, so -0 becomes +0 and -Inf becomes Inf, while NaN stays NaN.
double abs_real(double x) {
    return std::fabs(x);
}
// std::hypot avoids squaring the parts directly: 3e200+4e200i gives 5e200, where the squares would
// overflow to Inf. An infinite part gives Inf even when the other is NaN.
double magnitude(Complex z) {
    return std::hypot(z.real(), z.imag());
}

// Both complex entries use the complex-to-real adapters, which is what makes the result real for
// complex input too.
constexpr unary::UnaryRules kRules{
    .hook = &unary::AccelProvider::unary_abs,
    .real = unary::real_map<abs_real>,
    .complex_scalar = unary::complex_to_real_scalar<magnitude>,
    .complex_array = unary::complex_to_real_map<magnitude>,
};

// The routing between hook, real map and complex maps lies in unary_frame; this function only
// supplies the rules and the error rows.
BuiltinResult abs_builtin(BuiltinArgs args) {
    return unary::unary_frame(Records::errors, kRules, std::move(args));
}

const unary::UnaryRegistration kRegistration(Records{}, abs_builtin);

}  // namespace

}  // namespace marvex_runtime::builtins::math::elementwise::abs
