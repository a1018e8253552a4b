// Argument readers shared by the plotting builtins: text and number arguments, text values of
// titles and labels, and the X check of area.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::plotting {

// A string's text, or a char array's characters in stored order as one line; nothing otherwise.
std::optional<std::string> char_or_string_to_string(const marvex_builtins::Value& value);
// One number from a number, logical, text or tensor argument; nothing otherwise.
std::optional<double> value_to_bin_spec(const marvex_builtins::Value& value);
// The elements of a vector X of area.
qv::Result<std::vector<double>, marvex_builtins::RuntimeError> validate_area_x(const marvex_builtins::Tensor& x);
// The texts of a cell, row by row; the (row, column) of the first element that is not text.
qv::Result<std::vector<std::string>, std::pair<std::uint64_t, std::uint64_t>> cell_texts(
    const marvex_builtins::CellArray& cell);
// One text, lines joined with "\n", from a string, string array, char array or cell of texts.
std::optional<std::string> text_from_value(const marvex_builtins::Value& value);
// Integer, double, logical scalar, real tensor or device array.
bool is_numeric_value(const marvex_builtins::Value& value);

}  // namespace marvex_runtime::builtins::plotting
