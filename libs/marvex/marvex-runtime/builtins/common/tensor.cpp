/*
 * Turns runtime values into real tensors or optional scalars, and turns array results back into
 * values. The input side switches on the value's kind and widens integers, booleans and logicals
 * to double. The output side collapses a one-element array to a scalar value, so its shape does
 * not survive the trip. The functions share no state, and errors travel in the returned result.
 */
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

#include <fmt/format.h>

namespace marvex_runtime::builtins::common::tensor {

using namespace marvex_builtins;

namespace {
Tensor scalar_tensor(double x) {
    return std::move(make_tensor({x}, Shape{1, 1})).value();
}
}  // namespace

Built<Tensor> value_into_tensor(std::string_view builtin, Value v) {
    switch (v.kind()) {
        // Integers beyond 2^53 in magnitude round to a nearby double.
        case Value::Kind::Int: return scalar_tensor(static_cast<double>(v.as<IntValue>().to_i64()));
        case Value::Kind::Num: return scalar_tensor(v.as<double>());
        case Value::Kind::Bool: return scalar_tensor(v.as<bool>() ? 1.0 : 0.0);
        case Value::Kind::LogicalArray: return Tensor::from_logical(v.as<LogicalArray>());
        case Value::Kind::Tensor: return v.take<Tensor>();
        default:
            return qv::fail(fmt::format("{}: unsupported input type {}; expected numeric or logical values", builtin,
                                        v.fmt_debug()));
    }
}

BuiltinResult tensor_result_into_value(qv::Result<Tensor, RuntimeError> t) {
    if (!t) return qv::fail(std::move(t).error());
    // The test is on the element count, not the shape: a 1-by-1-by-1 tensor also becomes a scalar,
    // while an empty one stays a tensor.
    if (t->data.size() == 1) return Value(t->data[0]);
    return Value(std::move(t).value());
}

BuiltinResult complex_tensor_into_value(qv::Result<ComplexTensor, RuntimeError> t) {
    if (!t) return qv::fail(std::move(t).error());
    if (t->data.size() == 1) return Value(t->data[0]);
    return Value(std::move(t).value());
}

// The answer has two layers: a failure means an array of the wrong size, and a success may still
// hold an empty optional. Callers must test both before reading the number.
Built<std::optional<double>> scalar_f64_from_value(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Int: return std::optional<double>(static_cast<double>(v.as<IntValue>().to_i64()));
        case Value::Kind::Num: return std::optional<double>(v.as<double>());
        case Value::Kind::Bool: return std::optional<double>(v.as<bool>() ? 1.0 : 0.0);
        case Value::Kind::LogicalArray: {
            const auto& l = v.as<LogicalArray>();
            if (l.data.size() != 1) {
                return qv::fail(fmt::format("expected scalar logical array, got array of size {}", l.data.size()));
            }
            return std::optional<double>(l.data[0] ? 1.0 : 0.0);
        }
        case Value::Kind::Tensor: {
            const auto& t = v.as<Tensor>();
            // An empty tensor fails here as well, with size 0 in the message.
            if (t.data.size() != 1) {
                return qv::fail(fmt::format("expected scalar tensor, got tensor of size {}", t.data.size()));
            }
            return std::optional<double>(t.data[0]);
        }
        default: return std::optional<double>();
    }
}

}  // namespace marvex_runtime::builtins::common::tensor
