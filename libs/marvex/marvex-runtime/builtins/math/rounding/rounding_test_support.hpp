// What the rounding tests share: direct calls, rows of numbers, and the numbers worth rounding.
#pragma once

#include <complex>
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
Value column(std::vector<double> data);

// ±0, subnormals, ±Inf, NaN, halves and the neighbours of halves, the edges of 2^52 and 2^53,
// large magnitudes, and random values of several ranges (an odd count).
std::vector<double> rounding_numbers();

}  // namespace marvex_runtime::testing
