// Call sites: where, in which source text, the running call stands. Filled by a host that runs
// user code; the library only reads.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace marvex_runtime {

struct CallSite {
    std::optional<uint64_t> source_id;
    // One (start, end) byte range per argument, in call order; end exclusive.
    std::vector<std::pair<uint64_t, uint64_t>> arg_spans;
};

// Host side, per thread: push before calling a builtin, pop afterwards (a pop on an empty stack
// does nothing).
void push_call_site(CallSite site);
void pop_call_site();

// A copy of the innermost call site; nothing when the stack is empty.
std::optional<CallSite> current_call_site();

}  // namespace marvex_runtime
