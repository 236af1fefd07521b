// Speed of the lens update: one update of a 20-surface lens (ten elements in air), with a
// marginal-height solve on the last surface, with and without a media resolution, and with
// an edge-thickness solve that takes its sags from the ray trace.
#include <benchmark/benchmark.h>

#include "bench/rates.h"

#include <vector>

#include "bench/analysis/bench_lens.h"
#include "lens/lens_data.h"
#include "lens/update.h"
#include "raytrace/update_trace_bridge.h"

namespace {

struct bench_lens {
    std::vector<double> glass;
    bench_lens()
    {
        static bool allocated = false;
        if (!allocated) {
            lens_alloc();
            lens_update_use_ray_trace();
            allocated = true;
        }
        bench_alternating_lens(20, 0.01, &glass);
        surfaces[20].thtyp = 5;
        lens.media_changed = 1;
        lens_update(nullptr);
    }
};

void BM_LensUpdate20(benchmark::State& state)
{
    bench_lens b;
    for (auto _ : state) {
        lens.lens_changed = 1;
        benchmark::DoNotOptimize(lens_update(nullptr));
    }
    state.SetItemsProcessed(state.iterations());
    label_rates(state, false);
}
BENCHMARK(BM_LensUpdate20);

void BM_LensUpdate20WithMedia(benchmark::State& state)
{
    bench_lens b;
    for (auto _ : state) {
        lens.media_changed = 1;
        benchmark::DoNotOptimize(lens_update(nullptr));
    }
    state.SetItemsProcessed(state.iterations());
    label_rates(state, false);
}
BENCHMARK(BM_LensUpdate20WithMedia);

void BM_LensUpdate20EdgeSolves(benchmark::State& state)
{
    bench_lens b;
    for (int i = 1; i <= 19; i += 2) {
        surfaces[i].thtyp = 9;
        surfaces[i].thdat = 6.0;
        surfaces[i].thdat2 = 1.0;
    }
    for (auto _ : state) benchmark::DoNotOptimize(lens_update(nullptr));
    state.SetItemsProcessed(state.iterations());
    label_rates(state, false);
}
BENCHMARK(BM_LensUpdate20EdgeSolves);

}  // namespace
