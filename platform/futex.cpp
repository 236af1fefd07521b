/*
 * Puts threads to sleep on a 32-bit word and wakes them, by futex system calls on Linux and by the
 * waits of std::atomic elsewhere. A wait sleeps only if the word still holds the value seen, so a
 * waker has to change the word before it wakes.
 */
#include "platform/futex.h"

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>
#endif

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
              std::atomic<uint32_t>::is_always_lock_free);

#if defined(__linux__)

namespace {

int operation(int op, futex_reach reach)
{
    // Wait and wake must name the same reach: a private wake does not find sleepers of a shared
    // wait.
    return reach == futex_reach::process ? op | FUTEX_PRIVATE_FLAG : op;
}

}  // namespace

void plat_futex_wait(std::atomic<uint32_t>& word, uint32_t seen, futex_reach reach, long timeout_ns)
{
    const timespec limit{timeout_ns / 1000000000L, timeout_ns % 1000000000L};
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), operation(FUTEX_WAIT, reach), seen,
            timeout_ns < 0 ? nullptr : &limit, nullptr, 0);
}

int plat_futex_wake(std::atomic<uint32_t>& word, futex_reach reach, int count)
{
    const long woken = syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word),
                               operation(FUTEX_WAKE, reach), count, nullptr, nullptr, 0);
    // A failed call counts as nobody woken.
    return woken < 0 ? 0 : static_cast<int>(woken);
}

#else

// Elsewhere the waits of std::atomic: they reach the threads of one process only, and without
// a time limit.
void plat_futex_wait(std::atomic<uint32_t>& word, uint32_t seen, futex_reach, long)
{
    word.wait(seen);
}

int plat_futex_wake(std::atomic<uint32_t>& word, futex_reach, int count)
{
    if (count == 1) word.notify_one();
    else word.notify_all();
    // The notify calls report no count.
    return 0;
}

#endif
