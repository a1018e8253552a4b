// Value shorthands for the struct builtins' tests. The initializer-list forms take elements written in
// place without building vectors at the call site.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing::structs {

inline Value num(double x) {
    return Value(x);
}

inline Value tensor(std::vector<double> data, Shape shape) {
    return Value(*make_tensor(std::move(data), std::move(shape)));
}
inline Value tensor(std::initializer_list<double> data, std::initializer_list<uint64_t> shape) {
    return tensor(std::vector<double>(data), Shape(shape));
}

// Elements in row-major (storage) order.
inline Value cell(std::vector<Value> values, Shape shape) {
    return Value(*make_cell_array_handles(std::move(values), std::move(shape)));
}
inline Value cell(std::initializer_list<Value> values, std::initializer_list<uint64_t> shape) {
    return cell(std::vector<Value>(values), Shape(shape));
}

inline Value row(std::vector<Value> values) {
    const uint64_t n = values.size();
    return cell(std::move(values), {1, n});
}
inline Value row(std::initializer_list<Value> values) {
    return row(std::vector<Value>(values));
}

inline Value make_struct(std::initializer_list<std::pair<const char*, Value>> fields) {
    StructValue s;
    for (const auto& [name, v] : fields) s.insert(name, v);
    return Value(std::move(s));
}

// The field names of a struct, in their order.
inline std::vector<std::string> field_order(const Value& s) {
    std::vector<std::string> out;
    for (const auto& [name, _] : s.as<StructValue>().fields) out.push_back(name);
    return out;
}

// The char rows of an N-by-1 cell, as texts.
inline std::vector<std::string> texts(const Value& c) {
    std::vector<std::string> out;
    for (const GcPtr& p : c.as<CellArray>().data) out.push_back(p->as<CharArray>().row_text(0));
    return out;
}

inline Value element(const Value& c, size_t k) {
    return *c.as<CellArray>().data[k];
}

}  // namespace marvex_runtime::testing::structs
