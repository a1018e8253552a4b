// containers.Map contents shared beyond the map builtins: `length` reads how many keys a map holds.
#pragma once

#include <cstddef>
#include <optional>

#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::common {

// Number of keys stored for a valid containers.Map handle. nullopt for any other value, an invalid
// handle, an unreadable storage identifier, a poisoned registry or a missing registry entry.
std::optional<std::size_t> map_key_count(const marvex_builtins::Value& value);

}  // namespace marvex_runtime::builtins::common
