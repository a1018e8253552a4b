// Strict pull reader over JSON text: one token at a time, with the line and column of every error.
#pragma once

#include "common/result/result.hpp"

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::json {

// A reading error. `line` 0 means the error has no position (a reader fed a parsed value).
struct JsonError {
    std::string message;
    std::size_t line = 0;
    std::size_t column = 0;

    // "message at line L column C", or the bare message without a position.
    std::string to_string() const;
    bool operator==(const JsonError&) const = default;
};

template <class T>
using JResult = Result<T, JsonError>;
using JStatus = Result<void, JsonError>;

// Arrays and objects that a reader of JSON text builds nest at most this many levels, the root being
// level 1; a deeper one fails with "recursion limit exceeded".
inline constexpr std::size_t max_depth = 127;

// Where `text` first opens an array or object past `limit` levels: the offset of that '[' or '{', or
// npos. Only strings and brackets are followed, so for any text that is JSON this is its nesting: a
// text that passes builds no value deeper than `limit`, whatever parser then reads it.
std::size_t too_deep_at(std::string_view text, std::size_t limit = max_depth);

// Fails when `text` nests past `max_depth`, with the reader's error: "recursion limit exceeded" at the
// line and column of the bracket that opens the first level past it.
JStatus check_depth(std::string_view text);

// A JSON number as written: an integer that fits 64 bits keeps its integer form.
struct Number {
    enum class Type : std::uint8_t { U64, I64, F64 } type = Type::U64;
    std::uint64_t u = 0;  // U64
    std::int64_t i = 0;   // I64 (always negative)
    double f = 0;         // F64
    double as_double() const;
};

// What stands at the reader's position.
enum class Token : std::uint8_t { Null, True, False, Number, String, Array, Object };

class TextSource {
public:
    // `positions`: whether errors carry a line and column (false for readers fed a parsed value).
    explicit TextSource(std::string_view text, bool positions = true);

    // The next token after whitespace; fails at the end of input or on a byte that starts no value.
    JResult<Token> peek();

    // Scalars; each expects the token that peek() reported.
    JStatus read_null();
    JResult<bool> read_bool();
    JResult<Number> read_number();
    // Reads a string into `out` (replacing its content).
    JStatus read_string(std::string& out);

    // Objects: begin_object() consumes '{'; next_key() yields each key (and consumes its colon) and
    // returns false after the closing '}'.
    JStatus begin_object();
    JResult<bool> next_key(std::string_view& key);

    // Arrays: begin_array() consumes '['; next_element() returns false after the closing ']'.
    JStatus begin_array();
    JResult<bool> next_element();
    // After the last wanted element of a fixed-length array form: the array must close here.
    JStatus end_array_exactly();

    // Whether the object or array at the reader's position closes right away (nothing is consumed).
    bool container_is_empty() const;

    // Skips one well-formed value of any depth without building it.
    JStatus skip_value();

    // After the top value: only whitespace may follow.
    JStatus finish();

    // An error at the current position ("... at line L column C").
    JsonError error(std::string message) const;
    // An error at the byte about to be read.
    JsonError peek_error(std::string message) const;

    // Describes the value at the reader's position for an invalid-type message ("integer `5`",
    // "string \"a\"", "sequence", "map"); scalars are consumed, arrays and objects are not.
    JResult<std::string> describe_unexpected();

    // Rewinding, for records whose tag may stand after their other keys.
    std::size_t mark() const { return pos_; }
    void rewind(std::size_t mark) { pos_ = mark; }

    // While greater than zero the reader behaves as on buffered content (tagged records, parsed values).
    int buffered = 0;
    // While greater than zero the reader is inside a tagged record's content, where an empty object
    // also stands for the unit value of a plain-name variant ({"name": {}}); a parsed value read
    // outside any tagged record takes only null there.
    int tagged = 0;

private:
    bool skip_ws();  // false at the end of input
    JStatus parse_string_into(std::string& out, bool keep);
    JResult<Number> parse_number();
    JStatus expect_literal(std::string_view rest);
    JStatus enter();
    void leave() { ++remaining_depth_; }

    std::string_view text_;
    std::size_t pos_ = 0;
    bool positions_;
    int remaining_depth_ = static_cast<int>(max_depth) + 1;
    std::string scratch_;
    // Per open object or array: whether its first member or element is still to come.
    std::bitset<max_depth + 3> first_;
    std::size_t depth() const { return max_depth + 1 - static_cast<std::size_t>(remaining_depth_); }
};

}  // namespace qv::json
