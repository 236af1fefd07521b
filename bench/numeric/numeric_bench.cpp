// Inner loops of the analyses: the 2-D FFT of the PSF/MTF code, an LU solve of a
// damped-least-squares sized system and the SVD of a tall least-squares matrix; and the fixed
// cost of one loop on the thread pool, the floor under every parallel step of an analysis, and
// the scaling a loop with nothing serial in it reaches on all cores.
#include <benchmark/benchmark.h>

#include "bench/rates.h"

#include <algorithm>
#include <chrono>
#include <cmath>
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

// Under a microsecond of arithmetic that stays in registers: eight independent chains of
// multiplies and adds, so that it runs at the core's throughput rather than at one chain's
// latency.
double register_work(int seed)
{
    double a[8];
    for (int k = 0; k < 8; ++k) a[k] = seed + k;
    for (int i = 0; i < 300; ++i)
        for (double& x : a) x = x * 1.0000001 + 1e-9;
    double s = 0.0;
    for (const double x : a) s += x;
    return s;
}

// A loop of independent iterations with no serial step, on one thread and on every core, of as
// much work as the argument says in microseconds of one thread: the ceiling of the "scaling"
// the analyses' benchmarks print for loops of that size on this machine (the loops' fixed cost
// and the cores' unequal speeds when all are busy, without any data shared). "scaling" starts
// the loop on every core right after the one on one thread, when the workers have gone to
// sleep, as the benchmarks that time both do; "scaling_ready" repeats it at once, with the
// workers still polling.
void BM_PoolScalingCeiling(benchmark::State& state)
{
    using clock_type = std::chrono::steady_clock;
    const double micros = static_cast<double>(state.range(0));
    const int threads = processor_core_count();
    std::vector<double> out(64 * 1024);
    const auto body = [&out](int i) { out[static_cast<size_t>(i)] = register_work(i); };
    // the iterations counted from one thread's rate on the loop's own road
    const auto t0 = clock_type::now();
    parallel_for(4000, 1, body);
    const double per = std::chrono::duration<double>(clock_type::now() - t0).count() / 4000;
    const int count =
        std::clamp(static_cast<int>(micros * 1e-6 / per), 1, static_cast<int>(out.size()));
    double one = 0.0, many = 0.0, ready = 0.0;
    for (auto _ : state) {
        const auto a = clock_type::now();
        parallel_for(count, 1, body);
        const auto b = clock_type::now();
        parallel_for(count, threads, body);
        const auto c = clock_type::now();
        parallel_for(count, threads, body);
        const auto d = clock_type::now();
        one += std::chrono::duration<double>(b - a).count();
        many += std::chrono::duration<double>(c - b).count();
        ready += std::chrono::duration<double>(d - c).count();
        benchmark::ClobberMemory();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["threads"] = threads;
    state.counters["one_thread_ms"] = 1e3 * one / n;
    state.counters["threads_ms"] = 1e3 * many / n;
    state.counters["scaling"] = one / many / threads;
    state.counters["scaling_ready"] = one / ready / threads;
}
BENCHMARK(BM_PoolScalingCeiling)
    ->Arg(200)
    ->Arg(2000)
    ->Arg(15000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
