// cat's column-major kinds: numeric, logical, complex and string inputs joined by concat_nd.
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

// Column-major records joined by concat_nd: each input converted to the record by `to_record`.
template <class Record, class T, class Convert>
qv::Result<Concatenated<T>, RuntimeError> join_records(uint64_t dim, std::vector<Value>& inputs, Convert to_record) {
    std::vector<Record> records;
    records.reserve(inputs.size());
    for (Value& v : inputs) records.push_back(QV_TRY(to_record(std::move(v))));
    std::vector<ConcatPart<T>> parts;
    parts.reserve(records.size());
    for (const Record& r : records) parts.push_back({r.shape, {r.data.data(), r.data.size()}});
    return concat_nd<T>(dim, parts);
}

qv::Result<Tensor, RuntimeError> numeric_record(Value v) {
    auto t = common::tensor::value_into_tensor("cat", std::move(v));
    if (!t) return qv::fail(cat_error(t.error()));
    return std::move(t).value();
}

qv::Result<LogicalArray, RuntimeError> logical_record(Value v) {
    if (const bool* b = v.get_if<bool>()) {
        return built(marvex_builtins::make_logical_array({static_cast<uint8_t>(*b)}, {1, 1}));
    }
    return std::move(v.as<LogicalArray>());
}

qv::Result<ComplexTensor, RuntimeError> complex_record(Value v) {
    if (const auto* c = v.get_if<std::complex<double>>())
        return built(marvex_builtins::make_complex_tensor({*c}, {1, 1}));
    if (v.is<ComplexTensor>()) return std::move(v.as<ComplexTensor>());
    Tensor t = QV_TRY(numeric_record(std::move(v)));
    std::vector<std::complex<double>> data(t.data.begin(), t.data.end());
    return built(marvex_builtins::make_complex_tensor(std::move(data), t.shape));
}

qv::Result<StringArray, RuntimeError> string_record(Value v) {
    if (auto* s = v.get_if<std::string>()) return built(marvex_builtins::make_string_array({std::move(*s)}, {1, 1}));
    if (const auto* c = v.get_if<CharArray>()) {
        std::vector<std::string> rows;
        rows.reserve(c->rows);
        for (uint64_t r = 0; r < c->rows; ++r) rows.push_back(c->row_text(r));
        return built(marvex_builtins::make_string_array(std::move(rows), {c->rows, 1}));
    }
    return std::move(v.as<StringArray>());
}

}  // namespace

BuiltinResult cat_numeric(uint64_t dim, std::vector<Value> inputs, bool device) {
    Concatenated<double> joined = QV_TRY((join_records<Tensor, double>(dim, inputs, numeric_record)));
    Tensor t = QV_TRY(built(marvex_builtins::make_tensor(std::move(joined.data), std::move(joined.shape))));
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
    return Value(QV_TRY(built(marvex_builtins::make_logical_array(std::move(joined.data), std::move(joined.shape)))));
}

BuiltinResult cat_complex(uint64_t dim, std::vector<Value> inputs) {
    auto joined = QV_TRY((join_records<ComplexTensor, std::complex<double>>(dim, inputs, complex_record)));
    ComplexTensor t =
        QV_TRY(built(marvex_builtins::make_complex_tensor(std::move(joined.data), std::move(joined.shape))));
    if (t.data.size() == 1) return Value(t.data[0]);
    return Value(std::move(t));
}

BuiltinResult cat_string(uint64_t dim, std::vector<Value> inputs) {
    auto joined = QV_TRY((join_records<StringArray, std::string>(dim, inputs, string_record)));
    return Value(QV_TRY(built(marvex_builtins::make_string_array(std::move(joined.data), std::move(joined.shape)))));
}

}  // namespace marvex_runtime::builtins::array::shape
