// Futex waits and wakes on words of memory shared between processes (not the private futexes of
// std::atomic::wait, which do not reach another process). A wait may return early, at its
// timeout or for a signal; the caller looks again.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <ctime>

inline void shared_futex_wait(std::atomic<uint32_t>& word, uint32_t seen, long timeout_ns)
{
    const timespec timeout{timeout_ns / 1000000000L, timeout_ns % 1000000000L};
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT, seen, &timeout, nullptr, 0);
}

// Wakes up to `count` of the processes waiting on the word (all by default).
inline void shared_futex_wake(std::atomic<uint32_t>& word, int count = INT_MAX)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE, count, nullptr, nullptr, 0);
}
