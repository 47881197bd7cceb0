// Whether this translation unit is built under AddressSanitizer, in one place for every compiler:
// GCC says so with __SANITIZE_ADDRESS__, clang only through __has_feature(address_sanitizer). The
// memory our own pools keep (freed parse nodes, released arena blocks) is poisoned through these
// macros, so that a use after a free meets the sanitizer in every build that has one.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define TAVLO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVLO_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(TAVLO_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#define TAVLO_POISON(at, size) ASAN_POISON_MEMORY_REGION(at, size)
#define TAVLO_UNPOISON(at, size) ASAN_UNPOISON_MEMORY_REGION(at, size)
#else
#define TAVLO_ADDRESS_SANITIZER 0
#define TAVLO_POISON(at, size) ((void)(at), (void)(size))
#define TAVLO_UNPOISON(at, size) ((void)(at), (void)(size))
#endif
