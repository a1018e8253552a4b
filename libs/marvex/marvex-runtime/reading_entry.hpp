// Reading entries: a builtin that only reads its arguments may pair its registered implementation
// with an entry that takes the caller's values where they stand. A call through a span of
// arguments (call_builtin, BuiltinCallSite::call) then runs that entry and copies no argument into
// an owned list; a call that hands its arguments over still runs the implementation. The entry
// answers exactly what the implementation answers for the same arguments.
#pragma once

#include <span>

#include "marvex/marvex-builtins/registry.hpp"

namespace marvex_runtime {

using ReadingEntry = marvex_builtins::BuiltinResult (*)(std::span<const marvex_builtins::Value> args);

// Pairs an implementation with its reading entry; made from a static registration. A few pairs
// are kept (the builtins of the hottest calls); past that, an implementation keeps its own path.
void register_reading_entry(marvex_builtins::BuiltinImpl implementation, ReadingEntry entry);

// The reading entry of an implementation; null when it has none.
ReadingEntry reading_entry_of(marvex_builtins::BuiltinImpl implementation);

// Registers the pair before main: `const ReadingEntryRegistration kReading(impl, entry);`.
struct ReadingEntryRegistration {
    ReadingEntryRegistration(marvex_builtins::BuiltinImpl implementation, ReadingEntry entry) {
        register_reading_entry(implementation, entry);
    }
};

}  // namespace marvex_runtime
