// Value shorthands of the plotting core tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::plotting::testing {

using marvex_builtins::Value;

// Gives a char row where str below gives a string value, so tests can cover both text forms.
inline Value chars(std::string_view s) { return Value(marvex_builtins::make_char_row(s)); }
inline Value str(std::string_view s) { return Value::from_str(s); }
// Data runs down the columns: {1, 2, 3, 4} as 2 by 2 has the rows 1 3 and 2 4. The result is
// unwrapped unchecked, so the entries must fit rows times cols.
inline marvex_builtins::Tensor tensor(std::vector<double> col_major, std::uint64_t rows, std::uint64_t cols) {
    return marvex_builtins::make_tensor_2d(std::move(col_major), rows, cols).value();
}
inline Value matrix(std::vector<double> col_major, std::uint64_t rows, std::uint64_t cols) {
    return Value(tensor(std::move(col_major), rows, cols));
}
// Unlike the numeric helpers, this takes its values row by row: {a, b, c, d} as 2 by 2 has a b on
// top.
inline Value cell(std::vector<Value> row_major, std::uint64_t rows, std::uint64_t cols) {
    return Value(marvex_builtins::make_cell_array_handles_2d(std::move(row_major), rows, cols).value());
}

// The error text of a failed result, "<ok>" for a success.
template <class T>
std::string error_of(const qv::Result<T, marvex_builtins::RuntimeError>& r) {
    return r ? "<ok>" : r.error().message;
}

}  // namespace marvex_runtime::builtins::plotting::testing
