// Speed of the FFT point spread function on the 10-surface lens of the ray-trace benchmarks,
// on axis, on all cores. Each benchmark times the analysis and its limit in turn within every
// iteration, so that a change of the machine's speed falls on both alike, and gives their
// ratio as a counter:
// - "psf_over_fft": compute_psf_fft at N 256, P 128 over one fft_2d of 256 x 256 per
//   wavelength (one wavelength, then three), direct sampling;
// - "psf_over_spot": the same sampled on the reference sphere over the spot diagram with
//   exit-pupil sampling on a grid of the same count;
// - "coupling_over_fft": the coupling into a Gaussian (field, mode, overlap) over one FFT;
// - the PSF of a 1024 grid with its encircled energy on one thread and on four;
// - the pupil sampling on one thread and on four (wall time), of the plain samples and of the
//   polarized trace of the same samples (their exit fields), with the scaling counters of
//   bench/scaling.h ("speed_up" the time on one over that on four, "scaling" that over four,
//   each beside the machine's own ceiling).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "analysis/mode_coupling.h"
#include "analysis/psf_fft.h"
#include "analysis/psf_measures.h"
#include "analysis/pupil_rays.h"
#include "analysis/ray_jones.h"
#include "analysis/spot_data.h"
#include "analysis/spot_trace.h"
#include "bench/analysis/bench_lens.h"
#include "bench/scaling.h"
#include "lens/condition_records.h"
#include "lens/surface_record.h"
#include "numeric/fft.h"
#include "numeric/memory.h"
#include "polar/trace/polarization_params.h"
#include "polar/trace/polarization_state.h"
#include "raytrace/batch_trace.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/ray_record.h"

