// Inner loops of the analyses: the 2-D FFT of the PSF/MTF code, an LU solve of a
// damped-least-squares sized system and the SVD of a tall least-squares matrix; and the fixed
// cost of one loop on the thread pool, the floor under every parallel step of an analysis, and
// the scaling a loop with nothing serial in it reaches on all cores.
#include <benchmark/benchmark.h>

#include "bench/rates.h"
#include "bench/scaling.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "numeric/complex.h"
#include "numeric/fft.h"
#include "numeric/linalg.h"
#include "numeric/memory.h"
#include "numeric/random.h"
#include "numeric/thread_pool.h"

namespace {

void BM_Fft2d(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::vector<complex> grid(static_cast<size_t>(n) * n);
    random_uniform(11);
    for (auto& e : grid) e = {random_uniform(0), random_uniform(0)};
    int direction = 0;
    for (auto _ : state) {
        fft_2d(grid.data(), grid.data(), n, n, direction);
        direction ^= 1;  // forward and back keeps the values bounded
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n) * n);
    label_rates(state, false);
}
BENCHMARK(BM_Fft2d)->RangeMultiplier(2)->Range(64, 1024)->Unit(benchmark::kMicrosecond);

double** random_matrix(int rows, int cols, bool dominant)
{
    auto** a = reinterpret_cast<double**>(mem_alloc_2d(rows, cols, sizeof(double)));
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            a[i][j] = 2.0 * random_uniform(0) - 1.0 + (dominant && i == j ? cols : 0.0);
    return a;
}

void BM_LuDecomposeSolve(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    random_uniform(12);
    double** a = random_matrix(n, n, true);
    std::vector<double> b(n, 1.0), x(n);
    for (auto _ : state) {
        lu_decompose(a, n, 1);
        lu_solve(b.data(), x.data());
        benchmark::DoNotOptimize(x.data());
    }
    linalg_free_work();
    mem_free_2d(a);
}
BENCHMARK(BM_LuDecomposeSolve)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_SvdDecomposeSolve(benchmark::State& state)
{
    const int m = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
    random_uniform(13);
    double** a = random_matrix(m, n, false);
    std::vector<double> b(m, 1.0), x(n);
    for (auto _ : state) {
        svd_decompose(a, m, n, 1);
        svd_solve(0.0, b.data(), x.data());
        benchmark::DoNotOptimize(x.data());
    }
    linalg_free_work();
    mem_free_2d(a);
}
BENCHMARK(BM_SvdDecomposeSolve)->Args({100, 60})->Unit(benchmark::kMicrosecond);

// One loop of one iteration per thread on the pool, each iteration doing nothing: what a
// parallel step costs before it does any work (waking or reaching the workers, handing out
// the iterations, waiting for the last one). Back-to-back loops, so the workers are still
// polling when the next one comes, as they are within an analysis.
void BM_PoolEmptyLoop(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    std::vector<int> touched(static_cast<size_t>(threads) * 16, 0);
    for (auto _ : state) {
        parallel_for(threads, threads, [&](int i) { touched[static_cast<size_t>(i) * 16]++; });
        benchmark::ClobberMemory();
    }
    state.SetLabel("wall time of one loop");
}
BENCHMARK(BM_PoolEmptyLoop)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(15)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// A loop of independent iterations with no serial step (bench/scaling.h), on one thread and on
// every core, of as much work as the argument says in microseconds of one thread: the ceiling
// of the "scaling" the analyses' benchmarks print for loops of that size on this machine (the
// loops' fixed cost and the cores' unequal speeds when all are busy, without any data shared),
// itself set against the same loop in as many processes at once. "scaling" starts the loop on
// every core right after the one on one thread, when the workers have gone to sleep, as the
// benchmarks that time both do; "scaling_ready" repeats it at once, with the workers still
// polling.
void BM_PoolScalingCeiling(benchmark::State& state)
{
    const double seconds = 1e-6 * static_cast<double>(state.range(0));
    const int threads = processor_core_count();
    scaling_meter meter(threads, scaling_reference::share_nothing);
    double one = 0.0, ready = 0.0;
    const scaling_work loop = [&](int t) {
        const double s = pool_ceiling_loop_seconds(seconds, t);
        if (!meter.timing()) return s;
        if (t > 1) ready += pool_ceiling_loop_seconds(seconds, t);
        else one += s;
        return s;
    };
    for (auto _ : state) {
        meter.step(loop);
        benchmark::ClobberMemory();
    }
    meter.report(state);
    state.counters["scaling_ready"] = thread_scaling(one, ready, threads);
}
BENCHMARK(BM_PoolScalingCeiling)
    ->Arg(200)
    ->Arg(2000)
    ->Arg(15000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// How soon the workers pick up a loop published after they have been idle for a while (the
// argument, in milliseconds): long enough for them to have gone to sleep. The calling thread
// holds its own iteration until every other iteration has started (or 50 ms have passed), so
// that it steals none of them; each iteration notes when it started, after the publishing
// call. Counters: the median and 90th percentile of those start delays over every iteration
// of every loop ("wake"), and of the last start of each loop ("last", when the loop's work
// can begin on all threads), in microseconds.
void BM_PoolWakeAfterIdle(benchmark::State& state)
{
    const int idle_ms = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    using clock = std::chrono::steady_clock;
    std::vector<double> wake, last;
    std::vector<clock::time_point> started(static_cast<size_t>(threads));
    std::atomic<int> started_count{0};
    parallel_for(threads, threads, [](int) {});  // the workers exist
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(idle_ms));
        started_count.store(0);
        const clock::time_point published = clock::now();
        parallel_for(threads, threads, [&](int i) {
            if (i > 0) {
                started[static_cast<size_t>(i)] = clock::now();
                started_count.fetch_add(1);
                return;
            }
            const clock::time_point give_up = clock::now() + std::chrono::milliseconds(50);
            while (started_count.load() < threads - 1 && clock::now() < give_up)
                std::this_thread::yield();
        });
        double latest = 0.0;
        for (int i = 1; i < threads; ++i) {
            const double us = std::chrono::duration<double, std::micro>(
                                  started[static_cast<size_t>(i)] - published)
                                  .count();
            wake.push_back(us);
            latest = std::max(latest, us);
        }
        last.push_back(latest);
    }
    const auto percentile = [](std::vector<double> v, double q) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
    };
    state.counters["wake_median_us"] = percentile(wake, 0.5);
    state.counters["wake_p90_us"] = percentile(wake, 0.9);
    state.counters["last_median_us"] = percentile(last, 0.5);
    state.counters["last_p90_us"] = percentile(last, 0.9);
    state.SetLabel("start of each worker's iteration after the loop is published");
}
BENCHMARK(BM_PoolWakeAfterIdle)
    ->Args({1, 8})
    ->Args({20, 8})
    ->Args({1, 4})
    ->Args({20, 4})
    ->Iterations(200)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
