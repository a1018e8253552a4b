// Test support for the solvers: random dense systems and the relative residual of a solution.
#pragma once

#include <cstdint>

#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing {

// A rows-by-cols matrix of uniform values in [-1, 1] (complex: both parts), fixed by the seed.
Value random_matrix_value(uint64_t rows, uint64_t cols, unsigned seed, bool complex = false);

// ||A X - B|| / (||A|| ||X||) in the Frobenius norm, real or complex operands; NaN when the shapes
// do not fit.
double relative_residual(const Value& a, const Value& x, const Value& b);

}  // namespace marvex_runtime::testing
