// Figure-handle arguments of the figure commands (close, clf, figure) and the list of open figures.
// Errors are runtime errors with the given builtin name and no identifier.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::plotting {

using marvex_builtins::RuntimeError;
using marvex_builtins::Value;
// The registry's figure handle (state.hpp), named here so that readers need not include the registry.
using FigureHandle = std::uint32_t;

// The text of a string scalar or of a char array (all characters, row after row) without leading
// and trailing white space; none for other kinds.
std::optional<std::string> trimmed_text_arg(const Value& value);

// A trimmed unsigned 32-bit decimal (optional leading plus), not 0.
qv::Result<FigureHandle, RuntimeError> parse_figure_handle_text(std::string_view text, std::string_view builtin);

// The handles a number, a text or a double array names (duplicates kept).
qv::Result<std::vector<FigureHandle>, RuntimeError> parse_figure_handles(const Value& value, std::string_view builtin);

// The handles of every figure in the registry, in its own order.
std::vector<FigureHandle> all_figure_handles();

}  // namespace marvex_runtime::builtins::plotting
