// What dot and cross share: the dimension argument, the operand conversions and the size check,
// with each builtin's name and error table (rows in the order below).
#pragma once

#include <cstdint>
#include <optional>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::math::linalg::ops {

enum VectorProductRow : size_t { kVectorInvalidArgument = 0, kVectorInvalidInput = 1, kVectorInternal = 2 };

// "<name>: too many input arguments" beyond three arguments.
RuntimeError too_many_arguments(const BuiltinErrors& e);
// The dimension argument: an integer or number, finite, within 1e-6 of a whole number, at least 1.
qv::Result<uint64_t, RuntimeError> vector_dimension(const BuiltinErrors& e, const Value& v);
// Either operand complex (a complex number or a complex array).
bool either_complex(const Value& a, const Value& b);
// A numeric or logical operand as a real tensor, or as a complex one (real data with zero
// imaginary parts); "<name>: unsupported input type <debug>; expected numeric or logical values".
qv::Result<Tensor, RuntimeError> real_operand(const BuiltinErrors& e, Value v);
qv::Result<ComplexTensor, RuntimeError> complex_operand(const BuiltinErrors& e, Value v);
// Equal element counts and equal working shapes; "<name>: A and B must be the same size." otherwise.
qv::Status<RuntimeError> same_size(const BuiltinErrors& e, const Shape& a, uint64_t count_a, const Shape& b,
                                   uint64_t count_b);
// An array error of the Internal row: "<name>: <message>".
RuntimeError internal_error(const BuiltinErrors& e, const std::string& message);

}  // namespace marvex_runtime::builtins::math::linalg::ops
