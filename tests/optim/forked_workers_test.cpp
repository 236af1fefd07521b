// The forked workers of a tolerancing run: every task runs exactly once, in whichever of the
// processes of the tree, and its result comes back by index; a run returns once the tasks are
// done and its workers are reaped afterwards; an abort stops the workers.
#include "optim/forked_workers.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Per task: how often it ran, in which process and what it computed.
struct task_log {
    std::atomic<int> runs[1000];
    std::atomic<int> process[1000];
    double value[1000];
};

class ForkedWorkers : public ::testing::Test {
protected:
    void SetUp() override
    {
        log = static_cast<task_log*>(shared_block_alloc(sizeof(task_log)));
        ASSERT_NE(log, nullptr);
    }
    void TearDown() override
    {
        forked_workers_reap(true);
        shared_block_free(log, sizeof(task_log));
    }
    // n tasks on `workers`; task i stores i * i + 0.5 and returns i % 200 + 1.
    int run(forked_tasks& t, int n, int workers, bool fit = false, int abort_after = -1)
    {
        EXPECT_TRUE(forked_tasks_alloc(t, n));
        int shown = 0;
        return forked_tasks_run(
            t, workers, fit,
            [this](int i) {
                log->runs[i].fetch_add(1);
                log->process[i].store(getpid());
                log->value[i] = i * static_cast<double>(i) + 0.5;
                // Long enough that every worker of the tree gets some of the tasks.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                return static_cast<uint8_t>(i % 200 + 1);
            },
            [&shown](int k) { shown = k; },
            forked_stop{[&shown, abort_after] { return abort_after >= 0 && shown >= abort_after; },
                        {}});
    }
    // How many of the first n tasks ran in a process other than this one.
    int tasks_elsewhere(int n) const
    {
        int others = 0;
        for (int i = 0; i < n; ++i) others += log->process[i].load() != getpid();
        return others;
    }
    task_log* log = nullptr;
};

TEST_F(ForkedWorkers, EveryTaskRunsOnceForAnyNumberOfWorkers)
{
    for (const int workers : {1, 2, 3, 5, 8, 13}) {
        SCOPED_TRACE(workers);
        for (auto& r : log->runs) r.store(0);
        forked_tasks t;
        const int n = 600;
        ASSERT_EQ(run(t, n, workers), n);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(log->runs[i].load(), 1) << i;
            EXPECT_EQ(log->value[i], i * static_cast<double>(i) + 0.5) << i;
            EXPECT_EQ(forked_task_state(t, i), i % 200 + 1) << i;
        }
        EXPECT_GE(t.workers_used, 1);
        EXPECT_LE(t.workers_used, workers);
        if (workers > 1) {
            // The tasks were spread over processes of the tree, the caller being one of them.
            EXPECT_GT(tasks_elsewhere(n), 0);
            EXPECT_GT(t.workers_used, 1);
            // Every worker of the count was forked, once: whichever process forked it, each id
            // has a process of its own.
            std::vector<int> pids;
            for (int w = 1; w < workers; ++w) pids.push_back(t.pids[w].load());
            std::sort(pids.begin(), pids.end());
            EXPECT_GT(pids.front(), 0);
            EXPECT_EQ(std::adjacent_find(pids.begin(), pids.end()), pids.end());
            EXPECT_EQ(t.workers_used, workers);
        }
        forked_tasks_free(t);
    }
}

