// Speed of the direct integration over the pupil on the 10-surface lens of the ray-trace
// benchmarks, on axis: its set-up with M = N = 101 (about 10^4 aimed samples) and the two line
// scans of 101 points each, each on one thread and on four within every iteration, so that a
// change of the machine's speed falls on both alike; the ratio "threads_4_over_1" is the
// wall time on one thread over that on four.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "analysis/pupil_integration.h"
#include "analysis/spot_data.h"
#include "bench/analysis/bench_lens.h"
#include "lens/surface_record.h"
#include "raytrace/batch_trace.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/ray_record.h"
#include "runtime/flags.h"

namespace {

double wall_seconds()
{
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

struct integration_bench_lens {
    bench_lens bl;
    bool ready = false;
    integration_bench_lens()
    {
        reference_ray = ray_record{};
        ready = spot_arrays_resize(20000) == 0 && aim_ray(0.0, 0.0, 0) == 0;
        flag_set(flag::reference_ray_valid);
    }
    ~integration_bench_lens()
    {
        spot_arrays_free();
        set_trace_thread_count(0);
    }
    bool set_up(int threads, int count)
    {
        set_trace_thread_count(threads);
        pupil_integration_request q;
        q.divisions = q.lines = count;
        return pupil_integration_setup(q) == 0;
    }
};

void BM_IntegrationSetupThreads4Over1(benchmark::State& state)
{
    integration_bench_lens b;
    if (!b.ready || !b.set_up(1, 101)) {
        state.SkipWithError("the set-up failed");
        return;
    }
    state.counters["samples"] = static_cast<double>(pupil_integration.samples.size());
    double one_s = 0.0, four_s = 0.0;
    for (auto _ : state) {
        const double t0 = wall_seconds();
        b.set_up(1, 101);
        const double t1 = wall_seconds();
        b.set_up(4, 101);
        const double t2 = wall_seconds();
        one_s += t1 - t0;
        four_s += t2 - t1;
    }
    if (four_s > 0.0) state.counters["threads_4_over_1"] = one_s / four_s;
}
BENCHMARK(BM_IntegrationSetupThreads4Over1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_LineScansThreads4Over1(benchmark::State& state)
{
    integration_bench_lens b;
    if (!b.ready || !b.set_up(0, 21)) {
        state.SkipWithError("the set-up failed");
        return;
    }
    constexpr int n = 101;
    std::vector<double> ys(n), xs(n);
    const auto scan = [&](int threads) {
        set_trace_thread_count(threads);
        integration_line_scans(n, 0.01, 0.0, ys.data(), xs.data());
        benchmark::DoNotOptimize(ys.data());
    };
    double one_s = 0.0, four_s = 0.0;
    for (auto _ : state) {
        const double t0 = wall_seconds();
        scan(1);
        const double t1 = wall_seconds();
        scan(4);
        const double t2 = wall_seconds();
        one_s += t1 - t0;
        four_s += t2 - t1;
    }
    if (four_s > 0.0) state.counters["threads_4_over_1"] = one_s / four_s;
}
BENCHMARK(BM_LineScansThreads4Over1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
