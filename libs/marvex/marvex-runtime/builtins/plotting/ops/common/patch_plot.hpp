// The bodies of patch and fill3. Light on purpose: the builtin files include only this.
#pragma once

#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::plotting {

// One patch object in the current axes (or the axes of a leading handle); its handle.
qv::Result<double, marvex_builtins::RuntimeError> patch_body(marvex_builtins::BuiltinArgs args);
// One patch object per (X, Y, Z, C) group, trailing properties applied to every group; one handle,
// or a row of handles.
qv::Result<marvex_builtins::Value, marvex_builtins::RuntimeError> fill3_body(marvex_builtins::BuiltinArgs args);

}  // namespace marvex_runtime::builtins::plotting