// Each worker is started on a processor of its own, but not pinned there: it runs with the
// processors its parent may use, so that the scheduler can still move it off a busy one.
TEST_F(ForkedWorkers, WorkersKeepTheProcessorsOfTheirParent)
{
    cpu_set_t own;
    ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
    forked_tasks t;
    const int n = 200;
    ASSERT_TRUE(forked_tasks_alloc(t, n));
    ASSERT_EQ(forked_tasks_run(
                  t, std::max(2, CPU_COUNT(&own)), false,
                  [this](int i) {
                      cpu_set_t set;
                      sched_getaffinity(0, sizeof set, &set);
                      log->runs[i].store(CPU_COUNT(&set));
                      log->process[i].store(getpid());
                      std::this_thread::sleep_for(std::chrono::microseconds(200));
                      return uint8_t{1};
                  },
                  [](int) {}, forked_stop{}),
              n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(log->runs[i].load(), CPU_COUNT(&own)) << i;
    EXPECT_GT(tasks_elsewhere(n), 0);
    forked_tasks_free(t);
}

TEST_F(ForkedWorkers, WorkersAreReapedAfterTheRun)
{
    forked_tasks t;
    ASSERT_EQ(run(t, 200, 8), 200);
    forked_tasks_free(t);
    forked_workers_reap(true);
    // No child of this process is left, ended or not (the grandchildren were reaped by the
    // workers that forked them).
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// A block kept from an earlier run comes back zero-filled, and what a worker of the earlier run
// wrote there does not show.
TEST_F(ForkedWorkers, AKeptBlockComesBackCleared)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto* block = static_cast<double*>(shared_block_alloc(5000 * sizeof(double)));
        ASSERT_NE(block, nullptr);
        for (int i = 0; i < 5000; ++i) ASSERT_EQ(block[i], 0.0) << i;
        forked_tasks t;
        ASSERT_TRUE(forked_tasks_alloc(t, 100));
        EXPECT_EQ(forked_tasks_run(
                      t, 4, false,
                      [block](int i) {
                          for (int k = 0; k < 50; ++k) block[i * 50 + k] = i + 1.0;
                          return uint8_t{1};
                      },
                      [](int) {}, forked_stop{}),
                  100);
        for (int i = 0; i < 5000; ++i) ASSERT_EQ(block[i], i / 50 + 1.0) << i;
        forked_tasks_free(t);
        shared_block_free(block, 5000 * sizeof(double));
    }
}

TEST_F(ForkedWorkers, ShortTasksAreNotWorthAWorker)
{
    forked_tasks t;
    ASSERT_TRUE(forked_tasks_alloc(t, 20));
    const int k = forked_tasks_run(
        t, 8, true, [](int) { return uint8_t{1}; }, [](int) {}, forked_stop{});
    EXPECT_EQ(k, 20);
    EXPECT_EQ(t.workers_used, 1);
    forked_tasks_free(t);
}

TEST_F(ForkedWorkers, AnAbortStopsTheWorkers)
{
    for (auto& r : log->runs) r.store(0);
    forked_tasks t;
    const int k = run(t, 1000, 4, false, 50);
    EXPECT_GE(k, 50);
    EXPECT_LT(k, 1000);
    forked_workers_reap(true);
    // Nothing runs on after the run has returned.
    int ran = 0;
    for (auto& r : log->runs) ran += r.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    int later = 0;
    for (auto& r : log->runs) later += r.load();
    EXPECT_EQ(later, ran);
    for (int i = 0; i < k; ++i) EXPECT_NE(forked_task_state(t, i), 0) << i;
    forked_tasks_free(t);
}

// The state letter of a process as /proc shows it ('T' stopped, 'R' running, ...); 0 when gone.
char process_state(pid_t pid)
{
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return 0;
    char line[512] = {};
    const size_t got = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    const char* close = std::strrchr(line, ')');  // the name may hold blanks
    return got > 0 && close && close[1] == ' ' ? close[2] : 0;
}

