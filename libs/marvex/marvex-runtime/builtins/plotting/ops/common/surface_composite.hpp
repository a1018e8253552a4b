// meshc and surfc: a surface with the contour lines of the same grid laid flat under it, in the plane
// of the surface's lowest point.
#pragma once

#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::plotting {

// The surface's handle; the contour element follows the surface in the current axes.
qv::Result<double, marvex_builtins::RuntimeError> meshc_body(marvex_builtins::BuiltinArgs args);
qv::Result<double, marvex_builtins::RuntimeError> surfc_body(marvex_builtins::BuiltinArgs args);

}  // namespace marvex_runtime::builtins::plotting
