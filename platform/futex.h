// Waits and wakes on a 32-bit word of memory in the kernel (Linux futexes). A wait sleeps at once,
// without first spinning and yielding the processor as std::atomic::wait does (on a loaded
// machine each yield may give away a whole time slice before the thread even sleeps).
//
// A word that only the threads of one process use is a `process` futex; a word in memory that
// forked processes share (mapped MAP_SHARED) is a `shared` one, which the private futexes of
// std::atomic::wait do not reach.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>

enum class futex_reach : unsigned char { process, shared };

// Sleeps while `word` reads `seen`, for at most timeout_ns nanoseconds (negative: no limit). It
// may return early (at its timeout, for a signal, or for no reason): the caller looks again.
void plat_futex_wait(std::atomic<uint32_t>& word, uint32_t seen, futex_reach reach,
                     long timeout_ns = -1);

// Wakes up to `count` of the threads or processes asleep on `word` (all by default); the number
// woken.
int plat_futex_wake(std::atomic<uint32_t>& word, futex_reach reach, int count = INT_MAX);
