// Speed of the spot diagram: the grid of 129 divisions (12972 rays a wavelength) at three
// wavelengths through the 10-surface lens of the ray-trace benchmarks, start, trace,
// evaluation, storage and sums, on 1, 2, 4 and 8 threads (wall-clock rate).
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "analysis/spot_compute.h"
#include "analysis/spot_data.h"
#include "analysis/spot_trace.h"
#include "bench/analysis/bench_lens.h"
#include "lens/surface_record.h"
#include "raytrace/batch_trace.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/ray_record.h"
#include "raytrace/trace_plan.h"

namespace {

void BM_SpotDiagram129(benchmark::State& state)
{
    bench_lens bl;
    if (spot_arrays_alloc() != 0) {
        state.SkipWithError("no spot arrays");
        return;
    }
    reference_ray = ray_record{};
    if (aim_ray(0.0, 0.0, 0) != 0) {
        state.SkipWithError("the reference ray failed");
        return;
    }
    const int threads = static_cast<int>(state.range(0));
    set_trace_thread_count(threads);
    long long rays = 0;
    for (auto _ : state) {
        spot.aperture_divisions = 129.0;
        spot.symmetric = 0;
        spot.polychromatic = 1;
        spot.reference_wavelength = 0;
        spot.apodise = 0;
        for (int w = 0; w < spot.wavelength_capacity; ++w) spot.rays_per_wavelength[w] = 0;
        spot.ray_count = 0;
        if (trace_spot_grid() != 0) {
            state.SkipWithError("the grid trace failed");
            break;
        }
        compute_spot_sums();
        rays += spot.ray_count;
        benchmark::DoNotOptimize(spot.opd_rms);
    }
    set_trace_thread_count(0);
    state.counters["rays_per_s"] =
        benchmark::Counter(static_cast<double>(rays), benchmark::Counter::kIsRate);
    state.counters["rays_per_s_per_thread"] =
        benchmark::Counter(static_cast<double>(rays) / threads, benchmark::Counter::kIsRate);
    state.counters["rays"] = static_cast<double>(spot.ray_count);
    spot_arrays_free();
}
BENCHMARK(BM_SpotDiagram129)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();

}  // namespace
