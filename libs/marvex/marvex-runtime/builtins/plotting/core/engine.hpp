// Figure images for export: a snapshot of a registry figure rendered to PNG bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"

namespace marvex_runtime::builtins::plotting {

// PNG bytes of figure `handle` at width × height (0 means 800 or 600), in the default theme.
// A missing figure or a render failure is an error with identifier Marvex:plot:EngineError. An export
// that runs out of memory is tried once more after the memory that exports keep is given back; if it
// fails again, its text names the process's address-space limit when there is one.
qv::Result<std::vector<std::uint8_t>, marvex_builtins::RuntimeError> render_figure_snapshot(
    std::uint32_t handle, std::uint32_t width, std::uint32_t height, const std::optional<std::string>& text_mark);

}  // namespace marvex_runtime::builtins::plotting