// While the question of a stop is up the workers hold: the workers that lived when the stop was
// asked are stopped, one forked in that moment waits on the hold instead, and no task ends;
// Cancel ends the run with the tasks done when the stop was asked for (those that the workers
// finish afterwards do not count), OK lets every task run once.
TEST_F(ForkedWorkers, WorkersHoldWhileTheStopQuestionIsUp)
{
    for (const bool stops : {true, false}) {
        SCOPED_TRACE(stops ? "Cancel" : "OK");
        for (auto& r : log->runs) r.store(0);
        forked_tasks t;
        ASSERT_TRUE(forked_tasks_alloc(t, 1000));
        auto ran = [this] {
            int n = 0;
            for (auto& r : log->runs) n += r.load();
            return n;
        };
        int shown = 0, questions = 0, held = 0, alive = 0, during = -1, after = -1;
        const forked_handover handover{[] {}, [] { return -10; }};
        const forked_stop stop{
            [&] { return shown >= 50 && questions == 0; },
            [&] {
                ++questions;
                // a stop reaches a process a moment after it is sent
                for (int w = 1; w < forked_workers_max; ++w) {
                    const pid_t pid = t.living[w].load();
                    if (pid <= 0) continue;
                    ++alive;
                    char state = 0;
                    for (int k = 0;
                         k < 400 && (state = process_state(pid)) && state != 'T' && state != 't';
                         ++k)
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    held += state == 'T' || state == 't';
                }
                during = ran();
                // the question stays up long enough for the workers to
                // finish the run many times over, were they not held
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                after = ran();
                return stops;
            }};
        const int k = forked_tasks_run(
            t, 4, false,
            [this](int i) {
                log->runs[i].fetch_add(1);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                return uint8_t{1};
            },
            [&shown](int done) { shown = done; }, stop, &handover);
        EXPECT_EQ(questions, 1);
        EXPECT_GT(alive, 0);
        // A worker that said where it lives only after the stop went out is not stopped but
        // waits on the hold; that no task ends while the question is up is the check for it.
        EXPECT_GT(held, 0);
        EXPECT_LE(held, alive);
        EXPECT_EQ(after, during);
        if (stops) {
            // the leading tasks done when asked: at most what had run by then, and all done
            EXPECT_GE(k, 50);
            EXPECT_LE(k, during);
            for (int i = 0; i < k; ++i) EXPECT_NE(forked_task_state(t, i), 0) << i;
        } else {
            EXPECT_EQ(k, 1000);
            for (int i = 0; i < 1000; ++i) ASSERT_EQ(log->runs[i].load(), 1) << i;
        }
        forked_workers_reap(true);
        forked_tasks_free(t);
    }
}

// A caller that leaves computes no task once its workers run: leave() is called once, and
// every task still runs once, in the workers. With one worker nothing is forked and the caller
// computes all tasks without leaving.
TEST_F(ForkedWorkers, ACallerThatLeavesComputesNoTask)
{
    for (const int workers : {1, 2, 5}) {
        SCOPED_TRACE(workers);
        for (auto& r : log->runs) r.store(0);
        forked_tasks t;
        ASSERT_TRUE(forked_tasks_alloc(t, 300));
        int leaves = 0, rejoins = 0;
        const forked_handover handover{[&] { ++leaves; }, [&] { return ++rejoins, 0; }};
        ASSERT_EQ(forked_tasks_run(
                      t, workers, false,
                      [this](int i) {
                          log->runs[i].fetch_add(1);
                          log->process[i].store(getpid());
                          std::this_thread::sleep_for(std::chrono::microseconds(100));
                          return uint8_t{1};
                      },
                      [](int) {}, forked_stop{}, &handover),
                  300);
        EXPECT_EQ(leaves, workers > 1 ? 1 : 0);
        EXPECT_EQ(rejoins, 0);
        EXPECT_GE(t.workers_used, 1);
        EXPECT_LE(t.workers_used, workers);
        for (int i = 0; i < 300; ++i) {
            ASSERT_EQ(log->runs[i].load(), 1) << i;
            if (workers > 1) {
                EXPECT_NE(log->process[i].load(), getpid()) << i;
            }
        }
        forked_tasks_free(t);
    }
}

// A worker killed in the middle of a task after the caller has left: the caller rejoins and
// runs what is left undone; when it cannot rejoin, the run gives the leading tasks done. (Two
// workers, both forked by the caller, so that the killed one leaves no worker of its own.)
TEST_F(ForkedWorkers, TasksOfAKilledWorkerAreRunAfterARejoin)
{
    for (const bool can_rejoin : {true, false}) {
        SCOPED_TRACE(can_rejoin);
        for (auto& r : log->runs) r.store(0);
        forked_tasks t;
        const int n = 200, killed = 40;
        ASSERT_TRUE(forked_tasks_alloc(t, n));
        int rejoins = 0;
        const pid_t caller = getpid();
        const forked_handover handover{[] {}, [&] { return ++rejoins, can_rejoin ? 0 : -10; }};
        const int k = forked_tasks_run(
            t, 2, false,
            [this, caller](int i) {
                if (log->runs[i].fetch_add(1) == 0 && i == killed && getpid() != caller)
                    raise(SIGKILL);
                log->process[i].store(getpid());
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                return uint8_t{1};
            },
            [](int) {}, forked_stop{}, &handover);
        EXPECT_EQ(rejoins, 1);
        if (can_rejoin) {
            ASSERT_EQ(k, n);
            EXPECT_EQ(log->process[killed].load(), caller);
            for (int i = 0; i < n; ++i) EXPECT_NE(forked_task_state(t, i), 0) << i;
        } else {
            EXPECT_EQ(k, killed);
            EXPECT_EQ(forked_task_state(t, killed), 0);
        }
        forked_tasks_free(t);
        forked_workers_reap(true);
    }
}

