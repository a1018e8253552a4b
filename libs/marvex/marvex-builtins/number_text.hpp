// Texts of one double shared by the value texts and the format engine.
#pragma once

#include <string>

namespace marvex_builtins {

// Shortest decimal digits that read back as x (finite, non-zero): x = 0.d1d2... scaled so that
// the first digit stands at 10^exponent, i.e. |x| = d1.d2d3... x 10^exponent.
struct ShortestDigits {
    std::string digits;
    int exponent = 0;
};
ShortestDigits shortest_digits(double x);

// Shortest round-trip text in plain positional notation: 1, 0.1, 1000000000000000000000,
// 0.00000015, -0. Non-finite: NaN, inf, -inf.
std::string f64_plain_shortest(double x);

// Fixed notation with exactly `decimals` digits after the point, correctly rounded (ties to even).
std::string f64_fixed(double x, int decimals);

// Scientific notation with one digit before the point and `decimals` after it, correctly
// rounded; exponent as the C library writes it (e.g. 1.2346e+04).
std::string f64_scientific(double x, int decimals);

}  // namespace marvex_builtins
