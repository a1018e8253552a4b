// The frame of the text transforms: every text of a String, StringArray, CharArray (one text per
// row) or Cell mapped by a builtin's own rule, the result in the argument's container kind; and the
// case, trim and replacement kernels the transforms share.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::strings::transform::text_transform {

struct TransformRows {
    size_t invalid_input;
    size_t cell_element;
    size_t internal;
};

// Which cell elements a transform takes.
enum class CellElements : uint8_t {
    TextScalars,  // strings, one-element string arrays (they come back as strings), char arrays of 0 or 1 rows
    AnyText,      // strings, string arrays and char arrays of any size, each kept in its kind
};

// The width of a rebuilt char matrix: the widest new row, or never less than the input's width.
enum class CharWidth : uint8_t { Fitted, AtLeastInput };

class TextMapper {
public:
    // Writes the new text of `text` into `out` (cleared first); `from_string` tells that the text
    // came from a string value, where the missing string may be kept. A failure (a result refused
    // before it is built) ends the transform with it.
    virtual qv::Status<RuntimeError> map(std::string_view text, bool from_string, std::string& out) const = 0;
    // A cell element passed through unmapped (a char array without rows).
    virtual void skip() const {}
    // The mapping of a char row worked on its characters, for mappers that have such a path for
    // this row: Changed with exactly the characters in `out` that map() gives through UTF-8 (whose
    // encoding turns a character that is no Unicode scalar value into U+FFFD), or Unchanged when
    // map() would give the row's own text; Unhandled leaves the row to map().
    enum class Mapped : uint8_t { Unhandled, Unchanged, Changed };
    virtual Mapped map_chars(std::span<const char32_t> row, std::vector<char32_t>& out) const {
        return Mapped::Unhandled;
    }

protected:
    ~TextMapper() = default;
};

struct TransformFrame {
    const BuiltinErrors& errors;
    TransformRows rows;
    CellElements cells = CellElements::TextScalars;
    CharWidth width = CharWidth::Fitted;
    // Rows without columns are mapped too (each an empty text); otherwise kept as they are.
    bool map_empty_rows = false;
};

// The value (already on the host) with every text mapped.
BuiltinResult transform_texts(const TransformFrame& frame, Value value, const TextMapper& mapper);

// One argument, gathered, then transform_texts: the body of lower, upper and strtrim.
BuiltinResult transform_single_argument(const TransformFrame& frame, std::vector<Value> args,
                                        const TextMapper& mapper);

// join and strcat: Any when an argument is Any; else a cell of strings when an argument is one; else
// String when an argument is a string; else Any.
Type text_concat_type_resolver(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx);

// "<missing>" in any ASCII letter case.
bool is_missing(std::string_view text);

// Full Unicode default case mappings (final sigma; ß to SS), ASCII texts on a fast path.
void lower_text(std::string_view text, std::string& out);
void upper_text(std::string_view text, std::string& out);

// The text without White_Space code points at either end.
std::string_view trim_text(std::string_view text);
std::span<const char32_t> trim_chars(std::span<const char32_t> chars);

// ASCII letters in upper or lower case, for rows of ASCII characters; Unhandled for any other row.
TextMapper::Mapped ascii_upper_chars(std::span<const char32_t> chars, std::vector<char32_t>& out);
TextMapper::Mapped ascii_lower_chars(std::span<const char32_t> chars, std::vector<char32_t>& out);

// Leftmost non-overlapping occurrences of `old_text` replaced by `new_text`; an empty old text
// matches before every code point and at the end.
void replace_all(std::string_view text, std::string_view old_text, std::string_view new_text, std::string& out);
// The same on characters: what replace_all gives for the UTF-8 of scalar values.
void replace_all_chars(std::span<const char32_t> text, std::span<const char32_t> old_text,
                       std::span<const char32_t> new_text, std::vector<char32_t>& out);


// replace_all after the size guard: the result's length (the matches times the new text's length
// and what stays) is counted first, and a result that would not fit in memory is refused with the
// builtin's "array of size [1, n] is too large for memory" and `identifier` before anything is built.
qv::Status<RuntimeError> replace_all_checked(std::string_view text, std::string_view old_text,
                                             std::string_view new_text, std::string& out, bool from_string,
                                             std::string_view builtin, std::string_view identifier);

}  // namespace marvex_runtime::builtins::strings::transform::text_transform