namespace {

double wall_seconds()
{
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

constexpr int N = 256, P = 128;

// The bench lens with its reference ray on axis and a spot set-up record.
struct psf_bench_lens {
    bench_lens bl;
    spot_setup_block setup{};
    double** grid = nullptr;
    std::vector<complex> fft_buffer;
    bool ready = false;
    psf_bench_lens() : fft_buffer(static_cast<size_t>(N) * N)
    {
        setup.sdad = 17.03;
        lens.spot_setup_record = &setup;
        pupil_search_service = {pupil_limits, trace_pupil_ray};
        reference_ray = ray_record{};
        grid = reinterpret_cast<double**>(mem_alloc_2d(N, N, sizeof(double)));
        ready = grid && spot_arrays_alloc() == 0 && aim_ray(0.0, 0.0, 0) == 0;
        for (size_t i = 0; i < fft_buffer.size(); ++i)
            fft_buffer[i] = {static_cast<double>(i % 7), static_cast<double>(i % 3)};
    }
    ~psf_bench_lens()
    {
        mem_free_2d(grid);
        spot_arrays_free();
        lens.spot_setup_record = nullptr;
        set_trace_thread_count(0);
    }
    bool psf(int poly)
    {
        double dx = 0.0, e = 0.0;
        return compute_psf_fft(grid, &dx, &e, poly, 0, N, P) == 0;
    }
    void fft() { fft_2d(fft_buffer.data(), fft_buffer.data(), N, N, 0); }
};

// The PSF over `ffts` FFTs of the same size; poly 1 takes the lens's three wavelengths.
void psf_over_fft(benchmark::State& state, int poly, int ffts)
{
    psf_bench_lens b;
    if (!b.ready || !b.psf(poly)) {
        state.SkipWithError("the PSF failed");
        return;
    }
    double psf_s = 0.0, fft_s = 0.0;
    for (auto _ : state) {
        const double t0 = wall_seconds();
        b.psf(poly);
        const double t1 = wall_seconds();
        for (int i = 0; i < ffts; ++i) b.fft();
        const double t2 = wall_seconds();
        psf_s += t1 - t0;
        fft_s += t2 - t1;
    }
    if (fft_s > 0.0) state.counters["psf_over_fft"] = psf_s / fft_s;
}

void BM_PsfOverFft(benchmark::State& state) { psf_over_fft(state, 0, 1); }
BENCHMARK(BM_PsfOverFft)->UseRealTime();

void BM_PsfThreeWavelengthsOverFft(benchmark::State& state) { psf_over_fft(state, 1, 3); }
BENCHMARK(BM_PsfThreeWavelengthsOverFft)->UseRealTime();

// Sampled on the reference sphere, over the spot diagram with exit-pupil sampling of as many
// rays.
void BM_PsfImageSpaceOverSpot(benchmark::State& state)
{
    psf_bench_lens b;
    b.setup.sdis = 1;
    spot.aperture_divisions = P;
    spot.symmetric = 0;
    spot.polychromatic = 0;
    spot.reference_wavelength = 0;
    spot.apodise = 0;
    auto spot_diagram = [] {
        spot.ray_count = 0;
        return trace_spot_grid_limited();
    };
    if (!b.ready || !b.psf(0) || spot_diagram() != 0) {
        state.SkipWithError("the PSF or the spot diagram failed");
        return;
    }
    double psf_s = 0.0, spot_s = 0.0;
    for (auto _ : state) {
        const double t0 = wall_seconds();
        b.psf(0);
        const double t1 = wall_seconds();
        spot_diagram();
        const double t2 = wall_seconds();
        psf_s += t1 - t0;
        spot_s += t2 - t1;
    }
    state.counters["spot_rays"] = spot.ray_count;
    if (spot_s > 0.0) state.counters["psf_over_spot"] = psf_s / spot_s;
}
BENCHMARK(BM_PsfImageSpaceOverSpot)->UseRealTime();

void BM_CouplingOverFft(benchmark::State& state)
{
    psf_bench_lens b;
    std::vector<complex> A(static_cast<size_t>(N) * N), B(A.size());
    auto coupling = [&] {
        double dx = 0.0, sum = 0.0;
        if (compute_image_field_fft(A.data(), &dx, 0, N, P, &sum) != 0) return false;
        gaussian_mode_field(B.data(), dx, 0.004, 0.0, 0.0, 0.0, 0.0, 0, N);
        benchmark::DoNotOptimize(overlap_integral(A.data(), B.data(), N * N, N));
        return true;
    };
    if (!b.ready || !coupling()) {
        state.SkipWithError("the coupling failed");
        return;
    }
    double coupling_s = 0.0, fft_s = 0.0;
    for (auto _ : state) {
        const double t0 = wall_seconds();
        coupling();
        const double t1 = wall_seconds();
        b.fft();
        const double t2 = wall_seconds();
        coupling_s += t1 - t0;
        fft_s += t2 - t1;
    }
    if (fft_s > 0.0) state.counters["coupling_over_fft"] = coupling_s / fft_s;
}
BENCHMARK(BM_CouplingOverFft)->UseRealTime();

// The PSF of a 1024 grid (512 pupil samples across, one wavelength) and the radii of its
// encircled energy fractions 0.1 .. 0.9 over the whole window, on one thread and on four
// (bench/scaling.h): the FFT's rows and columns and the energy sums go over the pool.
void BM_Psf1024WithEnergyThreads4Over1(benchmark::State& state)
{
    psf_bench_lens b;
    constexpr int big = 1024, pupil = 512;
    double** grid = reinterpret_cast<double**>(mem_alloc_2d(big, big, sizeof(double)));
    double radii[10] = {};
    const auto psf_and_energy = [&](int threads) {
        set_trace_thread_count(threads);
        double dx = 0.0, e = 0.0;
        if (compute_psf_fft(grid, &dx, &e, 0, 0, big, pupil) != 0) return false;
        psf_energy_request q;
        q.out = radii;
        q.count = 10;
        q.step = 0.1;
        q.fraction_mode = 1;
        return psf_encircled_energy(q, grid, 0.0, 0.0, big, big - 1) == 0;
    };
    if (!grid || !b.ready || !psf_and_energy(1)) {
        state.SkipWithError("the PSF failed");
        mem_free_2d(grid);
        return;
    }
    scaling_meter meter(4, scaling_reference::share_nothing);
    for (auto _ : state) meter.step([&](int t) { return seconds_of([&] { psf_and_energy(t); }); });
    meter.report(state);
    state.counters["radius_of_half"] = radii[5];
    mem_free_2d(grid);
}
BENCHMARK(BM_Psf1024WithEnergyThreads4Over1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The pupil sampling alone (12868 rays) on one thread and on four.
void BM_PupilSamplingThreads4Over1(benchmark::State& state)
{
    psf_bench_lens b;
    std::vector<complex> buffer(static_cast<size_t>(N) * N);
    auto sample = [&](int threads) {
        set_trace_thread_count(threads);
        double a = 0.0, e = 0.0;
        return psf_pupil_direct(buffer.data(), &a, &e, 0, N, P, P) == 0;
    };
    if (!b.ready || !sample(1)) {
        state.SkipWithError("the sampling failed");
        return;
    }
    scaling_meter meter(4);
    for (auto _ : state) meter.step([&](int t) { return seconds_of([&] { sample(t); }); });
    meter.report(state);
}
BENCHMARK(BM_PupilSamplingThreads4Over1)->UseRealTime();

// The exit fields of the same 12868 pupil samples on one thread and on four.
void BM_PolarizedSamplingThreads4Over1(benchmark::State& state)
{
    psf_bench_lens b;
    std::vector<jones_point> points;
    for (int r = 0; r < P; ++r)
        for (int c = 0; c < P; ++c) {
            const double fy = (1.0 - 1.0 / P) - r * (2.0 / P), fx = c * (2.0 / P) + 1.0 / P - 1.0;
            if (fx * fx + fy * fy <= 1.0) points.push_back({nullptr, fy, fx});
        }
    std::vector<exit_field_row> rows(points.size());
    for (size_t i = 0; i < points.size(); ++i) points[i].row = &rows[i];
    polarization_params_ensure();
    spot_note_polarization_degree();
    if (!b.ready || pupil_polarization_setup_command() != 0) {
        state.SkipWithError("the polarization set-up failed");
        return;
    }
    auto sample = [&](int threads) {
        set_trace_thread_count(threads);
        ray_jones_amplitudes(static_cast<int>(points.size()), 0, lens.imsnbr,
                             [&](int i) { return points[static_cast<size_t>(i)]; });
    };
    scaling_meter meter(4);
    for (auto _ : state) meter.step([&](int t) { return seconds_of([&] { sample(t); }); });
    state.counters["rays"] = static_cast<double>(points.size());
    meter.report(state);
}
BENCHMARK(BM_PolarizedSamplingThreads4Over1)->UseRealTime();

}  // namespace