// A task that a worker holds far longer than a task takes is run again on the calling thread
// once nothing is left to take, when the tasks are repeatable; the run then returns with every
// result in place while that worker is still on it. Without `repeatable` every task runs once
// (the other tests).
TEST_F(ForkedWorkers, ACallerRunsAgainATaskThatAStalledWorkerHolds)
{
    for (auto& r : log->runs) r.store(0);
    forked_tasks t;
    const int n = 60;
    ASSERT_TRUE(forked_tasks_alloc(t, n));
    t.repeatable = true;
    const pid_t caller = getpid();
    // The worker stalls on the first task it takes, for two seconds.
    std::atomic<int>* const stalled = &log->process[998];
    std::atomic<int>* const worker_done = &log->process[999];
    stalled->store(-1);
    worker_done->store(0);
    const int k = forked_tasks_run(
        t, 2, false,
        [this, caller, stalled, worker_done](int i) {
            log->runs[i].fetch_add(1);
            log->value[i] = i * static_cast<double>(i) + 0.5;
            int none = -1;
            if (getpid() != caller && stalled->compare_exchange_strong(none, i)) {
                std::this_thread::sleep_for(std::chrono::seconds(2));
                worker_done->store(1);
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            return uint8_t{1};
        },
        [](int) {}, forked_stop{});
    ASSERT_EQ(k, n);
    EXPECT_EQ(worker_done->load(), 0);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(log->value[i], i * static_cast<double>(i) + 0.5) << i;
        EXPECT_NE(forked_task_state(t, i), 0) << i;
        // The worker took a task before the caller had done all of them (else nothing ran twice).
        EXPECT_EQ(log->runs[i].load(), i == stalled->load() ? 2 : 1) << i;
    }
    forked_tasks_free(t);
    forked_workers_reap(true);
}

// A forked copy of the program (not one of the run's workers) shares the blocks its parent
// keeps for later runs: it maps a block of its own rather than clear and reuse one of them,
// whose workers may still be reading it.
TEST_F(ForkedWorkers, AForkedCopyMapsItsOwnBlocks)
{
    const size_t bytes = 3000;
    void* kept = shared_block_alloc(bytes);
    ASSERT_NE(kept, nullptr);
    static_cast<char*>(kept)[0] = 'k';
    shared_block_free(kept, bytes);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        void* own = shared_block_alloc(bytes);
        const char same = own == kept ? 1 : 0;
        (void)!write(p[1], &same, 1);
        _exit(0);
    }
    ASSERT_GT(pid, 0);
    char same = 2;
    ASSERT_EQ(read(p[0], &same, 1), 1);
    waitpid(pid, nullptr, 0);
    close(p[0]);
    close(p[1]);
    EXPECT_EQ(same, 0);
    EXPECT_EQ(static_cast<char*>(kept)[0], 'k');
    // The parent still reuses its own.
    EXPECT_EQ(shared_block_alloc(bytes), kept);
    shared_block_free(kept, bytes);
}

