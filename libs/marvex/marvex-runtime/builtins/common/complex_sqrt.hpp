// The principal square root of a complex number, shared by the inverse hyperbolic functions and
// polynomial roots.
#pragma once

#include <complex>

namespace marvex_runtime::builtins::common {

// √(x + yi): a zero y (either sign) gives (√x, y) when x's sign bit is clear, else (+0, √(−x)) with
// y's sign; a zero x gives (m, ±m), m = √(|y|/2); otherwise √r·(cos θ/2, sin θ/2), r = hypot(x, y),
// θ = atan2(y, x).
std::complex<double> complex_sqrt(double x, double y);

}  // namespace marvex_runtime::builtins::common
