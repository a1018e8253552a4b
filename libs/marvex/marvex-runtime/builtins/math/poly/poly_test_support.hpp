// Helpers of the polynomial tests.
#pragma once

#include <complex>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing {

// The call with an output count, compared with the literal (close within tolerance).
void expect_outputs(std::string_view name, std::string_view args, size_t count, std::string_view expected,
                    double tolerance = 1e-12);
// The coefficients of prod (x - r_i), highest power first.
std::vector<std::complex<double>> poly_from_roots(const std::vector<std::complex<double>>& r);
// The roots a call gives (real or complex column), sorted by real then imaginary part.
std::vector<std::complex<double>> sorted_roots(const BuiltinResult& r);
std::vector<std::complex<double>> sorted(std::vector<std::complex<double>> v);
Value complex_row(const std::vector<std::complex<double>>& c);
Value real_row(const std::vector<double>& c);

}  // namespace marvex_runtime::testing

namespace marvex_runtime::testing {
Value ok_value(const BuiltinResult& r);
}
