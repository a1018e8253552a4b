// The bound on glibc's malloc arenas, set once for the whole process.
#pragma once

namespace qv::process {

// At most this many glibc malloc arenas, the main one included: each arena reserves 64 MiB of
// address space, and without a bound every new thread gets its own.
inline constexpr int malloc_arena_bound = 4;

// Sets glibc's arena bound once, unless the environment sets one (MALLOC_ARENA_MAX or a tunable).
// It holds for the arenas made after it: call it before starting threads.
void bound_malloc_arenas();

}  // namespace qv::process
