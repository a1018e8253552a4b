// exp and log of real elements straight through the C library's entries. On x86-64 glibc the public
// exp and log are wrappers: they call these same entries and set errno (exp on overflow and underflow,
// log at zero and below), which nothing here reads. Calling the entry skips the wrapper and a second
// indirect jump per element; the results are the library's own, bit for bit.
#pragma once

#include <cmath>

#if defined(__GLIBC__) && defined(__x86_64__)
// Called through their GOT slots, not PLT stubs: one indirect call per element instead of a call and
// a jump.
extern "C" __attribute__((noplt)) double marvex_libm_exp_entry(double) noexcept;
__asm__(".symver marvex_libm_exp_entry,__exp_finite@GLIBC_2.15");
extern "C" __attribute__((noplt)) double marvex_libm_log_entry(double) noexcept;
__asm__(".symver marvex_libm_log_entry,__log_finite@GLIBC_2.15");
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

inline double log(double x) {
#if defined(MARVEX_LIBM_ENTRIES)
    return marvex_libm_log_entry(x);
#else
    return std::log(x);
#endif
}

}  // namespace marvex_runtime::builtins::math::elementwise::libm
