/*
 * Takes the principal square root by cases: inputs on an axis go first, because the polar formula
 * would turn the root of -4 into about 1.2e-16 + 2i instead of 0 + 2i.
 */
#include "marvex/marvex-runtime/builtins/common/complex_sqrt.hpp"

#include <cmath>

namespace marvex_runtime::builtins::common {

std::complex<double> complex_sqrt(double x, double y) {
    if (y == 0) {
        if (!std::signbit(x)) return {std::sqrt(x), y};
        return {0.0, std::copysign(std::sqrt(-x), y)};
    }
    if (x == 0) {
        const double m = std::sqrt(std::fabs(y) * 0.5);
        return {m, std::copysign(m, y)};
    }
    const double r = std::sqrt(std::hypot(x, y));
    const double half = std::atan2(y, x) / 2;
    return {r * std::cos(half), r * std::sin(half)};
}

}  // namespace marvex_runtime::builtins::common
