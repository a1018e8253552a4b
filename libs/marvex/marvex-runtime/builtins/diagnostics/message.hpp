// The message arguments shared by the diagnostics builtins error, assert and warning.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "marvex/marvex-builtins/registry.hpp"

namespace marvex_runtime::builtins::diagnostics {

// Trimmed text; empty gives "Marvex:error"; text with a ':' stays; otherwise "Marvex:" + text.
std::string normalize_error_identifier(std::string_view text);

// After trimming, non-empty and only ASCII letters, digits, '_', '.' and ':' (no ':' required).
bool looks_like_identifier(std::string_view text);

// (identifier?, format, args...): the identifier as written (not normalised), the format text and
// the values that follow it.
struct MessageArguments {
    std::optional<std::string> identifier;
    std::string format;
    std::span<const marvex_builtins::Value> args;
};

// A builtin's reading of a message text; its failure is the builtin's own error.
using MessageTextReader =
    qv::Result<std::string, marvex_builtins::RuntimeError> (*)(const marvex_builtins::Value& value);

// Which first texts count as an identifier: any that looks like one, or only those with a ':'.
enum class IdentifierRule : uint8_t { LooksLikeIdentifier, WithColon };

// The first value's text is the identifier when another value follows and the rule holds; the
// format is then the second value's text, else the first's. Every text is read by `read`, and
// its first failure is returned. `values` is not empty.
qv::Result<MessageArguments, marvex_builtins::RuntimeError> parse_message_arguments(
    std::span<const marvex_builtins::Value> values, MessageTextReader read, IdentifierRule rule);

}  // namespace marvex_runtime::builtins::diagnostics
