// Option tokens and text from argument values, read the same way by every builtin.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "marvex/marvex-builtins/types.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::common {

using marvex_builtins::ArgToken;
using marvex_builtins::Value;

// One token per value: Number, Bool, Text (ASCII lowered), List for real and logical vectors,
// Other for everything else.
std::vector<ArgToken> args_to_option_tokens(std::span<const Value> values);
// The text of a String, a one-element StringArray or a one-row CharArray, ASCII letters lowered.
std::optional<std::string> keyword_from_value(const Value& v);
// The same three cases, unchanged.
std::optional<std::string> value_as_text(const Value& v);
// value_to_scalar_string, absent when it fails.
std::optional<std::string> value_to_string(const Value& v);

}  // namespace marvex_runtime::builtins::common
