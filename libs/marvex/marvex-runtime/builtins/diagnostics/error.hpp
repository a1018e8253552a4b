// Shared by the diagnostics builtins error, assert and warning.
#pragma once

#include <string>
#include <string_view>

namespace marvex_runtime::builtins::diagnostics {

// Trimmed text; empty gives "Marvex:error"; text with a ':' stays; otherwise "Marvex:" + text.
std::string normalize_error_identifier(std::string_view text);

// After trimming, non-empty and only ASCII letters, digits, '_', '.' and ':' (no ':' required).
bool looks_like_identifier(std::string_view text);

}  // namespace marvex_runtime::builtins::diagnostics
