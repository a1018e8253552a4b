// The warning builtin's state: one process-wide manager of per-identifier states, a default state,
// the backtrace and verbose modes and the last warning, guarded by one lock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "marvex/marvex-builtins/registry.hpp"

namespace marvex_runtime::builtins::diagnostics {

using marvex_builtins::BuiltinArgs;
using marvex_builtins::BuiltinResult;
using marvex_builtins::RuntimeError;
using marvex_builtins::Value;

enum class WarningState : uint8_t { On = 0, Off = 1, Once = 2, Error = 3 };

std::string_view warning_state_name(WarningState s);  // "on", "off", "once", "error"
// Trimmed and ASCII-lowered "on", "off", "once" or "error".
std::optional<WarningState> parse_warning_state(std::string_view text);
// Trimmed text; empty gives "Marvex:warning"; text with a ':' stays; otherwise "Marvex:" + text.
std::string normalize_warning_identifier(std::string_view text);

// Formats the message once (also without arguments) and, by the identifier's state, prints it to
// the console's standard-error stream, suppresses it, or raises it as an error with its own
// identifier. Printed and raised warnings become the last warning and go to the warning store.
// The Num 0 unless an error is raised.
BuiltinResult emit_warning(std::string_view identifier, std::string_view format, std::span<const Value> args);

// The state struct of a target ("all": the state cell); nullptr queries "all".
BuiltinResult query_warning_state(const Value* target);
// Applies a state struct, or each element of a cell in turn (cells may nest); stops at the first
// failure, keeping what was applied before it.
qv::Status<RuntimeError> restore_warning_state(const Value& state);

}  // namespace marvex_runtime::builtins::diagnostics
