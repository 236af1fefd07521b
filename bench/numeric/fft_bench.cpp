// The 2-D FFT (numeric/fft.h) beside a reference library's transform of the same array, and
// on one thread beside four.
// - BM_FftAgainstReference/N: one N x N forward transform (N 256 to 4096), ours and the reference's (the
//   fastest plan it finds for the size, one thread, in place) in turn in every iteration;
//   "ours_ms" and "reference_ms" are the means and "ratio" the one over the other (1: as fast,
//   2: twice the time). Built only where the reference library's headers were found at
//   configure time; it is never linked into the program.
// - BM_FftThreads/N: ours on one thread and on four in every iteration, with the scaling
//   counters of bench/scaling.h ("speed_up" is the time on one over that on four).
#include <benchmark/benchmark.h>

#include "bench/scaling.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "numeric/complex.h"
#include "numeric/fft.h"
#include "numeric/random.h"

#ifdef VK_FFT_REFERENCE
#include <fftw3.h>
#endif

namespace {

std::vector<complex> random_grid(int n)
{
    std::vector<complex> grid(static_cast<size_t>(n) * n);
    random_uniform(11);
    for (auto& e : grid) e = {random_uniform(0), random_uniform(0)};
    return grid;
}

#ifdef VK_FFT_REFERENCE
void BM_FftAgainstReference(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<complex> start = random_grid(n);
    std::vector<complex> ours = start;
    const size_t count = start.size();
    auto* theirs = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * count));
    // the same sign as direction 0 (exp(+2 pi i ...)); planning overwrites the array
    fftw_plan plan = fftw_plan_dft_2d(n, n, theirs, theirs, FFTW_BACKWARD, FFTW_MEASURE);
    double ours_s = 0.0, theirs_s = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        ours = start;
        for (size_t i = 0; i < count; ++i) {
            theirs[i][0] = start[i].re;
            theirs[i][1] = start[i].im;
        }
        state.ResumeTiming();
        ours_s += seconds_of([&] { fft_2d(ours.data(), ours.data(), n, n, 0, 1); });
        theirs_s += seconds_of([&] { fftw_execute(plan); });
        benchmark::ClobberMemory();
    }
    // the two agree (the largest difference relative to the largest value)
    double diff = 0.0, size = 0.0;
    for (size_t i = 0; i < count; ++i) {
        diff = std::max(
            {diff, std::fabs(ours[i].re - theirs[i][0]), std::fabs(ours[i].im - theirs[i][1])});
        size = std::max({size, std::fabs(theirs[i][0]), std::fabs(theirs[i][1])});
    }
    fftw_destroy_plan(plan);
    fftw_free(theirs);
    const double k = 1e3 / static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours_s * k;
    state.counters["reference_ms"] = theirs_s * k;
    state.counters["ratio"] = theirs_s > 0.0 ? ours_s / theirs_s : 0.0;
    state.counters["relative_difference"] = size > 0.0 ? diff / size : 0.0;
    state.SetLabel("one thread; ratio = our time / the reference's");
}
BENCHMARK(BM_FftAgainstReference)
    ->RangeMultiplier(2)
    ->Range(256, 4096)
    ->Unit(benchmark::kMillisecond);
#endif

void BM_FftThreads(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::vector<complex> grid = random_grid(n);
    int direction = 0;
    const scaling_work transform = [&](int threads) {
        // forward and back in turn keeps the values bounded
        direction ^= 1;
        return seconds_of([&] { fft_2d(grid.data(), grid.data(), n, n, direction, threads); });
    };
    scaling_meter meter(4, scaling_reference::share_nothing);
    for (auto _ : state) meter.step(transform);
    meter.report(state);
}
BENCHMARK(BM_FftThreads)->Arg(1024)->Arg(2048)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
