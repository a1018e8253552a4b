// Allocation on the collected heap: what a caller that only places values there needs, without the
// heap itself (gc.hpp).
#pragma once

#include <memory>
#include <string>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_gc {

using marvex_builtins::GcPtr;
using marvex_builtins::Value;

struct GcError {
    enum class Kind {
        OutOfMemory,
        InvalidPointer,
        CollectionFailed,
        RootRegistrationFailed,
        ConfigError,
        ThreadSyncError
    };
    Kind kind = Kind::OutOfMemory;
    std::string text;

    // "Out of memory: {}", "Invalid GC pointer: {}", ...
    std::string to_string() const;
};

class GcFinalizer;

qv::Result<GcPtr, GcError> gc_allocate(Value value);
qv::Result<GcPtr, GcError> gc_allocate_with_finalizer(Value value, std::shared_ptr<GcFinalizer> finalizer);

}  // namespace marvex_gc
