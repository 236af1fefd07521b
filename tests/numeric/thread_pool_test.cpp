#include "numeric/thread_pool.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Every iteration runs exactly once, whatever the thread count (more threads than iterations
// included), and the pool is reused from one loop to the next. The larger counts are handed out
// in runs, the last of them shorter than the others.
TEST(ThreadPool, EveryIterationRunsOnce)
{
    for (int threads : {1, 2, 3, 8, 64}) {
        for (int count : {0, 1, 5, 997, 1000, 20011}) {
            std::vector<std::atomic<int>> runs(count);
            parallel_for(count, threads, [&](int i) { runs[i].fetch_add(1); });
            for (int i = 0; i < count; ++i)
                EXPECT_EQ(runs[i].load(), 1) << threads << " threads, iteration " << i;
        }
    }
}

// A loop started from inside a body runs on the thread of that body instead of waiting for the
// pool it is part of.
TEST(ThreadPool, NestedLoopRunsInline)
{
    std::atomic<int> total{0};
    parallel_for(8, 4, [&](int) { parallel_for(10, 4, [&](int j) { total.fetch_add(j); }); });
    EXPECT_EQ(total.load(), 8 * 45);
}

// Loops in quick succession, each with its own body and results that die with it: a worker that
// joins late must never run an iteration of a loop that has returned, nor miss one of the next.
// Some loops follow a pause longer than the workers poll, so that they are woken from sleep;
// loops in a series and brief ones alternate.
TEST(ThreadPool, BackToBackLoopsNeverShareIterations)
{
    for (int loop = 0; loop < 3000; ++loop) {
        const int threads = 2 + loop % 7, count = loop % 5 == 4 ? 100 + loop % 331 : 1 + loop % 13;
        std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
        const auto run = [&] {
            parallel_for(count, threads, [&runs, loop](int i) {
                runs[static_cast<size_t>(i)].fetch_add(1 + loop % 3);
            });
        };
        // half of the loops in a series, whose workers stay ready longer between loops
        if (loop % 2 == 0) {
            const pool_series_scope series;
            run();
        } else {
            run();
        }
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(runs[static_cast<size_t>(i)].load(), 1 + loop % 3)
                << "loop " << loop << ", iteration " << i;
        if (loop % 500 == 499) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Each thread starts on its own contiguous share, the same share on every loop: with each
// thread's first iteration waiting until all threads have started one, no thread can have
// finished its share and taken the start of another's, so the first iteration of every share is
// run by a thread of its own, the calling thread the first share's, and by the same thread loop
// after loop. Counts smaller and larger than the thread count; each iteration runs once.
TEST(ThreadPool, SharesStayWithTheirThreadsFromLoopToLoop)
{
    constexpr int threads = 4;
    for (int count : {3, 4, 5, 64, 1001}) {
        const int used = std::min(count, threads);
        std::vector<std::thread::id> first_owners;
        for (int loop = 0; loop < 5; ++loop) {
            std::vector<std::thread::id> owner(static_cast<size_t>(count));
            std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
            std::atomic<int> started{0};
            parallel_for(count, threads, [&](int i) {
                thread_local int last_loop = -1, last_count = -1;
                if (last_loop != loop || last_count != count) {
                    last_loop = loop;
                    last_count = count;
                    started.fetch_add(1);
                    // A thread that never comes makes the test fail, not hang.
                    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                    while (started.load() < used && std::chrono::steady_clock::now() < give_up)
                        std::this_thread::yield();
                }
                owner[static_cast<size_t>(i)] = std::this_thread::get_id();
                runs[static_cast<size_t>(i)].fetch_add(1);
            });
            for (int i = 0; i < count; ++i) ASSERT_EQ(runs[static_cast<size_t>(i)].load(), 1);
            std::vector<std::thread::id> first;
            for (int t = 0; t < used; ++t)
                first.push_back(owner[static_cast<size_t>(count * t / used)]);
            EXPECT_EQ(first[0], std::this_thread::get_id()) << count << " iterations";
            for (int t = 1; t < used; ++t)
                for (int u = 0; u < t; ++u)
                    EXPECT_NE(first[static_cast<size_t>(t)], first[static_cast<size_t>(u)])
                        << count << " iterations, shares " << u << " and " << t;
            if (loop == 0) {
                first_owners = first;
            } else {
                EXPECT_EQ(first, first_owners) << count << " iterations, loop " << loop;
            }
        }
    }
}

// Workers asleep after a pause are woken for the next loop, every one of them: with one
// iteration a thread, each waiting until all have started, a worker left asleep would hold the
// loop until the wait gives up.
TEST(ThreadPool, EverySleepingWorkerIsWokenForTheNextLoop)
{
    for (const int threads : {2, 8, 15}) {
        for (int loop = 0; loop < 4; ++loop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // long past the polling
            std::atomic<int> started{0};
            std::atomic<bool> gave_up{false};
            std::vector<std::thread::id> owner(static_cast<size_t>(threads));
            parallel_for(threads, threads, [&](int i) {
                started.fetch_add(1);
                const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (started.load() < threads && !gave_up.load())
                    if (std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
                    else gave_up.store(true);
                owner[static_cast<size_t>(i)] = std::this_thread::get_id();
            });
            EXPECT_FALSE(gave_up.load()) << threads << " threads, loop " << loop;
            std::sort(owner.begin(), owner.end());
            EXPECT_EQ(std::unique(owner.begin(), owner.end()) - owner.begin(), threads)
                << threads << " threads, loop " << loop;
        }
    }
}

// A thread that is held up leaves the rest of its share to the others: the first iteration of
// the last share waits until the share's last iteration has run, which only another thread can
// do; the loop ends with every iteration run once.
TEST(ThreadPool, UnfinishedSharesAreTakenByTheOthers)
{
    for (int count : {5, 8, 64, 1000}) {
        std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
        parallel_for(count, 4, [&](int i) {
            if (i == count * 3 / 4)
                while (runs[static_cast<size_t>(count - 1)].load() == 0) std::this_thread::yield();
            runs[static_cast<size_t>(i)].fetch_add(1);
        });
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(runs[static_cast<size_t>(i)].load(), 1) << count << ", iteration " << i;
    }
}

// An iteration may wait for the results of lower ones (the image-quality items and their
// pairs do): the calling thread runs the shares in order from the first, so every lower
// iteration is taken by a running thread before anyone waits for it. Here each iteration waits
// for the one before it, the hardest case; a wait that lasts seconds counts as a hang.
TEST(ThreadPool, AnIterationMayWaitForTheLowerOnes)
{
    for (int count : {3, 16, 200}) {
        std::vector<std::atomic<int>> done(static_cast<size_t>(count));
        std::atomic<bool> hung{false};
        parallel_for(count, 8, [&](int i) {
            const auto start = std::chrono::steady_clock::now();
            while (i > 0 && done[static_cast<size_t>(i - 1)].load() == 0 && !hung.load()) {
                if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5))
                    hung.store(true);
                std::this_thread::yield();
            }
            done[static_cast<size_t>(i)].store(1);
        });
        EXPECT_FALSE(hung.load()) << count;
    }
}

TEST(ThreadPool, CoreCountIsPositive) { EXPECT_GE(processor_core_count(), 1); }

// The count is that of the cores the process may run on, as taskset or a container limits it.
TEST(ThreadPool, CoreCountFollowsTheAffinityMask)
{
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    if (CPU_COUNT(&saved) < 2) GTEST_SKIP() << "one core only";
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < 2; ++c)
        if (CPU_ISSET(c, &saved)) {
            CPU_SET(c, &two);
            ++taken;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    const int n = processor_core_count();
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(n, 2);
}

// VESK_THREADS: a whole number from 1 to 256; anything else is refused (-1), an unset or
// empty value leaves the fallback.
TEST(ThreadPool, ThreadCountFromText)
{
    struct {
        const char* text;
        int count;
    } cases[] = {{nullptr, 7}, {"", 7},
                 {"1", 1},     {"8", 8},
                 {" 12", 12},  {"256", 256},
                 {"257", -1},  {"0", -1},
                 {"-3", -1},   {"four", -1},
                 {"4x", -1},   {"2.5", -1},
                 {"1e3", -1},  {"99999999999999999999", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(thread_count_from_text(c.text, 7), c.count) << (c.text ? c.text : "(unset)");
}

}  // namespace
