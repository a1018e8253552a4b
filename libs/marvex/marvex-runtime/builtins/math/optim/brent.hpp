// Brent's root finder over a sign-changing bracket (inverse quadratic interpolation, secant steps
// and bisection).
#pragma once

#include <cstdint>
#include <string_view>

#include "marvex/marvex-runtime/builtins/math/optim/common.hpp"

namespace marvex_runtime::builtins::math::optim {

// Ends a and b with their function values and the evaluations already spent; a need not be the
// smaller end.
struct RootBracket {
    double a = 0.0;
    double b = 0.0;
    double fa = 0.0;
    double fb = 0.0;
    uint64_t evaluations = 0;
};

struct RootLimits {
    double tol_x = 1e-6;
    uint64_t max_iter = 400;
    uint64_t max_fun_evals = 500;
};

// A zero of the callback inside the bracket; its errors carry `name` and no identifier, evaluation
// errors pass through.
Fallible<double> brent_root(std::string_view name, const Value& callback, RootBracket bracket, RootLimits limits);

}  // namespace marvex_runtime::builtins::math::optim
