// Value shorthands for the cell builtins' tests.
#pragma once

#include <string>
#include <vector>

#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing::cells {

inline Value num(double x) { return Value(x); }
inline Value tensor(std::vector<double> data, Shape shape) { return Value(*make_tensor(std::move(data), std::move(shape))); }
inline Value logical(std::vector<uint8_t> data, Shape shape) {
    return Value(*marvex_builtins::make_logical_array(std::move(data), std::move(shape)));
}
inline Value char_matrix(std::u32string text, uint64_t rows, uint64_t cols) {
    return Value(*marvex_builtins::make_char_array({text.begin(), text.end()}, rows, cols));
}
inline Value strings(std::vector<std::string> data, Shape shape) {
    return Value(*marvex_builtins::make_string_array(std::move(data), std::move(shape)));
}
// Elements in row-major (storage) order.
inline Value cell(std::vector<Value> values, Shape shape) {
    return Value(*make_cell_array_handles(std::move(values), std::move(shape)));
}
inline Value row(std::vector<Value> values) {
    const uint64_t n = values.size();
    return cell(std::move(values), {1, n});
}
inline const Value& element(const Value& c, size_t k) { return *c.as<CellArray>().data[k]; }

}  // namespace marvex_runtime::testing::cells
