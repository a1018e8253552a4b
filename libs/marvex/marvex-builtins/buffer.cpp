#include "marvex/marvex-builtins/buffer.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <vector>

#include "marvex/marvex-builtins/cow.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace marvex_builtins {

namespace {

#if defined(__GLIBC__)
// Freed small records go to the thread cache or the ordinary bins, not to glibc's fast bins: glibc
// consolidates every fast-bin chunk whenever a chunk of 64 KB or more is freed, and a value tree
// frees millions of small records just before its large lists (a struct array's elements), so each
// such free walked them all again.
[[maybe_unused]] const int g_no_fast_bins = mallopt(M_MXFAST, 0);
#endif

}  // namespace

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

namespace {

#if defined(__linux__) && defined(MADV_HUGEPAGE)
#define MARVEX_BUFFER_MAPS_LARGE 1

// Unfilled buffers of this size or more are mapped here rather than by malloc (which maps and
// unmaps them on every call, so every result would fault in and zero all of its pages): each mapping
// starts on a huge-page boundary and is advised onto huge pages as a whole, and a released one is
// kept for the next buffer of about its size.
constexpr std::size_t kHuge = std::size_t{2} << 20;
constexpr std::size_t kMappedFrom = std::size_t{32} << 20;
// The header sits this far into the mapping, so the elements start on a 64-byte boundary.
constexpr std::size_t kLead = 64 - kElementsOffset;
// What the kept blocks may hold: a few blocks, a cap in bytes, and an age after which a sweeper thread
// unmaps them. They stay resident meanwhile: marking them free to the kernel (MADV_FREE) cost more per
// call than it saved. The cap holds the doubles of a 4000 x 3000 colour image (288 MB), whose fresh
// pages cost a read of it a sixth of its time to fault in and zero.
constexpr std::size_t kKeepBlocks = 4;
constexpr std::size_t kKeepBytes = std::size_t{512} << 20;
constexpr auto kKeepFor = std::chrono::seconds(1);
// Huge blocks (allocate_huge_block) released lately are kept the same way, up to this many.
constexpr std::size_t kKeepHugeBlocks = 128;

using Clock = std::chrono::steady_clock;

struct Kept {
    std::byte* base;
    std::size_t length;
    Clock::time_point since;
};

// Blocks on their way to munmap, collected under the lock and unmapped after it.
struct Gone {
    Kept blocks[std::max(kKeepBlocks, kKeepHugeBlocks) + 1];
    std::size_t n = 0;
    void add(const Kept& k) { blocks[n++] = k; }
    ~Gone() {
        for (std::size_t i = 0; i < n; ++i) munmap(blocks[i].base, blocks[i].length);
    }
};

struct LargeBlocks {
    LargeBlocks() {
        kept.reserve(kKeepBlocks + 1);
        huge.reserve(kKeepHugeBlocks + 1);
    }
    std::mutex m;
    std::condition_variable wake;
    std::unordered_map<std::uintptr_t, std::size_t> live;  // mapping base -> length
    std::vector<Kept> kept;                                // oldest first
    std::size_t kept_bytes = 0;
    std::vector<Kept> huge;                                // kept huge blocks, oldest first
    bool sweeper = false;
};

// Never destroyed: the sweeper thread may still wait on it at exit.
LargeBlocks& blocks() {
    static auto* b = new LargeBlocks;
    return *b;
}

std::size_t mapping_length(std::size_t total) { return (kLead + total + kHuge - 1) & ~(kHuge - 1); }

std::byte* map_aligned(std::size_t length) {
    void* p = mmap(nullptr, length + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    auto* raw = static_cast<std::byte*>(p);
    const auto at = reinterpret_cast<std::uintptr_t>(raw);
    auto* base = reinterpret_cast<std::byte*>((at + kHuge - 1) & ~(kHuge - 1));
    if (base > raw) munmap(raw, static_cast<std::size_t>(base - raw));
    const std::size_t tail = static_cast<std::size_t>(raw + length + kHuge - (base + length));
    if (tail > 0) munmap(base + length, tail);
    (void)madvise(base, length, MADV_HUGEPAGE);
    return base;
}

// Moves the oldest kept block to `gone`.
void drop_oldest_locked(LargeBlocks& b, Gone& gone) {
    b.kept_bytes -= b.kept.front().length;
    gone.add(b.kept.front());
    b.kept.erase(b.kept.begin());
}

void drop_oldest_huge_locked(LargeBlocks& b, Gone& gone) {
    gone.add(b.huge.front());
    b.huge.erase(b.huge.begin());
}

// When the oldest kept block of either list was released; one of them is not empty.
Clock::time_point oldest_locked(const LargeBlocks& b) {
    if (b.kept.empty()) return b.huge.front().since;
    if (b.huge.empty()) return b.kept.front().since;
    return std::min(b.kept.front().since, b.huge.front().since);
}

// Unmaps kept blocks once they reach their age.
void sweeper_loop() {
    LargeBlocks& b = blocks();
    for (;;) {
        Gone gone;  // unmapped at the end of each round, outside the lock
        std::unique_lock lock(b.m);
        while (b.kept.empty() && b.huge.empty()) b.wake.wait(lock);
        b.wake.wait_until(lock, oldest_locked(b) + kKeepFor);
        const auto now = Clock::now();
        while (!b.kept.empty() && now - b.kept.front().since >= kKeepFor) drop_oldest_locked(b, gone);
        while (!b.huge.empty() && now - b.huge.front().since >= kKeepFor) drop_oldest_huge_locked(b, gone);
    }
}

// Starts the sweeper unless it runs; false when it cannot be started.
bool sweeper_running_locked(LargeBlocks& b) {
    if (b.sweeper) return true;
    try {
        std::thread(sweeper_loop).detach();
        b.sweeper = true;
    } catch (...) {
        return false;
    }
    return true;
}

// A kept block of at least `length` bytes and at most half as much again, the smallest such; its
// length in `got`.
std::byte* take_kept(LargeBlocks& b, std::size_t length, std::size_t& got) {
    std::size_t best = b.kept.size();
    for (std::size_t i = 0; i < b.kept.size(); ++i) {
        const std::size_t len = b.kept[i].length;
        if (len >= length && len - length <= length / 2 && (best == b.kept.size() || len < b.kept[best].length)) {
            best = i;
        }
    }
    if (best == b.kept.size()) return nullptr;
    std::byte* base = b.kept[best].base;
    got = b.kept[best].length;
    b.kept_bytes -= got;
    b.kept.erase(b.kept.begin() + static_cast<std::ptrdiff_t>(best));
    return base;
}

Header* allocate_mapped(std::size_t total) {
    LargeBlocks& b = blocks();
    std::size_t length = mapping_length(total);
    std::byte* base = nullptr;
    {
        std::lock_guard lock(b.m);
        base = take_kept(b, length, length);
        if (base != nullptr) {
            try {
                b.live.emplace(reinterpret_cast<std::uintptr_t>(base), length);
            } catch (...) {
                munmap(base, length);
                throw;
            }
            return ::new (base + kLead) Header;
        }
    }
    base = map_aligned(length);
    if (base == nullptr) {
        {
            Gone gone;  // what is kept goes back first when memory runs short
            std::lock_guard lock(b.m);
            while (!b.kept.empty()) drop_oldest_locked(b, gone);
        }
        base = map_aligned(length);
        if (base == nullptr) throw std::bad_alloc();
    }
    try {
        std::lock_guard lock(b.m);
        b.live.emplace(reinterpret_cast<std::uintptr_t>(base), length);
    } catch (...) {
        munmap(base, length);
        throw;
    }
    return ::new (base + kLead) Header;
}

// Frees a block this file mapped (kept, or unmapped when it does not fit what may be kept); false
// for a block that malloc gave.
bool release_mapped(Header* h) noexcept {
    auto* base = reinterpret_cast<std::byte*>(h) - kLead;
    const auto key = reinterpret_cast<std::uintptr_t>(base);
    if (key % kHuge != 0) return false;
    LargeBlocks& b = blocks();
    std::size_t length = 0;
    {
        std::lock_guard lock(b.m);
        auto it = b.live.find(key);
        if (it == b.live.end()) return false;
        length = it->second;
        b.live.erase(it);
    }
    if (length > kKeepBytes) {
        munmap(base, length);
        return true;
    }
    Gone gone;
    std::lock_guard lock(b.m);
    b.kept.push_back({base, length, Clock::now()});  // within the reserved capacity
    b.kept_bytes += length;
    while (b.kept.size() > kKeepBlocks || b.kept_bytes > kKeepBytes) drop_oldest_locked(b, gone);
    if (!sweeper_running_locked(b)) {
        while (!b.kept.empty()) drop_oldest_locked(b, gone);  // nothing would unmap them in time
        return true;
    }
    b.wake.notify_one();
    return true;
}
#else
#define MARVEX_BUFFER_MAPS_LARGE 0
#endif

}  // namespace

// Unfilled blocks from malloc are advised onto huge pages. Zero-filled ones come from calloc, which
// takes large blocks from fresh mappings and so skips the fill: their pages are zero until written.
// They keep small pages, so an array that is mostly zeros (eye) touches only the pages it writes.
Header* allocate(std::size_t bytes, bool zeroed) {
    const std::size_t total = kElementsOffset + bytes;
#if MARVEX_BUFFER_MAPS_LARGE
    if (!zeroed && total >= kMappedFrom) return allocate_mapped(total);
#endif
    void* p = zeroed ? std::calloc(1, total) : std::malloc(total);
    if (p == nullptr) throw std::bad_alloc();
    if (!zeroed) advise_huge_pages(p, total);
    return ::new (p) Header;
}

void deallocate(Header* h) noexcept {
    h->~Header();
#if MARVEX_BUFFER_MAPS_LARGE
    if (release_mapped(h)) return;
#endif
    std::free(h);
}

}  // namespace buffer_detail

