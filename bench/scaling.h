// What the benchmarks that print a scaling figure share: the same work timed on one thread and
// on N in every iteration, and beside it the machine's own ceiling for that work, so that a
// ratio below linear can be read against what the machine gives rather than against N.
//
// The ceiling is the share-nothing run: the one-thread work in N processes at once, released
// together, each timing itself (nothing is shared between them but the machine: its cores,
// caches, memory bandwidth and the other builds it runs). A work shorter than
// `scaling_short_work_seconds` on one thread would be timed mostly in the processes' uneven
// start, so it is compared instead with the pool's own ceiling: a loop of independent register
// arithmetic of the same length on one thread and on N (as BM_PoolScalingCeiling times it).
//
// Counters, the same names in every benchmark (see `scaling_counter`):
//   threads                    N, the threads (or worker processes) of the parallel run
//   one_thread_ms, threads_ms  the work's time on one and on N, mean of the iterations
//   speed_up                   one_thread_ms / threads_ms
//   scaling                    speed_up / N, 1 for linear
//   processes_ms               the median process's time in the share-nothing run
//   share_nothing              one_thread_ms / processes_ms: N processes' scaling, the ceiling
//   scaling_of_share_nothing   scaling / share_nothing
//   pool_ceiling               (short work) the scaling of the register loop of the same length
//   scaling_of_pool_ceiling    (short work) scaling / pool_ceiling
#pragma once

#include <benchmark/benchmark.h>

#include <sched.h>

#include <chrono>
#include <functional>
#include <string>

// The counters' names, each written once here.
namespace scaling_counter {
inline constexpr const char* threads = "threads";
inline constexpr const char* one_thread_ms = "one_thread_ms";
inline constexpr const char* threads_ms = "threads_ms";
inline constexpr const char* speed_up = "speed_up";
inline constexpr const char* scaling = "scaling";
inline constexpr const char* processes_ms = "processes_ms";
inline constexpr const char* share_nothing = "share_nothing";
inline constexpr const char* scaling_of_share_nothing = "scaling_of_share_nothing";
inline constexpr const char* pool_ceiling = "pool_ceiling";
inline constexpr const char* scaling_of_pool_ceiling = "scaling_of_pool_ceiling";
}  // namespace scaling_counter

// Below this much one-thread work the ceiling is the pool loop's, not the share-nothing run's.
inline constexpr double scaling_short_work_seconds = 2e-3;

// The share-nothing run repeats shorter work in each process until it lasts about this long,
// so that the processes' uneven start is small beside the time they run together.
inline constexpr double scaling_overlap_seconds = 20e-3;

// The work of one comparison on `threads` threads (or workers), returning the seconds it took
// by its own clock, so that a set-up it leaves out of the timing stays out.
using scaling_work = std::function<double(int threads)>;

// The seconds f() takes on the wall clock.
template <class F>
double seconds_of(F&& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The scaling of a run on `threads` threads that took `many` seconds against `one` on one
// thread: 1 for linear.
inline double thread_scaling(double one, double many, int threads)
{
    return many > 0.0 && threads > 0 ? one / (many * threads) : 0.0;
}

// Which ceiling the meter compares with: chosen by the length of the one-thread work, the
// share-nothing run whatever the length (for the pool's own ceiling loop), or both (for work
// near the limit between them, so that each figure shows whichever side it falls on).
enum class scaling_reference { by_length, share_nothing, both };

// Accumulates the comparisons of a benchmark's iterations and sets its counters.
class scaling_meter {
public:
    explicit scaling_meter(int threads, scaling_reference reference = scaling_reference::by_length)
        : threads_(threads), reference_(reference)
    {
    }

    // One iteration: work(1), work(N), then the ceiling of the same work (after a share-nothing
    // run, work(1) once more untimed; before the first iteration, work(1) once to warm it).
    void step(const scaling_work& work);

    // Sets the counters named in scaling_counter (with `prefix` before each, for a benchmark
    // that compares more than one work).
    void report(benchmark::State& state, const std::string& prefix = {}) const;

    int threads() const { return threads_; }

    // True while the work is called for the two timed runs of an iteration, false for the
    // runs that only warm it and in the share-nothing processes: a work that keeps figures of
    // its own beside its time adds them up only then.
    bool timing() const { return timing_; }

private:
    int threads_;
    scaling_reference reference_;
    int steps_ = 0;
    bool timing_ = false;
    int repeats_ = 1;  // the work's runs in each process of the share-nothing run
    bool pool_ceiling_ = false, share_nothing_ = false;  // the ceilings measured
    double one_ = 0.0, many_ = 0.0;
    double processes_ = 0.0;  // the sum of the share-nothing runs' median process times
    int process_runs_ = 0;
    double ceiling_one_ = 0.0, ceiling_many_ = 0.0;
};

// The share-nothing run: work(1) in `processes` forked processes at once, each having run it
// once before the release (so that each times warm work, as the threads do), released together,
// each then running it `repeats` times; the median of their mean times, or 0 when a process
// could not be started or did not report.
double share_nothing_seconds(const scaling_work& work, int processes, int repeats = 1);

// The pool's ceiling loop: independent iterations of register arithmetic, about `seconds` of
// one thread's work, on `threads` threads; returns its wall seconds. Its first call counts the
// iterations that make the length on this machine.
double pool_ceiling_loop_seconds(double seconds, int threads);

// While one lives, the process runs on the first `count` processors it was allowed: every thread
// it has (the pool's workers among them), those it starts and the processes it forks, so that
// a run on one thread, on `count` and the share-nothing processes all use the same cores. The
// processors allowed before come back at its end. pinned() is false (nothing changed) when the
// process may run on fewer than `count`.
class pinned_cores {
public:
    explicit pinned_cores(int count);
    ~pinned_cores();
    pinned_cores(const pinned_cores&) = delete;
    pinned_cores& operator=(const pinned_cores&) = delete;
    bool pinned() const { return pinned_; }

private:
    cpu_set_t before_{};
    bool pinned_ = false;
};
