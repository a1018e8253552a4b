// Host copies of arguments for builtins that compute on the host.
#pragma once

#include "marvex/marvex-builtins/registry.hpp"

namespace marvex_runtime::builtins::common {

// The value itself when no device array is inside it; otherwise its gathered copy or the gather's
// error. Unlike a plain gather, a host cell is not copied element by element.
marvex_builtins::BuiltinResult host_value(marvex_builtins::Value v);

}  // namespace marvex_runtime::builtins::common
