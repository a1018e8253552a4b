// What transpose and ctranspose share: the host transposition of every array kind (2-D by index
// arithmetic, more dimensions through the permutation services) and the dimension orders.
#pragma once

#include <cstdint>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::math::linalg::ops {

// The rows of both builtins' error tables, in this order.
enum TransposeRow : size_t { kTransposeInvalidArgument = 0, kTransposeInvalidInput = 1, kTransposeInternal = 2 };

// [2, 1, 3, ..., n] (1-based) for a rank n of at least 3.
std::vector<uint64_t> transpose_dim_order(size_t rank);
// The same order 0-based.
std::vector<size_t> to_zero_based_order(const std::vector<uint64_t>& order);

// "<name>: invalid argument" without arguments, "<name>: too many input arguments" with two or
// more; none for exactly one.
std::optional<RuntimeError> transpose_argument_error(const BuiltinErrors& e, size_t count);

// The first two dimensions of a host value exchanged, elements unchanged (complex ones not
// conjugated): scalars and strings come back as they are, a real result of one element as a
// number; unsupported kinds give "<name>: unsupported input type <debug>".
BuiltinResult transpose_value(const BuiltinErrors& e, Value v);
// The real tensor rules alone (a device array's host fallback).
qv::Result<Tensor, RuntimeError> transpose_tensor(const BuiltinErrors& e, Tensor t);
qv::Result<ComplexTensor, RuntimeError> transpose_complex_tensor(const BuiltinErrors& e, ComplexTensor t);

}  // namespace marvex_runtime::builtins::math::linalg::ops
