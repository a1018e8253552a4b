// A value moved onto the collected heap, for the object builtins that keep values by reference
// (handle targets, listener targets and callbacks). Keeps the collector's header out of their files.
#pragma once

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::introspection {

// The new cell; the heap's refusal is "gc: {error}" (no identifier).
qv::Result<GcPtr, RuntimeError> place_on_heap(Value v);

}  // namespace marvex_runtime::builtins::introspection
