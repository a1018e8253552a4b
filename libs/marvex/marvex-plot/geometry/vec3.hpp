// Small 32-bit vector arithmetic for the geometry builders (private to the library).
#pragma once

#include <cmath>

#include "marvex/marvex-plot/core/renderer.hpp"

namespace marvex_plot::geometry {

using core::Vec3;

inline Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 scale(const Vec3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
inline float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline float length_squared(const Vec3& a) { return dot(a, a); }
inline float length(const Vec3& a) { return std::sqrt(length_squared(a)); }

// a / |a|, or the zero vector when 1 / |a| is not a positive finite number.
inline Vec3 normalize_or_zero(const Vec3& a) {
    const float inv = 1.0f / length(a);
    if (std::isfinite(inv) && inv > 0.0f) return scale(a, inv);
    return {0.0f, 0.0f, 0.0f};
}

}  // namespace marvex_plot::geometry
