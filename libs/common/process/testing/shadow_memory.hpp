// For tests: whether this process runs under a sanitizer that keeps shadow memory (AddressSanitizer,
// ThreadSanitizer, MemorySanitizer, HWAddressSanitizer). The shadow reserves terabytes of address space
// and grows the resident set beside every block the program touches, so a test of an address-space limit
// or of a peak of resident memory would measure the sanitizer: such a test skips under one.
#pragma once

namespace qv::process::testing {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_HWADDRESS__)
inline constexpr bool kShadowMemory = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer) || \
    __has_feature(hwaddress_sanitizer)
inline constexpr bool kShadowMemory = true;
#else
inline constexpr bool kShadowMemory = false;
#endif
#else
inline constexpr bool kShadowMemory = false;
#endif

}  // namespace qv::process::testing

// Skips the calling GoogleTest test (from its body or its SetUp) under such a sanitizer.
#define QV_SKIP_UNDER_SHADOW_MEMORY()                 \
    if (!::qv::process::testing::kShadowMemory) {     \
    } else                                            \
        GTEST_SKIP() << "the sanitizers' shadow memory takes no address-space limit"
