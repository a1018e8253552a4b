// cat's numeric and logical kinds, joined by concat_nd.
#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/concat.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/concat_internal.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::array::shape {

using marvex_builtins::CellArray;
using marvex_builtins::CharArray;
using marvex_builtins::ComplexTensor;
using marvex_builtins::GpuTensorHandle;
using marvex_builtins::IntValue;
using marvex_builtins::LogicalArray;
using marvex_builtins::StringArray;
using marvex_builtins::Tensor;

namespace {

// Turns the inputs into records of one class, has join_records lay them together through
// concat_nd, and builds a value from the joined data and shape. The dimension counts from zero, so
// 0 joins along dimension 1. cat_numeric takes whatever numeric_record can make a double Tensor;
// cat_logical must be given bools and LogicalArrays only, since logical_record reads whatever is
// not a bool as a LogicalArray. The first failing step ends the call with its error.
qv::Result<LogicalArray, RuntimeError> logical_record(Value v) {
    if (const bool* b = v.get_if<bool>()) {
        return built(marvex_builtins::make_logical_array({static_cast<uint8_t>(*b)}, {1, 1}));
    }
    return std::move(v.as<LogicalArray>());
}

}  // namespace

qv::Result<Tensor, RuntimeError> numeric_record(Value v) {
    auto t = common::tensor::value_into_tensor("cat", std::move(v));
    // The message goes through as it is, without the "cat: " that built() puts in front:
    // value_into_tensor was already given the name.
    if (!t) return qv::fail(cat_error(t.error()));
    return std::move(t).value();
}

BuiltinResult cat_numeric(uint64_t dim, std::vector<Value> inputs, bool device) {
    Concatenated<double> joined = QV_TRY((join_records<Tensor, double>(dim, inputs, numeric_record)));
    Tensor t = QV_TRY(built(marvex_builtins::make_tensor(std::move(joined.data), std::move(joined.shape))));
    // An upload keeps the array form even for one element; only the host path below unwraps a
    // 1-by-1 result.
    if (device) {
        marvex_builtins::AccelProvider* provider = marvex_builtins::current_accel_provider();
        if (!provider)
            return qv::fail(cat_error("cat: GPU output requested via 'like' but no acceleration provider is active"));
        auto handle = provider->upload({{t.data.data(), t.data.size()}, t.shape});
        if (!handle) return qv::fail(cat_error("cat: failed to upload concatenated tensor: " + handle.error().message));
        return Value(std::move(handle).value());
    }
    if (t.data.size() == 1) return Value(t.data[0]);
    return Value(std::move(t));
}

BuiltinResult cat_logical(uint64_t dim, std::vector<Value> inputs) {
    Concatenated<uint8_t> joined = QV_TRY((join_records<LogicalArray, uint8_t>(dim, inputs, logical_record)));
    // One element stays a 1-by-1 LogicalArray here, unlike the scalar that cat_numeric returns.
    return Value(QV_TRY(built(marvex_builtins::make_logical_array(std::move(joined.data), std::move(joined.shape)))));
}

}  // namespace marvex_runtime::builtins::array::shape
