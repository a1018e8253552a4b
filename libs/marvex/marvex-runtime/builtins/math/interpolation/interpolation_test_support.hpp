// Helpers of the interpolation tests: result access, random samples and the literal dense
// not-a-knot solve the banded one is checked against.
#pragma once

#include <cstdint>
#include <vector>

#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing {

Value ok(const BuiltinResult& r);
Value row(std::vector<double> data);
// The numbers of a Num or Tensor result.
std::vector<double> numbers(const Value& v);
// n sorted distinct breaks with random gaps, and n values, from a seed.
std::vector<double> random_breaks(uint64_t n, uint64_t seed);
std::vector<double> random_values(uint64_t n, uint64_t seed);
// The spline coefficients of the written n x n elimination (n >= 4), column-major (n - 1) x 4.
std::vector<double> dense_spline_coefficients(const std::vector<double>& x, const std::vector<double>& y);

}  // namespace marvex_runtime::testing
