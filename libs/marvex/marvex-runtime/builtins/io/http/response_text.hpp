// The text of an HTTP reply: which replies are text, JSON or bytes by their content type, and the
// decoding of a body by its charset and byte-order mark, malformed input becoming U+FFFD.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marvex_runtime::builtins::io::http {

enum class BodyClass : uint8_t { Text, Json, Binary };

// No content type: text; an empty essence: bytes; JSON and text media types by their essence.
BodyClass classify_content_type(std::optional<std::string_view> content_type);
// UTF-8 text of the body by the charset and byte-order mark; malformed input becomes U+FFFD.
std::string decode_response_text(std::string_view body, std::optional<std::string_view> content_type);

}  // namespace marvex_runtime::builtins::io::http
