/*
 * Runs independent tasks by index in forked processes and in the calling thread together. Each
 * process draws its next index from an atomic counter in a shared mapping and marks the finished
 * task in a state byte behind it. Meanwhile the caller reports progress, reaps ended workers and
 * polls for an abort between its own tasks. Only forked_tasks_alloc sets the counter and states to
 * zero, so each run needs a fresh block, freed afterwards.
 */
#include "tolerance/forked_workers.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <new>
#include <thread>
#include <vector>

#include "raytrace/batch_trace.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"

void* shared_block_alloc(size_t bytes)
{
    // mmap rejects a length of zero, hence at least one byte; forked_tasks_alloc relies on
    // anonymous pages starting as zeros.
    void* p = mmap(nullptr, std::max<size_t>(bytes, 1), PROT_READ | PROT_WRITE,
                   MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void shared_block_free(void* block, size_t bytes)
{
    // bytes must be the size given to shared_block_alloc, so that the same length is unmapped.
    if (block) munmap(block, std::max<size_t>(bytes, 1));
}

bool forked_tasks_alloc(forked_tasks& t, int n)
{
    t = forked_tasks{};
    // The counter on a cache line of its own, the states after it.
    constexpr size_t line = 64;
    const size_t bytes = line + static_cast<size_t>(std::max(n, 0));
    void* p = shared_block_alloc(bytes);
    if (!p) return false;
    t.n = n;
    t.block = p;
    t.bytes = bytes;
    // Only the counter is constructed; the zero-filled state bytes already read as pending.
    t.next = new (p) std::atomic<int>(0);
    t.state = static_cast<uint8_t*>(p) + line;
    return true;
}

void forked_tasks_free(forked_tasks& t)
{
    shared_block_free(t.block, t.bytes);
    t = forked_tasks{};
}

uint8_t forked_task_state(const forked_tasks& t, int i)
{
    // Pairs with the release store in run_one: whoever sees a nonzero state also sees the results
    // the task wrote before it.
    return std::atomic_ref<uint8_t>(t.state[i]).load(std::memory_order_acquire);
}

namespace {

void run_one(forked_tasks& t, const std::function<uint8_t(int)>& task, int i)
{
    const uint8_t s = task(i);
    // A result of 0 is stored as 1, because 0 means pending and the task would be run again.
    std::atomic_ref<uint8_t>(t.state[i]).store(s ? s : 1, std::memory_order_release);
}

// Stops at the first gap: states 1, 1, 0, 1 give 2.
int leading_done(const forked_tasks& t, int from)
{
    while (from < t.n && forked_task_state(t, from) != 0) ++from;
    return from;
}

int run_here(forked_tasks& t, int from, const std::function<uint8_t(int)>& task,
             const std::function<void(int)>& progress, const std::function<bool()>& abort)
{
    t.workers_used = 1;
    for (int i = from; i < t.n; ++i) {
        progress(i);
        run_one(t, task, i);
        if (abort()) return i + 1;
    }
    return t.n;
}

}  // namespace

int forked_tasks_run(forked_tasks& t, int workers, bool fit,
                     const std::function<uint8_t(int)>& task,
                     const std::function<void(int)>& progress, const std::function<bool()>& abort)
{
    workers = std::min(workers, t.n);
    if (workers <= 1) return run_here(t, 0, task, progress, abort);
    double per_task = 0.0;
    if (fit) {
        const auto start = std::chrono::steady_clock::now();
        progress(0);
        run_one(t, task, 0);
        if (abort()) return 1;
        per_task = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // With 1 ms for task 0 and 102 tasks, 0.101 / 0.002 allows at most 50 workers.
        workers = std::clamp(static_cast<int>(per_task * (t.n - 1) / forked_worker_start_cost), 1,
                             workers);
        t.next->store(1);
        if (workers <= 1) return run_here(t, 1, task, progress, abort);
    }
    // Text still buffered at the fork would be copied into every worker and could be written
    // twice.
    output_sync();
    std::fflush(nullptr);
    // The calling thread computes too, so it is one of the workers. Another worker is forked
    // only while the tasks left keep it busy for twice what a fork and a start cost: on a
    // loaded machine a fork alone can take as long as many short tasks.
    const int remaining = t.n - t.next->load();
    std::vector<pid_t> pids;
    double fork_seconds = 0.0;
    for (int w = 1; w < workers; ++w) {
        if (fit && w > 1) {
            const double per_fork = fork_seconds / (w - 1);
            // For a third process (w = 2), 100 tasks of 0.1 ms leave 3.3 ms each; with forks of 1
            // ms the limit is 6 ms, so forking stops.
            if (per_task * remaining / (w + 1) < 2.0 * (per_fork + forked_worker_start_cost)) break;
        }
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            // A worker: its own single-threaded traces (the trace pool's threads stayed with
            // the parent), no text output, no windows.
            set_trace_thread_count(1);
            preference_set_flag(PREF_OUTPUT_SWITCH, 0);
            for (int i = t.next->fetch_add(1); i < t.n; i = t.next->fetch_add(1))
                run_one(t, task, i);
            // Skips the exit handlers and stream flushes inherited from the parent.
            _exit(0);
        }
        // The workers already forked carry on; with none, the loop below computes everything here.
        if (pid < 0) break;
        fork_seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        pids.push_back(pid);
    }
    t.workers_used = static_cast<int>(pids.size()) + 1;
    int completed = 0, shown = -1;
    bool stopped = false, exhausted = false;
    for (;;) {
        if (!stopped && !exhausted) {
            const int i = t.next->fetch_add(1);
            if (i < t.n) run_one(t, task, i);
            else exhausted = true;
        }
        completed = leading_done(t, completed);
        if (completed > shown) {
            shown = completed;
            progress(std::min(completed, t.n - 1));
        }
        int running = 0;
        for (pid_t& pid : pids) {
            if (pid <= 0) continue;
            int status = 0;
            // A reaped pid is zeroed so that it is neither waited for nor killed later, when the
            // system may have reused it.
            if (waitpid(pid, &status, WNOHANG) == pid) pid = 0;
            else ++running;
        }
        if (running == 0 && (exhausted || stopped)) break;
        // The loop goes on after the kill until every worker is reaped.
        if (!stopped && abort()) {
            stopped = true;
            for (pid_t pid : pids)
                if (pid > 0) kill(pid, SIGKILL);
        }
        if (exhausted || stopped) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    completed = leading_done(t, 0);
    if (!stopped && completed < t.n) {
        // An index drawn by a worker that died is never handed out again, so its task is still
        // pending here.
        for (int i = completed; i < t.n; ++i)
            if (forked_task_state(t, i) == 0) run_one(t, task, i);
        completed = t.n;
    }
    return completed;
}
