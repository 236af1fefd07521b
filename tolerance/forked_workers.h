// Independent tasks of a tolerancing run (the trials of a Monte Carlo run, the items of a
// sensitivity run) computed in worker processes forked after the set-up: each inherits the
// prepared lens as a private copy, runs its traces on its own thread, never touches windows
// or text output, and returns its results through shared memory by task index. The command
// thread shows the progress and polls the abort key meanwhile.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

// Memory that forked workers and the command thread share (zero-filled); null when it
// cannot be mapped. Freed blocks are kept mapped for the next runs (a few, up to 64 MB each).
void* shared_block_alloc(size_t bytes);
void shared_block_free(void* block, size_t bytes);

// The most worker processes of one run.
constexpr int forked_workers_max = 256;

// The task states of one run: 0 pending, else what the task returned (never 0).
struct forked_tasks {
    int n = 0;
    int workers_used = 0;                 // the processes the last run computed in (1: none forked)
    std::atomic<int>* next = nullptr;     // the next task index to hand out
    std::atomic<int>* planned = nullptr;  // the workers of the run, once the first is forked
    std::atomic<int>* pids = nullptr;     // forked_workers_max: the process of each worker
    uint8_t* state = nullptr;             // n
    void* block = nullptr;
    size_t bytes = 0;
};
bool forked_tasks_alloc(forked_tasks& t, int n);
void forked_tasks_free(forked_tasks& t);
uint8_t forked_task_state(const forked_tasks& t, int i);

// Runs task(i) for i = 0..n-1 and stores its nonzero result as the state of i: in `workers`
// forked processes that take the next index from the shared counter, or on the calling thread
// when workers <= 1 or no process can be forked. progress(k) is called whenever the first k
// tasks are done; abort() is polled between tasks and, when true, stops the run (the workers
// are killed). The number k of leading tasks done: n, or fewer after an abort. A task a dead
// worker left undone is run on the calling thread.
// With `fit` the count is an upper bound: task 0 runs on the calling thread first, and only as
// many workers are forked as the remaining tasks keep busy for longer than a worker costs to
// start (its copied pages and its exit), so that short runs are never slower than one worker.
// The workers fork one another in a tree (each process forks in turn while the count doubles),
// so that the last one starts after about log2(workers) forks rather than workers - 1, and the
// run returns once every task is done: the workers' exits are not waited for (they are reaped
// by the next run, or by forked_workers_reap).
//
// With a handover whose `leave` is set, the calling thread computes no task once it has forked
// its workers (the tree then has one worker more, so as many processes compute): it calls
// leave() instead, which may put back what the tasks needed (the lens a run prepared) while
// the workers compute, and then only watches them. Should a dead worker leave tasks undone,
// rejoin() makes the calling thread able to run them again (0), or the run returns the leading
// tasks done (nonzero, or no rejoin). leave is not called when no worker could be forked.
struct forked_handover {
    std::function<void()> leave;
    std::function<int()> rejoin;
};
int forked_tasks_run(forked_tasks& t, int workers, bool fit,
                     const std::function<uint8_t(int)>& task,
                     const std::function<void(int)>& progress, const std::function<bool()>& abort,
                     const forked_handover* handover = nullptr);

// Reaps the workers of earlier runs that have ended; with wait, waits for all of them.
void forked_workers_reap(bool wait);

// What one forked worker costs to start and end besides its fork, in seconds of its own time:
// its first task faults in private copies of the pages it writes (0.5 to 0.8 ms more than the
// later tasks, measured on the Monte Carlo trials of the Cooke triplet and on the sensitivity
// items of the 40-surface lens), and its exit frees them.
constexpr double forked_worker_start_cost = 0.002;
