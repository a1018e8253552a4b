// What the trigonometry family shares beyond the unary frame: the 'like' step of sin, cos, tan and
// atan, the device domain checks of the inverse functions, and the reduction of degree angles.
#pragma once

#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"

namespace marvex_runtime::builtins::math::trigonometry::frame {

namespace unary = common::unary;
using unary::AccelProvider;

// The six rows of a builtin with the 'like' option, in this order.
enum LikeRow : size_t { kInvalidInput, kInvalidOption, kArgCount, kLikePrototype, kGpuUnavailable, kInternal };

enum class LikeStyle : uint8_t {
    Residency,  // sin, cos, tan: the prototype decides host or device only; complex ones refused
    Class,      // atan: it also decides real or complex, and the word may carry white space
};

// The Complex result of an element function of a complex scalar.
template <unary::Complex (*F)(unary::Complex)>
BuiltinResult complex_scalar(const BuiltinErrors&, unary::Complex z) {
    return Value(F(z));
}

// X, then nothing or 'like' and a prototype; the unary frame on X; the prototype applied last.
BuiltinResult like_frame(const BuiltinErrors& e, const unary::UnaryRules& rules, LikeStyle style,
                         BuiltinArgs args);

// Device checks: the reductions' results downloaded and released; a failed step keeps the array
// off the device. Every element within [-1 - 1e-12, 1 + 1e-12], NaN anywhere failing (asin, acos).
bool within_unit_interval(AccelProvider& p, const GpuTensorHandle& h);
// The same bounds with NaN skipped and both bounds finite (atanh).
bool finite_within_unit_interval(AccelProvider& p, const GpuTensorHandle& h);
// The minimum, NaN skipped, finite and at least 1 (acosh).
bool at_least_one(AccelProvider& p, const GpuTensorHandle& h);

// Whether the angle x (degrees, finite) may reduce to one of the exact angles, all integral: the
// reduction keeps a positive angle's fraction exactly, and moves a negative one's only when it lies
// below half an ulp of 360 (the addition of 360 rounds it away).
// Without branches on the sign, which random angles would mispredict.
inline bool may_be_exact(double x) {
    const double ax = __builtin_fabs(x);
    const double f = ax - ((ax + 0x1p52) - 0x1p52);
    return (f == 0) | ((x < 0) & (__builtin_fabs(f) <= 1e-10)) | !(ax < 0x1p52);
}

// The angle x (degrees, finite) reduced into (-180, 180]: fmod by 360, then 360 added to a negative
// remainder and subtracted above 180.
double reduced_angle(double x);

// π/180, the factor of the degree functions and deg2rad.
inline constexpr double kDegree = 0.017453292519943295;

}  // namespace marvex_runtime::builtins::math::trigonometry::frame
