// Independent tasks of a tolerancing run (the trials of a Monte Carlo run, the items of a
// sensitivity run) computed in worker processes forked after the set-up: each inherits the
// prepared lens as a private copy, runs its traces on its own thread, never touches windows
// or text output, and returns its results through shared memory by task index. The command
// thread shows the progress and polls the abort key meanwhile. (The derivative passes of damped
// least squares keep their workers for a whole run: optim/forked_crew.h.)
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
    std::atomic<int>* forking = nullptr;  // the next worker id to fork
    std::atomic<int>* pids = nullptr;     // forked_workers_max: the process of each worker
    // forked_workers_max: each worker's process as the worker itself gives it, from its start to
    // its end (0 before and after), and nonzero while the run holds its workers: the two make
    // sure that a worker forked while the run holds them is held too.
    std::atomic<int>* living = nullptr;
    std::atomic<uint32_t>* hold = nullptr;
    // forked_workers_max x 4: when each worker was forked, began, began its tasks and ended its
    // first one (steady-clock nanoseconds, 0 not yet), which the next fitted runs plan with.
    std::atomic<int64_t>* worker_times = nullptr;
    std::atomic<int64_t>* taken = nullptr;  // n: when a worker took each task, 0 not yet
    uint8_t* state = nullptr;               // n
    // The tasks give the same result in whichever process they run and may run twice: the
    // calling thread, with no task left to take, then runs again a task that a worker has held
    // for much longer than a task takes (a worker the scheduler left waiting on a loaded machine).
    bool repeatable = false;
    // What one task is expected to take before task 0 is timed (seconds, 0: unknown), such as
    // one evaluation of the nominal lens for the items that each add a lens update to it. A
    // fitted run whose estimate finds workers faster already with it forks the first worker
    // before task 0, so that the worker starts while task 0 is timed on the calling thread.
    double expected_task_seconds = 0.0;
    void* block = nullptr;
    size_t bytes = 0;
};
bool forked_tasks_alloc(forked_tasks& t, int n);
void forked_tasks_free(forked_tasks& t);
uint8_t forked_task_state(const forked_tasks& t, int i);

// A stop the user may ask for while the tasks run: asked() is polled between tasks (the abort
// key); when it is true, confirmed() asks whether to stop (none: a stop). While it asks, the
// workers hold where they are, using no processor, and a stop ends the run with the tasks that
// were done when asked() was true: what the workers finish afterwards is not counted. Empty: the
// run cannot be stopped.
struct forked_stop {
    std::function<bool()> asked;
    std::function<bool()> confirmed;
};

// Runs task(i) for i = 0..n-1 and stores its nonzero result as the state of i: in `workers`
// forked processes that take the next index from the shared counter, or on the calling thread
// when workers <= 1 or no process can be forked. progress(k) is called whenever the first k
// tasks are done; the stop is polled between tasks and, when the user confirms it, stops the
// run (the workers are killed). The number k of leading tasks done: n, or fewer after a stop. A
// task a dead worker left undone is run on the calling thread.
// With `fit` the count is an upper bound: task 0 runs on the calling thread first, and from its
// time and what forks and worker starts cost on the earlier runs of this process the run takes
// the road that the estimate finds faster: the rest on the calling thread, or in as many forked
// workers as finish them soonest (forked_run_estimate), so that short runs are never slower than
// one worker (with expected_task_seconds, the first worker may already be under way then; it
// ends without a task should the run stay on the calling thread). The workers fork one another
// in a tree: each, once begun, forks the next worker not yet forked while any is left, so that
// the count doubles with each round of forks and the last one starts after about log2(workers)
// forks rather than workers - 1, and a worker that the scheduler starts late holds up no other;
// a calling thread that computes forks only the tree's first worker and computes at once. The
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
                     const std::function<void(int)>& progress, const forked_stop& stop,
                     const forked_handover* handover = nullptr);

// Reaps the workers of earlier runs that have ended; with wait, waits for all of them.
void forked_workers_reap(bool wait);

// What starting forked workers costs, in seconds, as the fitted runs plan with it: `fork` the
// forking process's time in fork() (it copies the page tables), `begin` from the fork to the
// child's first step (the fork, and the scheduler's wait for a processor), `first` what a
// worker's first task takes beyond the others (it faults in private copies of the pages it
// writes and the code it runs). The defaults stand until a forked run has measured them; each
// forked run then moves them halfway to the median of what its forks and workers measured (one
// worker the scheduler kept waiting does not stand for all of them), and each fitted run kept
// on the calling thread a quarter of the way back to the defaults.
struct forked_start_costs {
    double fork = 0.0005, begin = 0.001, first = 0.001;
};
extern forked_start_costs forked_costs;

// The estimated seconds of `tasks` tasks of `per_task` seconds each in `processes` computing
// processes started as forked_tasks_run starts them (with `caller_computes`, the calling thread
// is one of them and forks only the tree's first worker); processes = 1 is the calling thread
// alone. head_start >= 0: a computing caller forked the first worker that many seconds ago (its
// fork is paid, the worker's start partly past).
double forked_run_estimate(int processes, bool caller_computes, int tasks, double per_task,
                           const forked_start_costs& costs, double head_start = -1.0);

// The computing processes, `least` to `workers`, that a run of `tasks` tasks of `per_task`
// seconds is given (1: the calling thread alone, only when least is 1 and no forked road is
// estimated faster): of the forked roads estimated within forked_fit_margin of the soonest, the
// one with the most processes, since a late start of one worker costs less where more share
// the work and the estimates of the larger trees differ little.
constexpr double forked_fit_margin = 0.05;
int forked_fitted_processes(int least, int workers, bool caller_computes, int tasks,
                            double per_task, const forked_start_costs& costs,
                            double head_start = -1.0);
