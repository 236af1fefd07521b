// VK_UNDER_ASAN is 1 in a build with AddressSanitizer, whichever compiler made it (GCC names it
// with a macro, clang with a feature test): tests that limit the address space or replace the
// allocator skip themselves there, where the sanitizer brings its own.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define VK_UNDER_ASAN 1
#endif
#endif
#ifndef VK_UNDER_ASAN
#define VK_UNDER_ASAN 0
#endif
