#pragma once
// Which sanitizer the code is built with, as LUMO_ASAN and LUMO_TSAN (GCC and
// clang say it in different ways).

#if defined(__SANITIZE_ADDRESS__)
#define LUMO_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define LUMO_TSAN 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(LUMO_ASAN)
#define LUMO_ASAN 1
#endif
#if __has_feature(thread_sanitizer) && !defined(LUMO_TSAN)
#define LUMO_TSAN 1
#endif
#endif