// The most recently released kept block first: its pages are the likeliest to be in the caches.
void* allocate_huge_block() noexcept {
#if MARVEX_BUFFER_MAPS_LARGE
    using namespace buffer_detail;
    static_assert(kHugeBlockBytes == kHuge);
    LargeBlocks& b = blocks();
    {
        std::lock_guard lock(b.m);
        if (!b.huge.empty()) {
            std::byte* base = b.huge.back().base;
            b.huge.pop_back();
            return base;
        }
    }
    if (std::byte* base = map_aligned(kHugeBlockBytes)) return base;
    {
        Gone gone;  // what is kept goes back first when memory runs short
        std::lock_guard lock(b.m);
        while (!b.kept.empty()) drop_oldest_locked(b, gone);
        while (!b.huge.empty()) drop_oldest_huge_locked(b, gone);
    }
    return map_aligned(kHugeBlockBytes);
#else
    return ::operator new(kHugeBlockBytes, std::align_val_t{kHugeBlockBytes}, std::nothrow);
#endif
}

void free_huge_block(void* block) noexcept {
#if MARVEX_BUFFER_MAPS_LARGE
    using namespace buffer_detail;
    LargeBlocks& b = blocks();
    Gone gone;
    std::lock_guard lock(b.m);
    b.huge.push_back({static_cast<std::byte*>(block), kHugeBlockBytes, Clock::now()});  // within the reserved capacity
    while (b.huge.size() > kKeepHugeBlocks) drop_oldest_huge_locked(b, gone);
    if (!sweeper_running_locked(b)) {
        while (!b.huge.empty()) drop_oldest_huge_locked(b, gone);
        return;
    }
    b.wake.notify_one();
#else
    ::operator delete(block, std::align_val_t{kHugeBlockBytes});
#endif
}

std::size_t kept_buffer_bytes() {
#if MARVEX_BUFFER_MAPS_LARGE
    buffer_detail::LargeBlocks& b = buffer_detail::blocks();
    std::lock_guard lock(b.m);
    return b.kept_bytes;
#else
    return 0;
#endif
}

void release_kept_buffers() noexcept {
#if MARVEX_BUFFER_MAPS_LARGE
    using namespace buffer_detail;
    LargeBlocks& b = blocks();
    Gone gone;  // unmapped after the lock
    std::lock_guard lock(b.m);
    while (!b.kept.empty()) drop_oldest_locked(b, gone);
    while (!b.huge.empty()) drop_oldest_huge_locked(b, gone);
#endif
}

}  // namespace marvex_builtins
