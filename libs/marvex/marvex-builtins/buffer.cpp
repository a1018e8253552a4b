#include "marvex/marvex-builtins/buffer.hpp"

#include <cstdint>
#include <cstdlib>
#include <new>

#include "marvex/marvex-builtins/cow.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace marvex_builtins {

void advise_huge_pages(void* p, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    if (p == nullptr || bytes < 2 * kHuge) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kHuge - 1);
    if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

namespace buffer_detail {

static_assert(sizeof(Header) <= kElementsOffset);

// Large blocks come from the allocator's fresh mappings: calloc then skips the fill, and the pages
// are zero until written. Zero-filled buffers keep small pages, so an array that is mostly zeros
// (eye) touches only the pages it writes.
Header* allocate(std::size_t bytes, bool zeroed) {
    const std::size_t total = kElementsOffset + bytes;
    void* p = zeroed ? std::calloc(1, total) : std::malloc(total);
    if (p == nullptr) throw std::bad_alloc();
    if (!zeroed) advise_huge_pages(p, total);
    return ::new (p) Header;
}

void deallocate(Header* h) noexcept {
    h->~Header();
    std::free(h);
}

}  // namespace buffer_detail

}  // namespace marvex_builtins
