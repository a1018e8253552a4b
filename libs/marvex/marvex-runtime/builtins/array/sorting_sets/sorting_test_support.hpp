// Value shorthands and comparisons for the sorting family's tests.
#pragma once

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing::sorting {

inline const double kNaN = std::nan("");
inline const double kInf = std::numeric_limits<double>::infinity();
using C = std::complex<double>;

Value tensor(std::vector<double> data, Shape shape);
Value row(std::vector<double> data);
Value col(std::vector<double> data);
Value crow(std::vector<C> data);
Value ccol(std::vector<C> data);
Value string_array(std::vector<std::string> data, Shape shape);
Value strings(std::vector<std::string> data);
Value char_matrix(std::vector<std::string> rows);

// Equal values, NaN equal to NaN and -0 apart from +0.
bool same_double(double x, double y);
bool same(const Value& a, const Value& b);

// The value of a result, or its error message.
std::string shown(const BuiltinResult& r);

}  // namespace marvex_runtime::testing::sorting
