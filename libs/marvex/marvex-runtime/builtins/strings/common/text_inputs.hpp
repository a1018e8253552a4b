// The text arguments of the elementwise text builtins and their logical results.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-builtins/registry.hpp"

namespace marvex_runtime::builtins::strings::common {

using marvex_builtins::BuiltinArgs;
using marvex_builtins::BuiltinResult;
using marvex_builtins::RuntimeError;
using marvex_builtins::Shape;
using marvex_builtins::Type;
using marvex_builtins::Value;

// The texts of one argument in column-major order (absent: the missing string) and the shape of
// an elementwise result over it.
struct TextElements {
    std::vector<std::optional<std::string>> texts;
    Shape shape;
    bool from_cell = false;
};

// The argument with its device arrays gathered; a failure gets the builtin's name and default
// identifier.
BuiltinResult host_argument(std::string_view builtin, Value v);

// "<missing>" in any ASCII letter case.
bool is_missing_text(std::string_view text);
// The text, or nothing when it is the missing string.
std::optional<std::string> string_or_missing(std::string text);

// A String, StringArray, CharArray (one text per row) or Cell of text scalars; errors name the
// builtin and the argument label, and carry no identifier.
qv::Result<TextElements, RuntimeError> collect_text_elements(std::string_view builtin, Value value,
                                                             std::string_view label);

// The size guard of a text result of `bytes` UTF-8 bytes, counted before it is built: kept as
// characters (a char array, four bytes each) or as a string, it must fit in memory, else
// "<builtin>: array of size [1, <bytes>] is too large for memory" with `identifier`.
qv::Status<RuntimeError> check_text_size(std::string_view builtin, uint64_t bytes, bool as_chars,
                                         std::string_view identifier);

// The byte offset of the first occurrence of a non-empty needle at or after `from`, or npos: the
// engine's two-way search on long texts, a first-byte scan on short ones.
size_t find_bytes(std::string_view haystack, std::string_view needle, size_t from = 0);

// Every character a Unicode scalar value (no surrogate, none above U+10FFFF).
bool all_scalar_values(std::span<const char32_t> chars);
// The characters of a valid UTF-8 text; false (out unspecified) for any other text.
bool decode_valid_utf8(std::string_view text, std::vector<char32_t>& out);

// The full Unicode default lowercase of a text (final sigma included); ASCII texts take a fast path.
std::string lowercase_text(std::string_view text);
// Every present entry lowered by lowercase_text; missing entries stay missing.
std::vector<std::optional<std::string>> lowercase_text_list(std::vector<std::optional<std::string>> entries);

// One flag gives a Bool; any other count a LogicalArray of the shape.
BuiltinResult logical_output_value(std::string_view builtin, std::vector<uint8_t> flags, Shape shape);

// strcmp, strcmpi, strncmp: Bool for two strings, Any when an argument is Any, else an open
// logical array.
Type text_compare_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx);
// The text transforms: String for a string, the same cell type for a cell of strings, else Any.
Type text_transform_type_resolver(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx);
// strlength, str2double: Num for a string, Any for Any or no argument, else an open tensor.
Type text_count_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx);

}  // namespace marvex_runtime::builtins::strings::common
