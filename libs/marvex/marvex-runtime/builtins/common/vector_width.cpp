#include "marvex/marvex-runtime/builtins/common/vector_width.hpp"

#include <algorithm>
#include <atomic>
#include <vector>

namespace marvex_runtime::builtins::common::simd {

namespace {

std::vector<Width> probe() {
    std::vector<Width> w{Width::Baseline};
#if MARVEX_HAS_AVX2_CLONES
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) w.push_back(Width::Avx2);
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq")) {
        w.push_back(Width::Avx512);
    }
#endif
    return w;
}

const std::vector<Width>& widths() {
    static const std::vector<Width> w = probe();
    return w;
}

// AVX-512 is not chosen at start-up: its comparison kernel measured no faster than the AVX2 clone
// (the loop is bound by memory); use_width still selects it.
std::atomic<Width>& chosen() {
    static std::atomic<Width> w{std::min(widths().back(), Width::Avx2)};
    return w;
}

}  // namespace

std::span<const Width> supported_widths() { return widths(); }

Width active_width() { return chosen().load(std::memory_order_relaxed); }

void use_width(Width w) {
    for (Width s : widths()) {
        if (s == w) chosen().store(w, std::memory_order_relaxed);
    }
}

}  // namespace marvex_runtime::builtins::common::simd
