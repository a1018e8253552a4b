// The local-function registry of the running thread: the named functions of the sources a host has
// compiled, in definition order. A host fills it; the library only reads it (localfunctions).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace marvex_runtime::builtins::common {

struct LocalFunctionEntry {
    std::string name;
    uint64_t source_id = 0;  // the defining source
    uint64_t function = 0;   // the user-function number that calls it
};

using LocalFunctionRegistry = std::vector<LocalFunctionEntry>;

// Host side, per thread: nullptr empties the slot.
void set_local_function_registry(std::shared_ptr<const LocalFunctionRegistry> registry);
// The registry of the calling thread, or nullptr.
std::shared_ptr<const LocalFunctionRegistry> local_function_registry();

}  // namespace marvex_runtime::builtins::common