// A run that expects its tasks to pay for workers forks the first one before it times task 0.
// When task 0 then shows the tasks too short for any worker, that worker ends without a task:
// every task runs once on the caller, no child is left once the workers are reaped, and a later
// run forks its workers as before.
TEST_F(ForkedWorkers, AWorkerForkedBeforeTheFirstTaskEndsWhenTheRunStaysHere)
{
    const forked_start_costs kept = forked_costs;
    forked_costs = forked_start_costs{};
    for (auto& r : log->runs) r.store(0);
    forked_tasks t;
    const int n = 20;
    ASSERT_TRUE(forked_tasks_alloc(t, n));
    t.expected_task_seconds = 0.01;
    ASSERT_EQ(forked_tasks_run(
                  t, 4, true,
                  [this](int i) {
                      log->runs[i].fetch_add(1);
                      log->process[i].store(getpid());
                      return uint8_t{1};
                  },
                  [](int) {}, forked_stop{}),
              n);
    forked_costs = kept;
    EXPECT_GT(t.pids[1].load(), 0);  // forked before task 0
    EXPECT_EQ(t.workers_used, 1);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(log->runs[i].load(), 1) << i;
        EXPECT_EQ(log->process[i].load(), getpid()) << i;
    }
    forked_tasks_free(t);
    forked_workers_reap(true);
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    for (auto& r : log->runs) r.store(0);
    forked_tasks later;
    ASSERT_EQ(run(later, 300, 4), 300);
    for (int i = 0; i < 300; ++i) EXPECT_EQ(log->runs[i].load(), 1) << i;
    EXPECT_GT(tasks_elsewhere(300), 0);
    forked_tasks_free(later);
}

// When task 0 confirms what the run expected, the worker forked before it computes: it was
// forked before task 0 ended, and the tasks are spread over the processes, each run once.
TEST_F(ForkedWorkers, AWorkerForkedBeforeTheFirstTaskTakesTasks)
{
    const forked_start_costs kept = forked_costs;
    forked_costs = forked_start_costs{};
    for (auto& r : log->runs) r.store(0);
    forked_tasks t;
    const int n = 100;
    ASSERT_TRUE(forked_tasks_alloc(t, n));
    t.expected_task_seconds = 0.002;
    std::atomic<int64_t> first_done{0};
    ASSERT_EQ(forked_tasks_run(
                  t, 4, true,
                  [this, &first_done](int i) {
                      log->runs[i].fetch_add(1);
                      log->process[i].store(getpid());
                      std::this_thread::sleep_for(std::chrono::milliseconds(2));
                      if (i == 0)
                          first_done.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                               std::chrono::steady_clock::now().time_since_epoch())
                                               .count());
                      return uint8_t{1};
                  },
                  [](int) {}, forked_stop{}),
              n);
    forked_costs = kept;
    EXPECT_EQ(log->process[0].load(), getpid());
    // Worker 1's fork time (the first of its four times) before task 0 ended.
    const int64_t forked = t.worker_times[4].load();
    EXPECT_GT(forked, 0);
    EXPECT_LT(forked, first_done.load());
    EXPECT_GT(t.workers_used, 1);
    for (int i = 0; i < n; ++i) EXPECT_EQ(log->runs[i].load(), 1) << i;
    EXPECT_GT(tasks_elsewhere(n), 0);
    forked_tasks_free(t);
}

// Start costs measured during a brief overload keep a fitted run on the calling thread, which
// measures none; they wear off run by run, and tasks that pay for a worker get one again.
TEST_F(ForkedWorkers, StartCostsOfAnOverloadWearOff)
{
    const forked_start_costs kept = forked_costs;
    forked_costs = {1.0, 1.0, 1.0};
    int runs = 0, workers_used = 1;
    for (; runs < 40 && workers_used == 1; ++runs) {
        forked_tasks t;
        ASSERT_TRUE(forked_tasks_alloc(t, 30));
        EXPECT_EQ(forked_tasks_run(
                      t, 4, true,
                      [](int) {
                          std::this_thread::sleep_for(std::chrono::milliseconds(1));
                          return uint8_t{1};
                      },
                      [](int) {}, forked_stop{}),
                  30);
        workers_used = t.workers_used;
        forked_tasks_free(t);
        if (runs == 0) {
            EXPECT_EQ(workers_used, 1);
            EXPECT_LT(forked_costs.fork, 1.0);
        }
    }
    forked_costs = kept;
    EXPECT_GT(workers_used, 1) << runs;
    forked_workers_reap(true);
}

