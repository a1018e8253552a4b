// Value shorthands of the scan, difference and integration tests.
#pragma once

#include <complex>
#include <vector>

#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::testing {

// Builds real and complex test values, taking the data over by move; the row helpers derive a 1 by
// n shape from the vector's length.
inline marvex_builtins::Value tensor(std::vector<double> data, marvex_builtins::Shape shape) {
    return marvex_builtins::Value(*marvex_builtins::make_tensor(std::move(data), std::move(shape)));
}
inline marvex_builtins::Value row(std::vector<double> data) {
    // Read before the move, since a moved-from vector no longer has a dependable size.
    const uint64_t n = data.size();
    return tensor(std::move(data), {1, n});
}
inline marvex_builtins::Value crow(std::vector<std::complex<double>> data) {
    const uint64_t n = data.size();
    return marvex_builtins::Value(*marvex_builtins::make_complex_tensor(std::move(data), {1, n}));
}

}  // namespace marvex_runtime::testing
