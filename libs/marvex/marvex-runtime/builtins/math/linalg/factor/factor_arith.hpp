// Complex arithmetic written out, so that no library call handles infinities on the way, and the
// threshold of the real-or-complex decisions: shared by this family's kernel files.
#pragma once

#include <cmath>
#include <complex>

namespace marvex_runtime::builtins::math::linalg::factor {

inline constexpr double kTiny = 1e-12;

inline double modulus(std::complex<double> z) { return std::hypot(z.real(), z.imag()); }

inline std::complex<double> mul(std::complex<double> a, std::complex<double> b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}
inline std::complex<double> cmul(std::complex<double> a, std::complex<double> b) {  // conj(a) * b
    return {a.real() * b.real() + a.imag() * b.imag(), a.real() * b.imag() - a.imag() * b.real()};
}
inline std::complex<double> quotient(std::complex<double> a, std::complex<double> b) {
    const double d = b.real() * b.real() + b.imag() * b.imag();
    return {(a.real() * b.real() + a.imag() * b.imag()) / d, (a.imag() * b.real() - a.real() * b.imag()) / d};
}

}  // namespace marvex_runtime::builtins::math::linalg::factor
