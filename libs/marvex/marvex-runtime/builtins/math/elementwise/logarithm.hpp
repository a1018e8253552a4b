// The kernels shared by log, log2, log10 and log1p: the complex logarithm, the real elements of
// each base (the C library's log, log2, log10, log1p where the result is real) and the rules of
// their bodies.
#pragma once

#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"

namespace marvex_runtime::builtins::math::elementwise::logarithm {

using common::unary::Complex;

// ln z = (ln |z|, arg z); ln 0 = (-Inf, 0).
inline Complex complex_log(double a, double b) {
    const double r = std::hypot(a, b);
    if (r == 0) return {-std::numeric_limits<double>::infinity(), 0.0};
    return {std::log(r), std::atan2(b, a)};
}

inline bool below_zero(double x) {
    return x < 0;
}
inline bool below_zero_or_nan(double x) {
    return x < 0 || std::isnan(x);
}

// A logarithm of base e^(1/F): complex values scale both parts of ln z by F; real elements take
// the C library's own function, and a negative one the imaginary part pi * F.
template <double (*Log)(double), double F>
struct Base {
    static double real(double x) { return Log(x); }
    static Complex complex(Complex z) {
        const Complex l = complex_log(z.real(), z.imag());
        return {l.real() * F, l.imag() * F};
    }
    static Complex element(double x) {
        if (std::isnan(x)) return {x, std::numeric_limits<double>::quiet_NaN()};
        return {Log(std::fabs(x)), std::atan2(0.0, x) * F};
    }
};

// ln of a real element: NaN stays real (its imaginary part is dropped).
inline Complex natural_element(double x) {
    const Complex l = complex_log(x, 0.0);
    return {l.real(), std::isnan(l.imag()) ? 0.0 : l.imag()};
}

template <Complex (*F)(Complex)>
BuiltinResult complex_scalar(const BuiltinErrors&, Complex z) {
    return Value(F(z));
}

inline double c_log2(double x) {
    return std::log2(x);
}
inline double c_log10(double x) {
    return std::log10(x);
}
inline Complex natural(Complex z) {
    return complex_log(z.real(), z.imag());
}

}  // namespace marvex_runtime::builtins::math::elementwise::logarithm
