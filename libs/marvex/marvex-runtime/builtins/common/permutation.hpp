// Dimension permutation of the column-major arrays (permute, ipermute, and transpose), and the
// column-major strides of a shape.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::common {

// 1, e0, e0*e1, ...: one stride per extent (the last extent is not used). A product that passes
// 64 bits gives the largest count for that stride alone; later strides go on from it.
std::vector<uint64_t> column_major_strides(std::span<const uint64_t> extents);

// The array whose dimension k is dimension order[k] of the input; `order` is a permutation of
// 1..n (not checked again), n at least the array's rank, the missing extents 1. Errors carry the
// builtin name: an order shorter than the rank, a shape that disagrees with the data, a builder's
// refusal.
using Order = std::span<const uint64_t>;
qv::Result<marvex_builtins::Tensor, marvex_builtins::RuntimeError> permute_tensor(std::string_view builtin,
                                                                                  marvex_builtins::Tensor t,
                                                                                  Order order);
qv::Result<marvex_builtins::LogicalArray, marvex_builtins::RuntimeError> permute_logical_array(
    std::string_view builtin, marvex_builtins::LogicalArray a, Order order);
qv::Result<marvex_builtins::StringArray, marvex_builtins::RuntimeError> permute_string_array(
    std::string_view builtin, marvex_builtins::StringArray a, Order order);
qv::Result<marvex_builtins::ComplexTensor, marvex_builtins::RuntimeError> permute_complex_tensor(
    std::string_view builtin, marvex_builtins::ComplexTensor t, Order order);

// "{builtin}: order length ({n}) must be at least ndims(A) ({d})" when n < d.
qv::Status<marvex_builtins::RuntimeError> check_order_length(std::string_view builtin, uint64_t n, uint64_t d);

}  // namespace marvex_runtime::builtins::common