// The estimate of a forked run, by hand: with a fork of 0.5 ms, a child that begins 1 ms after
// it is forked and a first task 1 ms longer, 39 tasks of 0.25 ms on the caller and one worker
// end when the caller (ready after its fork at 0.5 ms) and the worker (ready at 2 ms) have
// shared the 9.75 ms: T = (9.75 + 0.5 + 2) / 2 = 6.125 ms, half a task more for the last one.
// Three processes: the worker forks the third (it begins at 1 + 1 = 2 ms, the worker is ready at
// 1 + 0.5 + 1 = 2.5 ms and the third at 3 ms): (9.75 + 0.5 + 2.5 + 3) / 3 = 5.25 ms. One process
// is the tasks' own time. Tasks of 10 microseconds are faster on the caller alone for any count.
TEST(ForkedRunEstimate, MatchesTheTreeByHand)
{
    const forked_start_costs c{0.0005, 0.001, 0.001};
    EXPECT_DOUBLE_EQ(forked_run_estimate(1, true, 39, 0.00025, c), 39 * 0.00025);
    EXPECT_NEAR(forked_run_estimate(2, true, 39, 0.00025, c), 0.006125 + 0.000125, 1e-12);
    EXPECT_NEAR(forked_run_estimate(3, true, 39, 0.00025, c), 0.00525 + 0.000125, 1e-12);
    // A caller that leaves forks both: at 0 (begins 1 ms, ready 2 ms) and at 0.5 ms (begins and
    // is ready at 1.5 and 2.5 ms): (9.75 + 2 + 2.5) / 2 = 7.125 ms.
    EXPECT_NEAR(forked_run_estimate(2, false, 39, 0.00025, c), 0.007125 + 0.000125, 1e-12);
    for (int w = 2; w <= 15; ++w)
        EXPECT_GT(forked_run_estimate(w, true, 39, 0.00001, c), 39 * 0.00001) << w;
}

// A caller that forked the first worker 0.4 ms ago has paid its fork and computes from now; the
// worker begins 0.6 ms from now and is ready at 1.6 ms: (9.75 + 0 + 1.6) / 2 = 5.675 ms, half a
// task more. A worker already begun is ready after its first task's extra: (9.75 + 1) / 2.
TEST(ForkedRunEstimate, AFirstWorkerForkedEarlierIsPartlyUnderWay)
{
    const forked_start_costs c{0.0005, 0.001, 0.001};
    EXPECT_NEAR(forked_run_estimate(2, true, 39, 0.00025, c, 0.0004), 0.005675 + 0.000125, 1e-12);
    EXPECT_NEAR(forked_run_estimate(2, true, 39, 0.00025, c, 0.002), 0.005375 + 0.000125, 1e-12);
    EXPECT_DOUBLE_EQ(forked_run_estimate(1, true, 39, 0.00025, c, 0.0004), 39 * 0.00025);
}

// The count a fitted run is given: the calling thread alone where no forked road is estimated
// faster; else of the counts estimated within the margin of the soonest, the largest.
TEST(ForkedFittedProcesses, TheLargestCountNearTheSoonestOrTheCallerAlone)
{
    const forked_start_costs c{0.0005, 0.001, 0.001};
    EXPECT_EQ(forked_fitted_processes(1, 10, true, 39, 0.00001, c), 1);
    for (const double per_task : {0.00025, 0.001, 0.004}) {
        SCOPED_TRACE(per_task);
        const int chosen = forked_fitted_processes(1, 10, true, 39, per_task, c);
        ASSERT_GT(chosen, 1);
        double soonest = 39 * per_task;
        for (int w = 2; w <= 10; ++w)
            soonest = std::min(soonest, forked_run_estimate(w, true, 39, per_task, c));
        EXPECT_LE(forked_run_estimate(chosen, true, 39, per_task, c),
                  (1 + forked_fit_margin) * soonest);
        for (int w = chosen + 1; w <= 10; ++w)
            EXPECT_GT(forked_run_estimate(w, true, 39, per_task, c),
                      (1 + forked_fit_margin) * soonest)
                << w;
    }
    // Long tasks: every worker pays.
    EXPECT_EQ(forked_fitted_processes(1, 10, true, 39, 0.004, c), 10);
    // Once a worker is forked the caller alone is no longer a choice.
    EXPECT_GE(forked_fitted_processes(2, 10, true, 39, 0.00001, c), 2);
}

}  // namespace
