// The figure branch of close: the arguments read as figure targets, then the figures closed.
#pragma once

#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::close {

// close's figure call: the closed figure's handle for one figure, else the number closed.
BuiltinResult close_figure_targets(std::span<const Value> args, const BuiltinErrors& errors);

}  // namespace marvex_runtime::builtins::close
