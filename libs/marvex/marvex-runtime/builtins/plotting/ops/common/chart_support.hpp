// Pieces the plotting bodies share: row errors, text arguments and the log line of a device road
// that gave way.
#pragma once

#include <string_view>

#include "common/logging/log_level.hpp"
#include "common/result/result.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/gpu_helpers.hpp"

namespace marvex_runtime::builtins::plotting {

// "<row message>: <detail>" with the builtin name and the row's identifier.
RuntimeError chart_row_error(std::string_view builtin, std::string_view row_message, std::string_view identifier,
                             std::string_view detail);
// A string or a char array.
bool is_text_arg(const Value& value);
// "<builtin> GPU path unavailable: <message>" (at warning level unless given), under the builtin's
// plotting target; `suffix` follows the message.
void log_device_fallback(std::string_view builtin, const RuntimeError& error,
                         qv::log::Level level = qv::log::Level::warn, std::string_view suffix = {});
// The host values of a plot input, a device array downloaded.
qv::Result<Tensor, RuntimeError> host_input(const PlotInput& input, std::string_view builtin);
// Whether every input lives on the device.
bool all_on_device(std::initializer_list<const PlotInput*> inputs);

}  // namespace marvex_runtime::builtins::plotting
