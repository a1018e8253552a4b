// The least-squares fit behind polyfit: centred and scaled abscissae, a Householder QR without
// pivoting, and the coefficients composed back into powers of x.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-runtime/builtins/math/poly/poly_kernels.hpp"

namespace marvex_runtime::builtins::math::poly {

struct PolyfitResult {
    std::vector<Complex> coefficients;  // of x, highest power first
    std::vector<double> r;              // k x k, column-major
    double mean = 0.0;
    double scale = 1.0;
    double normr = 0.0;
    double df = 0.0;
    uint64_t k = 0;
};

// Failures: the message and whether it is an argument (not an input) error.
struct PolyfitFailure {
    std::string message;
    bool argument = false;
};

std::optional<PolyfitFailure> validate_weights(std::span<const double> w);
qv::Result<PolyfitResult, PolyfitFailure> polyfit_host(std::span<const double> x, std::span<const Complex> y,
                                                       uint64_t n, std::optional<std::span<const double>> w);

}  // namespace marvex_runtime::builtins::math::poly
