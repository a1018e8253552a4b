// exp of real elements straight through the C library's entry. On x86-64 glibc the public exp is
// a wrapper: it calls this same entry, then sets errno on overflow, which nothing here reads.
// Calling the entry skips the wrapper and a second indirect jump per element; the results are the
// library's own, bit for bit. (log gains nothing from it and keeps std::log.)
#pragma once

#include <cmath>

#if defined(__GLIBC__) && defined(__x86_64__)
// Called through its GOT slot, not a PLT stub: one indirect call per element instead of a call and a
// jump.
extern "C" __attribute__((noplt)) double marvex_libm_exp_entry(double) noexcept;
__asm__(".symver marvex_libm_exp_entry,__exp_finite@GLIBC_2.15");
#define MARVEX_LIBM_ENTRIES 1
#endif

namespace marvex_runtime::builtins::math::elementwise::libm {

inline double exp(double x) {
#if defined(MARVEX_LIBM_ENTRIES)
    return marvex_libm_exp_entry(x);
#else
    return std::exp(x);
#endif
}

}  // namespace marvex_runtime::builtins::math::elementwise::libm
