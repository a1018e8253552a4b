// What the trigonometry tests share: arrays of test numbers, direct calls, and elementwise checks
// against reference functions.
#pragma once

#include <complex>
#include <functional>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing {

using C = std::complex<double>;

// The value of a call that must succeed (a failure is reported and gives an empty value).
Value ok(const BuiltinResult& r);
// The builtin itself, without the call path's host retry of errors that mention the GPU.
BuiltinResult direct(std::string_view name, BuiltinArgs args);

Value row(std::vector<double> data);
Value complex_row(std::vector<C> data);

// ±0, subnormals, ±Inf, NaN, the multiples of π/2 up to ±4π, values around ±1, huge and tiny ones.
std::vector<double> special_numbers();

// `name` on a row of `in` equals `reference` of each element bit for bit (a NaN for a NaN).
void expect_elementwise(std::string_view name, const std::vector<double>& in,
                        const std::function<double(double)>& reference);

// `name` of the complex scalar z is a Complex within `rel` of `expected` (relative to its magnitude);
// a part that is not finite in `expected` must match it exactly.
void expect_complex_near(std::string_view name, C z, C expected, double rel = 1e-14);

}  // namespace marvex_runtime::testing
