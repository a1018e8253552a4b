// The bodies of mesh and surf. Light on purpose: the builtin files include only this.
#pragma once

#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::plotting {

// One surface from Z (or X, Y, Z) and style options in the current axes; its handle.
qv::Result<double, marvex_builtins::RuntimeError> mesh_body(marvex_builtins::BuiltinArgs args);
qv::Result<double, marvex_builtins::RuntimeError> surf_body(marvex_builtins::BuiltinArgs args);

}  // namespace marvex_runtime::builtins::plotting
