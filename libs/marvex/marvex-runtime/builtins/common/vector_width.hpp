// Kernel clones for wider vector units, chosen at start-up from what the processor offers. A clone
// runs the same operations in the same order as the baseline (no fused multiply-add, no
// reassociation), so its results are identical bit for bit; only the instructions are wider.
//
// A frame compiles its loop templates twice, in `baseline` and, under MARVEX_AVX2_BEGIN/END, in
// `avx2`, and calls the clone that active_width() names. The AVX-512 width (F, BW, VL and DQ) serves
// the kernels that gain from it (the comparison loop's mask compares); elsewhere it runs the AVX2
// clones.
#pragma once

#include <cstdint>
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

enum class Width : uint8_t { Baseline, Avx2, Avx512 };

// The clones this processor runs, narrowest first.
std::span<const Width> supported_widths();
// The clone the frames call: the widest supported one up to AVX2 unless use_width chose another.
Width active_width();
// Makes the frames call clone `w` (one of supported_widths()); for tests that compare clones.
void use_width(Width w);

// AVX2 or wider: the AVX2 clones run.
inline bool wide() {
#if MARVEX_HAS_AVX2_CLONES
    return active_width() >= Width::Avx2;
#else
    return false;
#endif
}

// The AVX-512 kernels run.
inline bool avx512() {
#if MARVEX_HAS_AVX2_CLONES
    return active_width() == Width::Avx512;
#else
    return false;
#endif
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
