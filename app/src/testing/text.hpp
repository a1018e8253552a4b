// Text checks for tests, compiled once in the test support library.
#pragma once

#include <string>

namespace calivorn_self_teaching_lib::testing {

// Whether the whole of `text` matches the regular expression `pattern` (Perl syntax, as PCRE2 reads it).
bool matches_regex(const std::string& text, const std::string& pattern);

}  // namespace calivorn_self_teaching_lib::testing
