// What split and strsplit share: the reading of option words, delimiter lists and logical option
// values, and split's own piece rule.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::strings::transform::split_rules {

// The text of a string, a one-element string array, a char array of at most one row, or a
// one-element cell holding one of those.
std::optional<std::string> split_option_text(const Value& v);

// A string, a one-element string array or a char array of at most one row.
std::optional<std::string> text_element(const Value& v);

enum class DelimiterFailure : uint8_t { DelimiterType, CellElement };
// Every delimiter text of a string, string array, char array (one per row) or cell of text elements.
qv::Result<std::vector<std::string>, DelimiterFailure> parse_split_delimiters(const Value& v);

// Numbers, logicals and the words true/on/yes and false/off/no; any other value fails with
// "{builtin}: value for '{option}' must be logical true or false" and the identifier.
qv::Result<bool, RuntimeError> parse_logical_option(const Value& v, std::string_view option, std::string_view builtin,
                                                    std::string_view identifier);

// The option name a value spells (trimmed, ASCII letters folded) among `names`.
std::optional<size_t> option_name_index(const Value& v, std::initializer_list<std::string_view> lower_names);

struct SplitOptions {
    std::optional<std::vector<std::string>> delimiters;  // longest first; absent: White_Space
    bool collapse = true;
    bool include = false;
};

// How many pieces split_text gives the text: at least one.
size_t count_pieces(std::string_view text, const SplitOptions& options);
// The pieces of one text appended to out.
void split_text(std::string_view text, const SplitOptions& options, std::vector<std::string>& out);
// The pieces of one text assigned in order to out[0], out[stride], out[2 * stride], ...
void split_text(std::string_view text, const SplitOptions& options, std::string* out, size_t stride);

}  // namespace marvex_runtime::builtins::strings::transform::split_rules
