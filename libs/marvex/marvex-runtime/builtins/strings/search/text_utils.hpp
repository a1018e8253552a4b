// What the search builtins share: the option grammars, the argument prologue and the walks of the
// prefix, suffix and substring tests.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::strings::search::text_utils {

// The rows every search builtin registers, in this order.
enum SearchRow : size_t { kInvalidInput, kInvalidOption, kShapeMismatch, kInternal };

// The texts of a logical option value's failures; {name} is the builtin's name.
struct FlagMessages {
    std::string_view non_finite;    // infinite or NaN number
    std::string_view not_logical;   // no text conversion
    std::string_view option_label;  // in "invalid value '...' for '<label>'"
};

// A logical option value: numbers, logicals or the words true/false/on/off/1/0.
qv::Result<bool, std::string> parse_flag_value(std::string_view name, const Value& value, const FlagMessages& messages);
// The IgnoreCase arguments (a positional flag or name-value pairs).
qv::Result<bool, std::string> parse_ignore_case(std::string_view name, std::span<const Value> options);
qv::Result<bool, std::string> parse_ignore_case_value(std::string_view name, const Value& value);

enum class PatternTest : uint8_t { Prefix, Suffix, Substring };

struct PatternSearch {
    const BuiltinErrors& errors;
    PatternTest test;
    bool gather_options;  // options brought to the host before they are read
};

// startsWith, endsWith and contains: for every text element, whether any of the patterns passes
// the test; the result has the text's shape.
BuiltinResult run_pattern_search(const PatternSearch& search, BuiltinArgs args);

// strfind: the 1-based character positions of every (overlapping) occurrence for each pair of a
// text and a pattern under implicit expansion.
BuiltinResult run_strfind(const BuiltinErrors& errors, BuiltinArgs args);

}  // namespace marvex_runtime::builtins::strings::search::text_utils
