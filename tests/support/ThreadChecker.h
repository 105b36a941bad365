#ifndef TAVU_TESTS_SUPPORT_THREADCHECKER_H
#define TAVU_TESTS_SUPPORT_THREADCHECKER_H

namespace tavu_test {

// Whether this test program is built with the thread checker
// (-fsanitize=thread), which runs every memory access many times slower
// (support/Eventually.h derives its real-time bounds from it).
#if defined(__SANITIZE_THREAD__)
constexpr bool UnderThreadChecker = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool UnderThreadChecker = true;
#else
constexpr bool UnderThreadChecker = false;
#endif
#else
constexpr bool UnderThreadChecker = false;
#endif

// Whether it is built with the address checker (-fsanitize=address), which
// runs every allocation and access a few times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool UnderAddressChecker = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool UnderAddressChecker = true;
#else
constexpr bool UnderAddressChecker = false;
#endif
#else
constexpr bool UnderAddressChecker = false;
#endif

} // namespace tavu_test

#endif
