// Shortening of console text and previews; lengths count Unicode scalar values.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace calivorn_course_judge::output {

inline constexpr std::size_t kConsoleTailChars = 8000;

// The text whole when it has at most 8000 characters, else a marker line and its last 8000 characters;
// the flag tells whether it was shortened.
std::pair<std::string, bool> keep_tail(std::string_view text);

// The first `max_chars` characters followed by "..." when the text is longer, else the text.
std::string truncate_chars(std::string_view text, std::size_t max_chars);
// Every occurrence of `from` replaced by `to`, left to right (prompt templates).
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// The first `max_chars` characters, nothing appended.
std::string first_chars(std::string_view text, std::size_t max_chars);

}  // namespace calivorn_course_judge::output
