// polyval's statistics: polyfit's S read back, and the prediction half-widths it gives. Failures are
// plain messages (a gather's error passes unchanged); polyval gives them its identifier.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-runtime/builtins/math/poly/poly_kernels.hpp"

namespace marvex_runtime::builtins::math::poly {

struct Stats {
    std::vector<Complex> r;  // n x n, column-major
    uint64_t rows = 0;
    double df = 0.0, normr = 0.0;
    bool r_real = true;
};

template <class T>
using Plain = qv::Result<T, marvex_builtins::RuntimeError>;

// S with the fields R (n x n), df and normr.
Plain<Stats> read_stats(const marvex_builtins::Value& s, uint64_t n);
// The prediction half-width at each point: normr / sqrt(df) * sqrt(|w|^2 + 1) with w R = [z^(n-1) ... 1];
// zeros when R is empty, df is not positive or normr is not finite.
Plain<std::vector<double>> prediction_deltas(const Stats& st, std::span<const Complex> z, uint64_t n);

}  // namespace marvex_runtime::builtins::math::poly
