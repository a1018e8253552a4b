// Argument readers of the TCP builtins: option texts, ports, time-outs and byte orders. Each gives
// the value or the reason text that the builtin puts into its own error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::io::net {

// The text of a string scalar, a one-element string array or a one-row char array, unchanged;
// else "<label> must be a string scalar or character vector (got <debug text>)".
qv::Result<std::string, std::string> text_option_value(const Value& value, std::string_view label);

// A port in 0..65535 from an integer scalar, a double scalar or a one-element double array.
qv::Result<std::uint16_t, std::string> parse_port_value(const Value& value);

// Seconds from an integer scalar, a double scalar or a one-element double array; positive
// infinity passes, NaN and negative values (negative zero too) do not.
qv::Result<double, std::string> parse_timeout_seconds(const Value& value);

// "big-endian" or "little-endian" from the letters and digits of the text; none when unsupported.
std::optional<std::string_view> parse_byte_order(std::string_view text);

// The row's error with the detail, a leading "<builtin>: " taken off the detail first.
RuntimeError net_row_error(const BuiltinErrors& errors, std::size_t row, std::string_view detail);

// The host copy of an argument; the gather's own error on failure.
BuiltinResult host_argument(Value value);

// The type of read's and readline's results: a string or a numeric array of any shape.
Type text_or_numeric_type(std::span<const Type> args, const marvex_builtins::ResolverContext& context);

// "expected at least <n> args, got <m>" (no builtin name, no identifier).
RuntimeError at_least_args_error(std::size_t expected, std::size_t got);

}  // namespace marvex_runtime::builtins::io::net
