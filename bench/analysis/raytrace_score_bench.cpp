// The ray-trace benchmarks on the bench lens: the score of the program's trace (rays along
// the pupil diagonal of the axial point, surfaces per second times 2e-5) beside its
// ray-surfaces per second, and the compact trace through the built-in lens of 13 surfaces.
#include <benchmark/benchmark.h>

#include "bench/rates.h"

#include "analysis/raytrace_benchmark.h"
#include "bench/analysis/bench_lens.h"
#include "raytrace/ray_record.h"

namespace {

void BM_RaytraceScore(benchmark::State& state)
{
    bench_lens bl;
    const int n = 1000;
    ray_record ray{};
    for (auto _ : state) {
        score_trace_pass(n, 0.0, 0.0, 0.0, lens.imsnbr, &ray);
        benchmark::DoNotOptimize(ray);
    }
    const double surfaces = static_cast<double>(state.iterations()) * n * (lens.imsnbr + 1);
    state.counters["ray_surfaces/s"] = benchmark::Counter(surfaces, benchmark::Counter::kIsRate);
    state.counters["score"] =
        benchmark::Counter(raytrace_score(1, 1, 1.0) * surfaces, benchmark::Counter::kIsRate);
    label_rates(state, false);
}
BENCHMARK(BM_RaytraceScore)->Unit(benchmark::kMillisecond);

void BM_RaytraceSpeed(benchmark::State& state)
{
    const int n = 10000;
    for (auto _ : state) benchmark::DoNotOptimize(benchmark_trace(n, 13));
    state.counters["surfaces/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * n * 13, benchmark::Counter::kIsRate);
    label_rates(state, false);
}
BENCHMARK(BM_RaytraceSpeed)->Unit(benchmark::kMillisecond);

}  // namespace
