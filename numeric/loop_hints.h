// Hints to the compiler about hot loops; each one only where GCC understands it.
#pragma once

// The loop's iterations never share memory between what they read and what they write, so GCC
// may vectorise it without run-time overlap checks. Clang has no such pragma (its
// vectorize(assume_safety) warns whenever it cannot vectorise), so there the hint is left out.
// The function's copy loops stay loops: GCC would otherwise turn them back into a call of memcpy.
#if defined(__GNUC__) && !defined(__clang__)
#define VK_IVDEP _Pragma("GCC ivdep")
#define VK_KEEP_COPY_LOOPS __attribute__((optimize("no-tree-loop-distribute-patterns")))
#else
#define VK_IVDEP
#define VK_KEEP_COPY_LOOPS
#endif
