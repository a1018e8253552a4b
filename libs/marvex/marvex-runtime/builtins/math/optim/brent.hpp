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

struct MinimizeObserver {
    // One line of the iteration record: after the initial evaluation (iteration 0) and after every
    // iteration that evaluated a point; procedure is "initial", "golden" or "parabolic".
    virtual void step(uint64_t iteration, uint64_t func_count, double x, double fx, std::string_view procedure) = 0;

protected:
    ~MinimizeObserver() = default;
};

struct MinimizeResult {
    double x = 0.0;
    double fval = 0.0;
    uint64_t iterations = 0;
    uint64_t func_count = 0;
    bool converged = false;
};

// A local minimum of the callback on [a, b] (a <= b) by golden-section search and parabolic
// interpolation; evaluation errors pass through.
Fallible<MinimizeResult> brent_minimize(std::string_view name, const Value& callback, double a, double b,
                                        RootLimits limits, MinimizeObserver* observer);

// A zero of the callback inside the bracket; its errors carry `name` and no identifier, evaluation
// errors pass through.
Fallible<double> brent_root(std::string_view name, const Value& callback, RootBracket bracket, RootLimits limits);

}  // namespace marvex_runtime::builtins::math::optim
