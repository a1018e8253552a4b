/*
 * Turns one typed answer into a value, or returns nothing so that the caller can treat the text
 * another way. A matrix is split into rows and elements, and each element goes through the same
 * scalar parser that serves a bare answer, so both accept one grammar. The scalar parser tries the
 * special words first, then checks the shape of a number by hand, and converts only text that
 * passed. Nothing here keeps state between calls.
 */
#include "marvex/marvex-runtime/builtins/io/input_literals.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "marvex/marvex-builtins/text.hpp"

namespace marvex_runtime::builtins::io {

namespace {

using marvex_builtins::Value;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Optional sign, digits with an optional point (one digit at least), optional exponent.
bool is_decimal(std::string_view s) {
    // The index i only moves forward; for "-1.5E-3" it passes the sign, counts two digits around
    // the point, then one exponent digit, and ends at the size.
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    }
    // Refuses "", "+" and ".", which have no digit; "12." and ".5" have one and go on.
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t exponent = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exponent;
        if (exponent == 0) return false;
    }
    return i == s.size();
}

// Correctly rounded; beyond the double range infinity of the sign, below it zero or a subnormal.
double decimal_value(std::string_view s) {
    std::string_view digits = s;
    // std::from_chars takes a leading minus but no leading plus.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    double x = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), x);
    // from_chars leaves x unchanged when out of range, so strtod decides between infinity and a
    // tiny value. It needs the terminated copy because a string_view may not end in a null.
    if (r.ec == std::errc::result_out_of_range) return std::strtod(std::string(digits).c_str(), nullptr);
    return x;
}

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ','; }

}  // namespace

std::optional<Value> parse_scalar_answer(std::string_view s) {
    const std::string lower = marvex_builtins::ascii_lower(s);
    constexpr double kInf = std::numeric_limits<double>::infinity();
    if (lower == "pi") return Value(3.141592653589793);
    if (lower == "inf" || lower == "+inf" || lower == "infinity" || lower == "+infinity") return Value(kInf);
    if (lower == "-inf" || lower == "-infinity") return Value(-kInf);
    if (lower == "nan") return Value(std::numeric_limits<double>::quiet_NaN());
    if (lower == "true") return Value(true);
    if (lower == "false") return Value(false);
    for (char c : s) {
        // Lower-case i and j pass this screen, but is_decimal still refuses "2i".
        if (c == ' ' || c == '\t' || c == '(' || c == ')' || c == ',' || c == ';' || c == '[' || c == ']') return {};
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (letter && c != 'i' && c != 'j' && c != 'e' && c != 'E') return {};
    }
    if (!is_decimal(s)) return {};
    return Value(decimal_value(s));
}

std::optional<Value> parse_matrix_answer(std::string_view t) {
    // The size test keeps a lone "[" from counting as both brackets.
    if (t.size() < 2 || t.front() != '[' || t.back() != ']') return {};
    const std::string_view body = marvex_builtins::trim_unicode_space(t.substr(1, t.size() - 2));
    std::vector<Value> elements;  // row by row
    uint64_t rows = 0, cols = 0;
    bool all_bool = true;
    size_t row_start = 0;
    // With "1;2;" row_start runs 0, 2, 4, and at 4 the last row is empty; "<=" also lets an empty
    // body through once.
    while (row_start <= body.size()) {
        size_t row_end = body.find(';', row_start);
        if (row_end == std::string_view::npos) row_end = body.size();
        const std::string_view row = body.substr(row_start, row_end - row_start);
        uint64_t count = 0;
        for (size_t i = 0; i < row.size();) {
            if (is_separator(row[i])) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < row.size() && !is_separator(row[j])) ++j;
            auto v = parse_scalar_answer(row.substr(i, j - i));
            if (!v) return {};
            all_bool = all_bool && v->is<bool>();
            elements.push_back(std::move(*v));
            ++count;
            i = j;
        }
        // Blank rows are skipped, so "[1;2;]" has two rows.
        if (count > 0) {
            if (rows > 0 && count != cols) return {};
            cols = count;
            ++rows;
        }
        row_start = row_end + 1;
    }
    if (rows == 0) return marvex_builtins::empty_matrix_value();
    if (elements.size() == 1) return std::move(elements[0]);
    // Column-major storage from the row-by-row list.
    auto at = [&](uint64_t k) -> const Value& { return elements[(k % rows) * cols + k / rows]; };
    // For [1 2; 3 4], k = 0 to 3 picks list indexes 0, 2, 1, 3, storing 1, 3, 2, 4.
    if (all_bool) {
        std::vector<uint8_t> data(rows * cols);
        for (uint64_t k = 0; k < data.size(); ++k) data[k] = at(k).as<bool>() ? 1 : 0;
        return Value(*marvex_builtins::make_logical_array(std::move(data), {rows, cols}));
    }
    std::vector<double> data(rows * cols);
    for (uint64_t k = 0; k < data.size(); ++k) {
        const Value& v = at(k);
        // The scalar parser yields only Bool or double, so as<double>() is valid here; [1 true]
        // becomes [1 1].
        data[k] = v.is<bool>() ? (v.as<bool>() ? 1.0 : 0.0) : v.as<double>();
    }
    return Value(*marvex_builtins::make_tensor_2d(std::move(data), rows, cols));
}

}  // namespace marvex_runtime::builtins::io
