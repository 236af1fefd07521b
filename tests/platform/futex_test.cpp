// The futex waits and wakes: a wait on a word that no longer reads the value seen returns at
// once, a wait ends at its time limit, and a wake reaches a thread of this process asleep on a
// process word and a forked process asleep on a shared word. A wake that reaches no sleeper
// wakes none, so that a wake counted as one proves the sleeper was reached.
#include "platform/futex.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <new>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Wakes the word until a wake reaches a sleeper, for up to about ten seconds; whether one did.
bool wake_a_sleeper(std::atomic<uint32_t>& word, futex_reach reach)
{
    for (int tries = 0; tries < 10000; ++tries) {
        if (plat_futex_wake(word, reach) == 1) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

}  // namespace

// Whether the waits that `waits` makes on the word end by themselves within about ten seconds
// (a wait left asleep is woken afterwards, so that the test ends).
template <class Waits>
bool waits_end_by_themselves(std::atomic<uint32_t>& word, futex_reach reach, Waits waits)
{
    std::atomic<bool> ended{false};
    std::thread waiter([&] {
        waits();
        ended.store(true);
    });
    for (int tries = 0; tries < 10000 && !ended.load(); ++tries) std::this_thread::sleep_for(1ms);
    const bool by_themselves = ended.load();
    while (!ended.load()) {
        plat_futex_wake(word, reach);
        std::this_thread::sleep_for(1ms);
    }
    waiter.join();
    return by_themselves;
}

TEST(Futex, WaitReturnsAtOnceWhenTheWordHasChanged)
{
    for (const futex_reach reach : {futex_reach::process, futex_reach::shared}) {
        std::atomic<uint32_t> word{1};
        // no limit: a wait that slept on a word no longer 0 would sleep until woken
        EXPECT_TRUE(waits_end_by_themselves(word, reach, [&] { plat_futex_wait(word, 0, reach); }));
    }
}

TEST(Futex, WaitEndsAtItsLimit)
{
    for (const futex_reach reach : {futex_reach::process, futex_reach::shared}) {
        std::atomic<uint32_t> word{0};
        EXPECT_TRUE(waits_end_by_themselves(
            word, reach, [&] { plat_futex_wait(word, 0, reach, 1'000'000); }));  // 1 ms
    }
}

TEST(Futex, NoSleeperNoneWoken)
{
    std::atomic<uint32_t> word{0};
    EXPECT_EQ(plat_futex_wake(word, futex_reach::process), 0);
    EXPECT_EQ(plat_futex_wake(word, futex_reach::shared), 0);
}

TEST(Futex, ProcessWakeReachesAThreadAsleep)
{
    std::atomic<uint32_t> word{0};
    std::thread sleeper([&] { plat_futex_wait(word, 0, futex_reach::process, 30'000'000'000L); });
    const bool reached = wake_a_sleeper(word, futex_reach::process);
    sleeper.join();
    EXPECT_TRUE(reached);
}

// A private futex is keyed by the process's own address space: a wake of one would not reach a
// forked process, whatever memory the word is in.
TEST(Futex, SharedWakeReachesAForkedProcessAsleep)
{
    void* page = mmap(nullptr, sizeof(std::atomic<uint32_t>), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    auto* word = new (page) std::atomic<uint32_t>(0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        plat_futex_wait(*word, 0, futex_reach::shared, 30'000'000'000L);
        _exit(0);
    }
    const bool reached = wake_a_sleeper(*word, futex_reach::shared);
    if (!reached) kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    munmap(page, sizeof(std::atomic<uint32_t>));
    EXPECT_TRUE(reached);
}
