#include "marvex/marvex-runtime/builtins/common/vector_width.hpp"

#include <atomic>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace marvex_runtime::builtins::common::simd {

namespace {

std::vector<Width> probe() {
    std::vector<Width> w{Width::Baseline};
#if MARVEX_HAS_AVX2_CLONES
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) w.push_back(Width::Avx2);
#endif
    return w;
}

const std::vector<Width>& widths() {
    static const std::vector<Width> w = probe();
    return w;
}

std::atomic<Width>& chosen() {
    static std::atomic<Width> w{widths().back()};
    return w;
}

}  // namespace

std::span<const Width> supported_widths() { return widths(); }

Width active_width() { return chosen().load(std::memory_order_relaxed); }

void stream_store(void* dst, const void* src, size_t bytes) {
#if defined(__SSE2__)
    auto* d = static_cast<__m128i*>(dst);
    const auto* s = static_cast<const __m128i*>(src);
    for (size_t i = 0; i < bytes / 16; ++i) _mm_stream_si128(d + i, _mm_load_si128(s + i));
#else
    std::memcpy(dst, src, bytes);
#endif
}

void stream_fence() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

void use_width(Width w) {
    for (Width s : widths()) {
        if (s == w) chosen().store(w, std::memory_order_relaxed);
    }
}

}  // namespace marvex_runtime::builtins::common::simd
