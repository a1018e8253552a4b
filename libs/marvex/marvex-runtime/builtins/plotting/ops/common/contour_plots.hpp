// The bodies of contour, contour3 and contourf. Light on purpose: the builtin files include only this.
#pragma once

#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::plotting {

// Each places its elements in the current axes and gives the handle of the first.
qv::Result<double, marvex_builtins::RuntimeError> contour_body(marvex_builtins::BuiltinArgs args);
qv::Result<double, marvex_builtins::RuntimeError> contour3_body(marvex_builtins::BuiltinArgs args);
qv::Result<double, marvex_builtins::RuntimeError> contourf_body(marvex_builtins::BuiltinArgs args);

}  // namespace marvex_runtime::builtins::plotting
