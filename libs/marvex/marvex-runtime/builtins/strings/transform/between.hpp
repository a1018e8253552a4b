// The pipeline of eraseBetween and extractBetween: a text input, start and end boundaries (text
// markers or character positions) and the Boundaries option, paired under implicit expansion, one
// per-element operation, and the result in the text input's form.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::strings::transform::between {

// The rows each builtin registers, in this order.
enum BetweenRow : size_t {
    kInvalidInput,
    kBoundaryType,
    kPositionType,
    kNameValuePair,
    kOptionName,
    kOptionValue,
    kCellElement,
    kSizeMismatch,
    kInternal
};

struct BetweenOps {
    // Missing texts and markers are handled before these are called.
    std::string (*text)(std::string_view text, std::string_view start, std::string_view end, bool inclusive);
    std::string (*positions)(std::string_view text, uint64_t start, uint64_t end, bool inclusive);
    // A string scalar whose output has no element gives an empty string array (else the empty string).
    bool empty_scalar_as_array;
};

BuiltinResult run_between(const BuiltinErrors& errors, const BetweenOps& ops, BuiltinArgs args);

// The first span of the text from the start marker to the end marker after it: the byte offsets of
// the start marker and of the end marker, or nothing.
struct MarkerSpan {
    size_t start;  // offset of the start marker
    size_t after_start;
    size_t end;  // offset of the end marker
    size_t after_end;
};
std::optional<MarkerSpan> find_markers(std::string_view text, std::string_view start, std::string_view end);

// Byte offset of the character at 0-based index `index` (the text's size past its end).
size_t char_offset(std::string_view text, uint64_t index);

}  // namespace marvex_runtime::builtins::strings::transform::between
