// JSON text to runtime values by jsondecode's rules, shared with the builtins that read JSON replies.
#pragma once

#include <string>
#include <string_view>

#include "common/json/source.hpp"
#include "marvex/marvex-builtins/registry.hpp"

namespace marvex_runtime::builtins::common {

// An error of jsondecode (no identifier) with the reader's error as its source.
marvex_builtins::RuntimeError jsondecode_error(std::string message, const qv::json::JsonError& reader_error);

// Parses the whole text and converts it: null and [] the 0-by-0 double, booleans logical scalars,
// numbers doubles, strings char rows, objects structs (fields in key order, the last of a repeated
// key kept), uniform arrays stacked into N-D double, logical or string arrays, arrays of equally
// long arrays n-by-c cells, other arrays 1-by-n cells. "jsondecode: invalid JSON text
// (<description> at line L column C)" when it is not JSON (at most 127 nested arrays and objects).
marvex_builtins::BuiltinResult decode_json_text(std::string_view text);

}  // namespace marvex_runtime::builtins::common
