// Kernel clones for wider vector units, chosen at start-up from what the processor offers. A clone
// runs the same operations in the same order as the baseline (no fused multiply-add, no
// reassociation), so its results are identical bit for bit; only the instructions are wider.
//
// A frame compiles its loop templates twice, in `baseline` and, under MARVEX_AVX2_BEGIN/END, in
// `avx2`, and calls the clone that active_width() names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#if defined(__x86_64__) && defined(__GNUC__)
#define MARVEX_HAS_AVX2_CLONES 1
#define MARVEX_AVX2_BEGIN \
    _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")") _Pragma("GCC optimize(\"tree-vectorize\")")
#define MARVEX_AVX2_END _Pragma("GCC pop_options")
#else
#define MARVEX_HAS_AVX2_CLONES 0
#define MARVEX_AVX2_BEGIN
#define MARVEX_AVX2_END
#endif

namespace marvex_runtime::builtins::common::simd {

enum class Width : uint8_t { Baseline, Avx2 };

// The clones this processor runs, narrowest first.
std::span<const Width> supported_widths();
// The clone the frames call: the widest supported one unless use_width chose another.
Width active_width();
// Makes the frames call clone `w` (one of supported_widths()); for tests that compare clones.
void use_width(Width w);

inline bool wide() {
#if MARVEX_HAS_AVX2_CLONES
    return active_width() == Width::Avx2;
#else
    return false;
#endif
}

// Outputs of at least this many bytes are written with non-temporal stores (streamed()): too large to
// stay cached for the next operation, they skip the read for ownership of every line instead.
inline constexpr size_t kStreamBytes = size_t{8} << 20;

// Copies `bytes` (a multiple of 16) from `src` to `dst` (16-byte aligned) with non-temporal stores.
void stream_store(void* dst, const void* src, size_t bytes);
// Orders the non-temporal stores before the stores that follow.
void stream_fence();

// Writes out[0, n) through fill(dst, first, count), which writes elements first .. first + count - 1
// to dst[0, count). Large outputs are filled in blocks that stay in the first-level cache and are
// streamed to `out`; the elements and their values are the same either way.
template <class O, class Fill>
void streamed(O* out, size_t n, Fill&& fill) {
    const size_t skew = (16 - reinterpret_cast<uintptr_t>(out) % 16) % 16;
    if (n < kStreamBytes / sizeof(O) || 16 % sizeof(O) != 0 || skew % sizeof(O) != 0) {
        fill(out, 0, n);
        return;
    }
    constexpr size_t kBlock = 4096 / sizeof(O);
    alignas(64) O block[kBlock];
    const size_t head = skew / sizeof(O);  // under n, which is large here
    fill(out, 0, head);
    for (size_t first = head; first < n;) {
        const size_t count = n - first < kBlock ? n - first : kBlock;
        fill(block, first, count);
        const size_t bytes = count * sizeof(O);
        const size_t whole = bytes & ~size_t{15};
        stream_store(out + first, block, whole);
        std::memcpy(reinterpret_cast<char*>(out + first) + whole, reinterpret_cast<const char*>(block) + whole,
                    bytes - whole);
        first += count;
    }
    stream_fence();
}

#if MARVEX_HAS_AVX2_CLONES
// f() with everything it calls inlined into one function compiled for AVX2.
template <class F>
__attribute__((target("avx2"), flatten, optimize("tree-vectorize"))) auto run_avx2(F& f) {
    return f();
}
#endif

// f() through the clone of the active width: a small kernel whose loops are templates or inline.
template <class F>
auto run_wide(F&& f) {
#if MARVEX_HAS_AVX2_CLONES
    if (wide()) return run_avx2(f);
#endif
    return f();
}

}  // namespace marvex_runtime::builtins::common::simd
