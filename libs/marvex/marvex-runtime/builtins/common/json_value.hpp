// JSON text to runtime values by jsondecode's rules, shared with the builtins that read JSON replies.
#pragma once

#include <string>
#include <string_view>

#include "common/json/tree.hpp"
#include "marvex/marvex-builtins/registry.hpp"

namespace marvex_runtime::builtins::common {

// One parsed node to a value: null and [] the 0-by-0 double, booleans logical scalars, numbers
// doubles, strings char rows, objects structs (fields in key order), uniform arrays stacked into
// N-D double, logical or string arrays, arrays of equally long arrays n-by-c cells, other arrays
// 1-by-n cells. Its errors name jsondecode.
marvex_builtins::BuiltinResult json_to_value(const qv::json::Tree& tree, const qv::json::Tree::Node& node);

// An error of jsondecode (no identifier) with the reader's error as its source.
marvex_builtins::RuntimeError jsondecode_error(std::string message, const qv::json::JsonError& reader_error);

// Parses the whole text and converts it: "jsondecode: invalid JSON text (<description> at line L
// column C)" when it is not JSON.
marvex_builtins::BuiltinResult decode_json_text(std::string_view text);

}  // namespace marvex_runtime::builtins::common
