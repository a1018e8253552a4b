// Value shorthands of the introspection builtins' tests. The initializer-list forms take elements
// written in place without building vectors at the call site.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/builtins/introspection/objects_test_support.hpp"

namespace marvex_runtime::testing::introspection {

inline Value num(double x) { return Value(x); }

inline Value string_array(std::vector<std::string> texts, Shape shape) {
    return Value(*make_string_array(std::move(texts), std::move(shape)));
}
inline Value string_array(std::initializer_list<std::string_view> texts, std::initializer_list<uint64_t> shape) {
    return string_array(std::vector<std::string>(texts.begin(), texts.end()), Shape(shape));
}

// A char matrix of equally long ASCII rows.
inline Value char_matrix(const std::vector<std::string>& rows) {
    std::vector<char32_t> data;
    for (const std::string& r : rows) data.insert(data.end(), r.begin(), r.end());
    return Value(*make_char_array(std::move(data), rows.size(), rows.empty() ? 0 : rows[0].size()));
}
inline Value char_matrix(std::initializer_list<std::string_view> rows) {
    return char_matrix(std::vector<std::string>(rows.begin(), rows.end()));
}

// A 1-by-n cell.
inline Value cell_of(std::vector<Value> values) {
    const uint64_t n = values.size();
    return Value(*make_cell_array_handles(std::move(values), {1, n}));
}
inline Value cell_of(std::initializer_list<Value> values) { return cell_of(std::vector<Value>(values)); }

}  // namespace marvex_runtime::testing::introspection
