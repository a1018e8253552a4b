// The lines disp writes: arrays as aligned grids and pages at top level, one-line summaries inside
// struct fields and cells. Numbers follow the calling thread's display format; every kind without
// a layout of its own is written as its display text (display.hpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-builtins/value.hpp"

namespace marvex_builtins {

// Where an object is shown: the value disp was given, or the value of a struct field.
enum class ObjectPlace : uint8_t { TopLevel, Field };

// Text of an object of a class shown by its own rules (datetime, duration); nothing falls back to
// the object's display text.
using ObjectDisplayText = std::optional<std::string> (*)(const Value& object, ObjectPlace place);

// The lines of a value: nested false lays arrays out as grids, nested true summarises them.
std::vector<std::string> format_value_lines(const Value& v, bool nested, ObjectDisplayText object_text = nullptr);
// The top-level lines joined by "\n", built in one buffer (what disp writes).
std::string format_value_text(const Value& v, ObjectDisplayText object_text = nullptr);

// The bracketed one-line summary of a cell element ([1x3 double], 'abc', [7]).
std::string cell_element_summary(const Value& v);

// Double quotes around the text, inner double quotes doubled.
std::string quote_string(std::string_view text);
// The text cut after every line feed (a carriage return before it dropped); an empty text is one
// empty line and a final line feed starts no further line.
std::vector<std::string> text_lines(std::string_view text);

// [] -> [1, 1], [n] -> [1, n], longer shapes unchanged.
Shape normalize_shape_2d(std::span<const uint64_t> shape);
std::string shape_text(std::span<const uint64_t> shape);     // 2x3x4; "0x0" for no extents
std::string shape_text_by(std::span<const uint64_t> shape);  // 0-by-3; "0-by-0" for no extents
// "(:,:,2) =" for one extent past the second, "(:,:,[1,2]) =" for more; the index is 0-based.
std::string page_header(std::span<const uint64_t> page_index);

}  // namespace marvex_builtins
