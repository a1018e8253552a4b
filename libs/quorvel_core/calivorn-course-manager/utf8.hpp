#pragma once

#include <string_view>

namespace calivorn_course_manager {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool is_valid_utf8(std::string_view text);

}  // namespace calivorn_course_manager
