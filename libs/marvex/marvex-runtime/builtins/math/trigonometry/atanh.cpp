// atanh: element-wise inverse hyperbolic tangent; real on [-1, 1], and one element beyond makes the
// whole result complex. Device arrays stay on the device only inside the interval.
#include <cmath>
#include <limits>
#include <numbers>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/math/trigonometry/trig_frame.hpp"

namespace marvex_runtime::builtins::math::trigonometry::atanh {

namespace {

namespace unary = common::unary;
using unary::Complex;

constexpr ErrorRow kRows[] = {
    {"MX.ATANH.INVALID_INPUT", "Input cannot be interpreted as supported numeric/char/complex data.",
     "atanh: invalid input", "Marvex:atanh:InvalidInput"},
    {"MX.ATANH.INTERNAL", "Internal gather/reduction/conversion/allocation/provider flow failed.",
     "atanh: internal error", "Marvex:atanh:Internal"},
};

// The precision argument is unused, as the emitted call has the same name for each scalar type.
unary::EmitResult atanh_fusion_emit(std::span<const std::string> in, uint8_t) {
    return unary::emit_call(in, "atanh");
}

constexpr unary::UnaryText kText{
    .name = "atanh",
    .summary = "Element-wise inverse hyperbolic tangent, with complex promotion for |x| > 1.",
    .keywords = "atanh,inverse hyperbolic tangent,artanh,gpu",
    .form = "Y = atanh(X)",
    .input = "Input scalar, array, char array, complex value, or gpuArray.",
    .output = "Element-wise inverse hyperbolic tangent result.",
    .output_kind = ParamKind::Any,
    .category = "math/trigonometry",
    .rows = kRows,
    .hook = "unary_atanh",
    .gpu_notes =
        "Keeps tensors on the device when the provider exposes unary_atanh and every element satisfies |x| ≤ 1; "
        "otherwise gathers to the host for complex promotion.",
    .fusion_notes = "Fusion planner emits WGSL `atanh` calls; providers can substitute custom kernels when available.",
    .emitter = atanh_fusion_emit,
};
using Records = unary::UnaryRecords<kText>;

// Used for the results at the poles ±1 in atanh_complex.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double atanh_real(double x) {
    return std::atanh(x);
}
// ±1 itself is not beyond: there std::atanh gives ±inf, which is still a real result. Infinities
// and NaN are excluded too, so they do not force a complex result by themselves.
bool beyond_one(double x) {
    return std::fabs(x) > 1 && std::isfinite(x);
}
// Beyond ±1: log((x + 1)/(x - 1))/2 + iπ/2 for either sign; infinities and NaN give NaN parts.
Complex atanh_pair(double x) {
    // This must come first: for x = inf the quotient below would be NaN, and the result would pair
    // a NaN real part with an imaginary part of π/2.
    if (!std::isfinite(x)) return {kNaN, kNaN};
    // Elements inside the interval also pass through here when a neighbour has made the result
    // complex; they keep their real value with a zero imaginary part.
    if (std::fabs(x) <= 1) return {std::atanh(x), 0.0};
    // Numerator and denominator have the same sign once |x| > 1, so the logarithm gets a positive
    // argument: x = 2 gives log(3)/2 = 0.5493, and x = -2 gives log(1/3)/2 = -0.5493.
    return {0.5 * std::log((x + 1) / (x - 1)), std::numbers::pi / 2};
}

// (log(1 + z) - log(1 - z)) / 2, each product formed as written; inside (-1, 1) the real function.
Complex atanh_complex(Complex z) {
    const double a = z.real();
    const double b = z.imag();
    // At z = 1 the second logarithm would be log(0), making dr infinite and the term 0 * dr below
    // NaN. The early return gives a clean zero imaginary part; the next line does the same for -1.
    if (b == 0 && a == 1) return {kInf, 0.0};
    if (b == 0 && a == -1) return {-kInf, 0.0};
    // Returning b keeps the sign of a negative zero.
    if (b == 0 && std::fabs(a) < 1) return {std::atanh(a), b};
    // The moduli of 1 + z and 1 - z; the angles of the same two numbers are subtracted in the next
    // line.
    const double dr = std::log(std::hypot(a + 1, b + 0)) - std::log(std::hypot(1 - a, 0 - b));
    const double di = std::atan2(b + 0, a + 1) - std::atan2(0 - b, 1 - a);
    // Halving is written as a product with (2, -0) and then 0.25. For z = i the moduli are equal,
    // so dr is 0, while di is π/4 + π/4, and the result is 0.7854i.
    return {(0 * di + 2 * dr) * 0.25, (2 * di - 0 * dr) * 0.25};
}

// The interval is stated in beyond_one, atanh_pair and the device check, and these have to change
// together. The check is not the one asin uses.
constexpr unary::UnaryRules kRules{
    .hook = &unary::AccelProvider::unary_atanh,
    .real = unary::promoting_map<unary::real_map<atanh_real>, atanh_pair, beyond_one, false, unary::Report::Row>,
    .complex_scalar = frame::complex_scalar<atanh_complex>,
    .complex_array = unary::complex_map<atanh_complex, true>,
    .gather = unary::GatherFailure::Unchanged,
    .text_bare = true,
    .device_check = frame::finite_within_unit_interval,
};

// No "like" form exists, so the arguments go straight to unary_frame and not through like_frame.
BuiltinResult atanh_builtin(BuiltinArgs args) {
    return unary::unary_frame(Records::errors, kRules, std::move(args));
}

const unary::UnaryRegistration kRegistration(Records{}, atanh_builtin);

}  // namespace

}  // namespace marvex_runtime::builtins::math::trigonometry::atanh
