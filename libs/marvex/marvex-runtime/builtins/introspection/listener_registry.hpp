// The process-wide listener registry: listeners keyed by (target cell, event name), kept in
// registration order. Records are appended and disabled, never removed. The lock is held for one
// operation and never while a callback runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-builtins/registry.hpp"

namespace marvex_runtime::builtins::introspection {

using marvex_builtins::GcPtr;
using marvex_builtins::Listener;
using marvex_builtins::RuntimeError;
using marvex_builtins::Value;

// Takes the next id (consumed also when a heap placement fails), places a value object's copy and
// the callback on the collected heap, and appends the enabled, valid listener under its key. A
// handle object's own target is the key. The heap's refusal: "gc: {error}".
qv::Result<Listener, RuntimeError> register_listener(const Value& target, std::string event_name, Value callback);

// The enabled and valid listeners of the key, in registration order (a copy).
std::vector<Listener> listeners_of(const GcPtr& target, std::string_view event_name);

// Clears the enabled and valid marks of every record with the id.
void disable_listener(uint64_t id);

}  // namespace marvex_runtime::builtins::introspection
