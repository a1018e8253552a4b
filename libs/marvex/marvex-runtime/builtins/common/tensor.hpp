// Numeric and logical values into real arrays, and array results back into values.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "marvex/marvex-builtins/registry.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::common::tensor {

using marvex_builtins::Built;
using marvex_builtins::BuiltinArgs;
using marvex_builtins::BuiltinResult;
using marvex_builtins::ComplexTensor;
using marvex_builtins::RuntimeError;
using marvex_builtins::Tensor;
using marvex_builtins::Value;

// Int, Num and Bool as 1-by-1 tensors, LogicalArray as 1.0/0.0, Tensor unchanged; otherwise
// "{builtin}: unsupported input type {:?}; expected numeric or logical values".
Built<Tensor> value_into_tensor(std::string_view builtin, Value v);
// A one-element tensor becomes Num, any other a Tensor value; an error passes through.
BuiltinResult tensor_result_into_value(qv::Result<Tensor, RuntimeError> t);
BuiltinResult complex_tensor_into_value(qv::Result<ComplexTensor, RuntimeError> t);
// A real scalar from Int, Num, Bool and one-element LogicalArray or Tensor; absent for other
// kinds; a message for arrays of another size.
Built<std::optional<double>> scalar_f64_from_value(const Value& v);

}  // namespace marvex_runtime::builtins::common::tensor
