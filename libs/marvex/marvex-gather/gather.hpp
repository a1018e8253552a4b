// Gather of device arrays: a copy of a value in which every GpuTensor, at any depth of cells,
// structs, objects, output lists and closures, is replaced by the host array downloaded from
// its acceleration provider.
#pragma once

#include <vector>

#include "marvex/marvex-builtins/registry.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime {

using marvex_builtins::BuiltinArgs;
using marvex_builtins::BuiltinResult;
using marvex_builtins::Built;
using marvex_builtins::Shape;
using marvex_builtins::Value;

// Without a provider for a device array: "gather: no acceleration provider registered"
// (Marvex:gather:ProviderUnavailable). A gathered cell is always a new cell on the collected heap.
BuiltinResult gather_if_needed(const Value& v);
inline BuiltinResult gather_value(const Value& v) { return gather_if_needed(v); }

// A Cell whose elements are allocated on the collected heap; "Cell creation error: {}" on failure.
Built<Value> make_gc_cell_value(std::vector<Value> values, Shape shape);

}  // namespace marvex_runtime
