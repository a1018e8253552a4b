// Test support of the Fourier-transform builtins: seeded random arrays, a literal O(n^2) DFT in long
// double along one dimension, and comparisons within a relative tolerance.
#pragma once

#include <complex>
#include <optional>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing::fft {

using Complex = std::complex<double>;

Value random_real(Shape shape, unsigned seed);
Value random_complex(Shape shape, unsigned seed);

// The elements of a numeric value in storage order, as complex numbers, and its shape.
std::vector<Complex> elements(const Value& v);
Shape shape_of(const Value& v);

// The transform of `x` along the 0-based `dim` with length n (absent: the extent), computed by the
// definition, as a ComplexTensor of the padded or truncated shape (no trailing extents dropped).
Value literal_dft(const Value& x, size_t dim, std::optional<uint64_t> n, bool inverse);

// `got` has the expected kind and shape, and every element lies within tol * max(1, max |expected|).
void expect_near(std::string_view label, const Value& got, const Value& expected, double tol = 1e-12);
// The call by name succeeds and gives a value near `expected`.
void expect_call_near(std::string_view label, std::string_view name, std::vector<Value> args, const Value& expected,
                      double tol = 1e-12);

}  // namespace marvex_runtime::testing::fft
