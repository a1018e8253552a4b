// Unicode character data for the text builtins: full case mappings and character properties.
// The tables come from ICU; this header keeps ICU out of every includer.
#pragma once

#include <string>
#include <string_view>

namespace marvex_builtins {

// Default full lower-case mapping of a UTF-8 text, with the final-sigma rule (a capital sigma at
// the end of a word becomes a final sigma). Invalid sequences read as U+FFFD.
std::string unicode_full_lower(std::string_view text);
// Default full upper-case mapping (ß becomes SS).
std::string unicode_full_upper(std::string_view text);

bool is_white_space(char32_t c);  // the White_Space property
bool is_alphabetic(char32_t c);   // the Alphabetic property
bool is_uppercase(char32_t c);    // the Uppercase property

// The text without White_Space characters at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace marvex_builtins
