// UTF-8 text helpers: validity, lossy conversion, Unicode white-space trimming, quoted forms.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::text {

// Length of the well-formed UTF-8 sequence starting at byte `i` of `s`, or 0 when it is ill-formed.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i);

// Whether `s` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view s);

// `s` with every ill-formed sequence replaced by U+FFFD (one per maximal ill-formed subpart).
std::string to_utf8_lossy(std::string_view s);

// Whether the code point has the Unicode White_Space property.
bool is_unicode_whitespace(char32_t c);

// `s` without leading and trailing Unicode white space. Ill-formed bytes count as non-space.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// `s` in double quotes as debug renderings and error messages show texts: quotes, backslashes and
// \n \r \t \0 escaped, other control characters as \u{x}.
std::string debug_quoted(std::string_view s);

// Double quotes around `s`, with backslashes and double quotes inside escaped by a backslash.
std::string quoted(std::string_view s);

}  // namespace qv::text
