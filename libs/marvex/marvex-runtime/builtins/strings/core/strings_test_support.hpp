// Value shorthands of the text builtin tests. The initializer-list forms take elements written in place
// without building vectors at the call site.
#pragma once

#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-runtime/builtins/array/creation/creation_test_support.hpp"

namespace marvex_runtime::testing {

inline const double kNaN = std::numeric_limits<double>::quiet_NaN();
inline const double kInf = std::numeric_limits<double>::infinity();

inline Value strs(Shape shape, std::vector<std::string> texts) {
    return Value(make_string_array(std::move(texts), std::move(shape)).value());
}
inline Value strs(std::initializer_list<uint64_t> shape, std::initializer_list<std::string_view> texts) {
    return strs(Shape(shape), std::vector<std::string>(texts.begin(), texts.end()));
}
inline Value flag(bool b) {
    return Value(b);
}
inline Value flags(Shape shape, std::vector<uint8_t> bits) {
    return logical(std::move(shape), std::move(bits));
}
inline Value flags(std::initializer_list<uint64_t> shape, std::initializer_list<uint8_t> bits) {
    return flags(Shape(shape), std::vector<uint8_t>(bits));
}
// A char matrix from rows of equal length.
inline Value char_rows(std::vector<std::u32string> rows) {
    std::u32string all;
    for (const auto& r : rows) all += r;
    return char_block(rows.size(), rows.empty() ? 0 : rows[0].size(), all);
}
inline Value char_rows(std::initializer_list<std::u32string_view> rows) {
    return char_rows(std::vector<std::u32string>(rows.begin(), rows.end()));
}
inline std::string u8(std::u32string_view s) {
    std::string out;
    for (char32_t c : s) append_utf8(out, c);
    return out;
}

}  // namespace marvex_runtime::testing
