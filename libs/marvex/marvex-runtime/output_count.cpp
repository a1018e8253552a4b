#include "marvex/marvex-runtime/output_count.hpp"

#include <array>
#include <vector>

namespace marvex_runtime {

namespace {

// The innermost entries in a fixed per-thread array that needs no construction or teardown (a push
// or pop of a call touches no allocation and no guard); the entries past it, in nested calls that
// deep, in a vector.
struct NearCounts {
    std::array<OutputCount, 64> entries;
    size_t size;  // every entry, the far ones included
};
constinit thread_local NearCounts t_near{};

std::vector<OutputCount>& far() {
    thread_local std::vector<OutputCount> v;
    return v;
}

// Out of line, so that the common push saves no registers for it.
[[gnu::noinline]] void push_far(OutputCount count) { far().push_back(count); }

}  // namespace

void push_output_count(OutputCount count) {
    NearCounts& s = t_near;
    if (s.size < s.entries.size()) {
        s.entries[s.size] = count;
    } else {
        push_far(count);
    }
    ++s.size;
}

void pop_output_count() {
    NearCounts& s = t_near;
    if (s.size == 0) return;
    --s.size;
    if (s.size >= s.entries.size()) far().pop_back();
}

OutputCount requested_output_count() {
    const NearCounts& s = t_near;
    if (s.size == 0) return std::nullopt;
    return s.size <= s.entries.size() ? s.entries[s.size - 1] : far().back();
}

}  // namespace marvex_runtime
