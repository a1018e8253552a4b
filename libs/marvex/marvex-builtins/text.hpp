// UTF-8 and letter-case helpers shared by the value model and the builtins.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace marvex_builtins {

// Decodes the scalar value starting at byte i and sets len to its byte length; an invalid
// sequence decodes as U+FFFD of length 1.
char32_t decode_utf8_at(std::string_view s, size_t i, size_t& len);
std::vector<char32_t> decode_utf8(std::string_view text);
void append_utf8(std::string& out, char32_t c);  // non-scalar values append U+FFFD
std::string encode_utf8(std::span<const char32_t> chars);
size_t utf8_char_count(std::string_view text);

bool is_unicode_space(char32_t c);
std::string_view trim_unicode_space(std::string_view text);

// Lowers ASCII A-Z only; every other character is kept.
std::string ascii_lower(std::string_view text);
// Lowers every letter that has a simple Unicode lower-case mapping.
std::string unicode_lower(std::string_view text);

}  // namespace marvex_builtins
