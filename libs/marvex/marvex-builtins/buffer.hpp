// Result buffers for large arrays: the pages of a buffer of several megabytes are asked to be
// backed by huge pages before they are first touched, so filling it faults once per 2 MiB.
#pragma once

#include <cstddef>
#include <vector>

namespace marvex_builtins {

// Advises the kernel that [p, p + bytes) may use transparent huge pages; small ranges and
// platforms without the facility are left alone.
void advise_huge_pages(void* p, std::size_t bytes);

// A block of kHugeBlockBytes on a huge-page boundary, advised onto huge pages where the platform has
// them (an ordinary aligned allocation elsewhere), so that filling it faults once; null when memory
// runs out. Freed by free_huge_block.
inline constexpr std::size_t kHugeBlockBytes = std::size_t{2} << 20;
void* allocate_huge_block() noexcept;
void free_huge_block(void* block) noexcept;

// The bytes of released large buffers kept for reuse (a few blocks, unmapped within about a second;
// buffer.cpp).
std::size_t kept_buffer_bytes();
// Unmaps the kept blocks now, for a step about to take much memory from elsewhere (the system's
// allocator, a device driver), which they cannot serve.
void release_kept_buffers() noexcept;

// n value-initialised elements (zeros for numbers).
template <class T>
std::vector<T> sized_buffer(std::size_t n) {
    std::vector<T> v;
    v.reserve(n);
    advise_huge_pages(v.data(), n * sizeof(T));
    v.resize(n);
    return v;
}

}  // namespace marvex_builtins
