// Switch texts of name-value options ("on", "off", "true", "false").
#pragma once

#include <optional>
#include <string_view>

namespace marvex_runtime::builtins::common {

// Trimmed of white space and ASCII-lowered: "on" and "true" give true, "off" and "false" false;
// anything else, the empty text included, gives nothing.
std::optional<bool> parse_on_off_text(std::string_view text);

}  // namespace marvex_runtime::builtins::common
