// What the concatenation engines share: their errors and result checks.
#pragma once

#include <cstdint>
#include <string>

#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/concat.hpp"

namespace marvex_runtime::builtins::array::shape {

using marvex_builtins::RuntimeError;

// "cat: dimension {j} mismatch between input 1 (size {a}) and input {k} (size {b})".
std::string mismatch(uint64_t j, uint64_t a, uint64_t k, uint64_t b);
RuntimeError cat_error(std::string message);

// A builder's result, its refusal as cat's error.
template <class T>
inline qv::Result<T, RuntimeError> built(marvex_builtins::Built<T> b) {
    if (!b) return qv::fail(cat_error("cat: " + b.error()));
    return std::move(b).value();
}

// Column-major records joined by concat_nd: each input converted to the record by `to_record`.
template <class Record, class T, class Convert>
inline qv::Result<Concatenated<T>, RuntimeError> join_records(uint64_t dim, std::vector<Value>& inputs,
                                                              Convert to_record) {
    std::vector<Record> records;
    records.reserve(inputs.size());
    for (Value& v : inputs) records.push_back(QV_TRY(to_record(std::move(v))));
    std::vector<ConcatPart<T>> parts;
    parts.reserve(records.size());
    for (const Record& r : records) parts.push_back({r.shape, {r.data.data(), r.data.size()}});
    return concat_nd<T>(dim, parts);
}

// An input as a double Tensor, through value_into_tensor (concat_records.cpp).
qv::Result<marvex_builtins::Tensor, RuntimeError> numeric_record(Value v);

}  // namespace marvex_runtime::builtins::array::shape
