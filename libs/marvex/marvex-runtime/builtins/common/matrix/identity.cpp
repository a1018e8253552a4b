/*
 * Builds n x n identity arrays by filling a flat buffer with zeros and setting its diagonal.
 */
#include "marvex/marvex-runtime/builtins/common/matrix/identity.hpp"

#include <complex>
#include <vector>

namespace marvex_runtime::builtins::common::matrix {

using namespace marvex_builtins;

Tensor identity_real(uint64_t n) {
    std::vector<double> data(n * n, 0.0);
    // Diagonal elements lie n + 1 apart: for n = 3 they are 0, 4 and 8.
    for (uint64_t i = 0; i < n; ++i) data[i * (n + 1)] = 1.0;
    return make_tensor_2d(std::move(data), n, n).value();
}

ComplexTensor identity_complex(uint64_t n) {
    std::vector<std::complex<double>> data(n * n);
    for (uint64_t i = 0; i < n; ++i) data[i * (n + 1)] = {1.0, 0.0};
    return make_complex_tensor_2d(std::move(data), n, n).value();
}

}  // namespace marvex_runtime::builtins::common::matrix
