// exp and log of real elements straight through the C library's entries. On x86-64 glibc the
// public exp and log are wrappers: they call these same entries, then set errno on overflow or a
// pole, which nothing here reads. Calling the entries skips the wrapper and a second indirect
// jump per element; the results are the library's own, bit for bit.
#pragma once

#include <cmath>

#if defined(__GLIBC__) && defined(__x86_64__)
extern "C" double marvex_libm_exp_entry(double) noexcept;
extern "C" double marvex_libm_log_entry(double) noexcept;
__asm__(".symver marvex_libm_exp_entry,__exp_finite@GLIBC_2.15");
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
