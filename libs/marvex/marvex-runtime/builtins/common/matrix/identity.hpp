// Square identity matrices, real and complex.
#pragma once

#include <cstdint>

#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::common::matrix {

// n x n with 1 (or 1+0i) on the diagonal and zeros elsewhere; n = 0 gives a 0 x 0 array.
marvex_builtins::Tensor identity_real(uint64_t n);
marvex_builtins::ComplexTensor identity_complex(uint64_t n);

}  // namespace marvex_runtime::builtins::common::matrix
