// Value shorthands for the cell builtins' tests. The initializer-list forms take elements written in
// place without building vectors at the call site.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing::cells {

inline Value num(double x) { return Value(x); }
inline Value tensor(std::vector<double> data, Shape shape) { return Value(*make_tensor(std::move(data), std::move(shape))); }
inline Value tensor(std::initializer_list<double> data, std::initializer_list<uint64_t> shape) {
    return tensor(std::vector<double>(data), Shape(shape));
}
inline Value logical(std::vector<uint8_t> data, Shape shape) {
    return Value(*marvex_builtins::make_logical_array(std::move(data), std::move(shape)));
}
inline Value char_matrix(std::u32string text, uint64_t rows, uint64_t cols) {
    return Value(*marvex_builtins::make_char_array({text.begin(), text.end()}, rows, cols));
}
inline Value strings(std::vector<std::string> data, Shape shape) {
    return Value(*marvex_builtins::make_string_array(std::move(data), std::move(shape)));
}
inline Value strings(std::initializer_list<std::string_view> data, std::initializer_list<uint64_t> shape) {
    return strings(std::vector<std::string>(data.begin(), data.end()), Shape(shape));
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
// A null element reads as the empty matrix. A reference into the cell, so a temporary cell is refused.
inline const Value& element(const Value& c, size_t k) {
    static const Value kEmpty = empty_matrix_value();
    const GcPtr& p = c.as<CellArray>().data[k];
    return p ? *p : kEmpty;
}
const Value& element(const Value&& c, size_t k) = delete;

}  // namespace marvex_runtime::testing::cells
