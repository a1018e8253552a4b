/*
 * Caps glibc's malloc arenas through mallopt, and does nothing with other C libraries.
 */
#include "common/process/malloc_arenas.hpp"

#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qv::process {

void bound_malloc_arenas() {
#if defined(__GLIBC__)
    static std::once_flag once;
    std::call_once(once, [] {
        const char* tunables = std::getenv("GLIBC_TUNABLES");
        // The tunable is found by substring: GLIBC_TUNABLES=glibc.malloc.arena_max=2 leaves the
        // user's 2 in force.
        if (std::getenv("MALLOC_ARENA_MAX") || (tunables && std::strstr(tunables, "arena_max"))) return;
        ::mallopt(M_ARENA_MAX, malloc_arena_bound);
    });
#endif
}

}  // namespace qv::process
