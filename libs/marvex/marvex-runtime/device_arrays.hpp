// Whether a value holds a device array, for callers that need nothing else of the call path.
#pragma once

#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime {

// A GpuTensor, or a cell, struct, object, output list or closure holding one at any depth.
// Handle objects are not looked into.
bool value_contains_gpu(const marvex_builtins::Value& v);

}  // namespace marvex_runtime
