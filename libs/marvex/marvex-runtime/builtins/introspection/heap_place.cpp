/*
 * Moves a value into a new cell of the collected heap and rewrites the collector's allocation
 * failure as a runtime error for the builtins.
 */
#include "marvex/marvex-runtime/builtins/introspection/heap_place.hpp"

#include "marvex/marvex-gc/gc.hpp"

namespace marvex_runtime::builtins::introspection {

qv::Result<GcPtr, RuntimeError> place_on_heap(Value v) {
    auto placed = marvex_gc::gc_allocate(std::move(v));
    if (!placed) return qv::fail(new_runtime_error("gc: " + placed.error().to_string()));
    return std::move(placed).value();
}

}  // namespace marvex_runtime::builtins::introspection
