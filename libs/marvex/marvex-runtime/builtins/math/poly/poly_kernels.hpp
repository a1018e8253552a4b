// The loops the polynomial builtins share: Horner evaluation, coefficient-list arithmetic, the
// orientation of a coefficient vector and the device re-upload of a real result.
#pragma once

#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::math::poly {

using Complex = std::complex<double>;

// Real Horner from the leading coefficient: y = (...(c0 x + c1) x + ...) + c(n-1); n >= 1.
// Appends to `out`, which holds room for the points.
void horner_real(std::span<const double> c, std::span<const double> x, std::vector<double>& out);
// Complex Horner from a zero accumulator: acc = acc z + c with the textbook product.
void horner_complex(std::span<const Complex> c, std::span<const Complex> z, std::vector<Complex>& out);

enum class Orientation { Scalar, Row, Column };
// The first extent other than 1 decides: none Scalar, the second Row, any other Column.
Orientation orientation_of(std::span<const uint64_t> shape);
// Extents above 1.
uint64_t extents_above_one(std::span<const uint64_t> shape);
// [1, 1] for at most one entry; [1, n] for rows and scalars; [n, 1] for columns.
marvex_builtins::Shape coefficient_shape(Orientation o, uint64_t n);

// d/dx of coefficients highest power first (a single 0 for fewer than two).
std::vector<Complex> poly_derivative(std::span<const Complex> x);
// The full convolution (empty when either side is).
std::vector<Complex> poly_conv(std::span<const Complex> x, std::span<const Complex> y);

// A real host tensor result put on the current provider's device; none without a provider or when
// the upload fails.
std::optional<marvex_builtins::Value> upload_real(std::span<const double> data, std::span<const uint64_t> shape);

}  // namespace marvex_runtime::builtins::math::poly
