// Speed of the analyses on a spot diagram of the Cooke triplet sample (data/len/cooke_triplet.len),
// 129 divisions, on axis, one thread, each beside a plain loop written here that does the
// same job on the same rays, the two timed in turn within every iteration so that a change of
// the machine's speed falls on both alike (CPU time of this thread):
// - the diffraction MTF in x at 11 and 101 frequencies up to the cut-off, beside a sampled
//   autocorrelation of the pupil function: the complex pupil value of every ray made once, then
//   for every frequency the rows sampled at the same midpoints, the values there interpolated
//   linearly between the grid points ("vesk_over_loop", the limit 2);
// - the 37-term Zernike fit beside blocked normal equations: the terms of 64 rays at a time,
//   the upper triangle of the sums updated from them, then a Cholesky solution (the limit 1.5).
#include <benchmark/benchmark.h>

#include "bench/bench_runtime.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "analysis/spot_data.h"
#include "analysis/spot_install.h"
#include "analysis/transfer_function.h"
#include "analysis/zernike_fit.h"
#include "bench/analysis/pupil_road.h"
#include "editing/lens_entry.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "raytrace/update_trace_bridge.h"
#include "lensfile/lens_reader.h"
#include "paraxial/first_order.h"
#include "raytrace/batch_trace.h"
#include "raytrace/evaluation/ray_commands.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/startup.h"
#include "runtime/text_output.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// The CPU times of the program and of the plain loop, each a call, and their ratio.
void report_in_turn(benchmark::State& state, double vesk_s, double loop_s)
{
    const double n = static_cast<double>(state.iterations());
    state.counters["vesk_cpu_ms"] = 1e3 * vesk_s / n;
    state.counters["loop_cpu_ms"] = 1e3 * loop_s / n;
    if (loop_s > 0.0) state.counters["vesk_over_loop"] = vesk_s / loop_s;
    state.SetLabel("CPU time of one thread, timed in turn");
}

// The program's run time with the spot commands, the triplet read and its spot diagram made;
// false when any of it fails.
bool triplet_spot()
{
    static const bool ready = [] {
        if (!bench_runtime_start()) return false;
        spot_diagram_install();
        if (spot_arrays_alloc() != 0) return false;
        set_trace_thread_count(1);
        const std::string file = std::string(VK_SOURCE_DIR) + "/data/len/cooke_triplet.len";
        if (read_lens_file_named(file.c_str(), nullptr) != 0) return false;
        return execute_command_string("spd 0 0 129", 0) == 0 && spot.ray_count > 0;
    }();
    return ready;
}

// The rays of wavelength 0 (the first block of the table).
int first_wavelength_rays() { return spot.rays_per_wavelength[0]; }

// The sampled autocorrelation in x of the rays of wavelength 0 at `frequencies` frequencies up
// to the cut-off: the pupil function a e^{i k W} of each ray once (the half pupil that the
// spot traces on axis mirrored to the whole grid, as the program does), rows of it along x, and for
// every frequency the products P(x - rho) P*(x + rho) at the midpoints of each row's overlap
// with itself, P there linear between the grid points.
std::vector<double> sampled_autocorrelation(int frequencies)
{
    struct sample {
        double p, re, im;
    };
    const double k = lens.uni * 2000.0 * pi / 0.58756;
    std::map<int, std::vector<sample>> by_row;
    double N0 = 0.0;
    for (int i = 0; i < first_wavelength_rays(); ++i) {
        const spot_ray_record& r = spot.rays[i];
        const double re = std::cos(k * r.opd), im = std::sin(k * r.opd);
        by_row[r.grid_y].push_back({r.grid_x * spot.grid_unit, re, im});
        N0 += 1.0;
        if (spot.symmetric) {  // the half pupil traced on axis, completed by its mirror image
            by_row[r.grid_y].push_back({-r.grid_x * spot.grid_unit, re, im});
            N0 += 1.0;
        }
    }
    std::vector<std::vector<sample>> rows;
    for (auto& [key, v] : by_row) {
        std::sort(v.begin(), v.end(), [](const sample& a, const sample& b) { return a.p < b.p; });
        rows.push_back(std::move(v));
    }
    const int D = static_cast<int>(1.0 / (spot.grid_unit * spot.aperture_divisions) + 0.5);
    const double S = 2.0 * D * spot.grid_unit, h = spot.pupil_half_width_x[0];
    const double fc = spot.cutoff_x[0], step = fc / (frequencies - 1);
    std::vector<double> mtf(frequencies, 0.0);
    mtf[0] = 1.0;
    auto at = [S](const std::vector<sample>& row, double x, double* re, double* im) {
        const double u = std::clamp((x - row.front().p) / S, 0.0, row.size() - 1.0);
        const size_t i = std::min(static_cast<size_t>(u), row.size() - 2);
        const double t = u - static_cast<double>(i);
        *re = row[i].re + t * (row[i + 1].re - row[i].re);
        *im = row[i].im + t * (row[i + 1].im - row[i].im);
    };
    for (int j = 1; j < frequencies; ++j) {
        const double rho = j * step * h / fc;
        double re = 0.0, im = 0.0;
        for (const std::vector<sample>& row : rows) {
            if (row.size() < 2) continue;
            const double lo = row.front().p - 0.5 * S + rho, hi = row.back().p + 0.5 * S - rho;
            if (!(hi > lo)) continue;
            const int count = std::max(1, static_cast<int>(std::ceil((hi - lo) / S)));
            const double width = (hi - lo) / count;
            for (int m = 0; m < count; ++m) {
                const double mid = lo + (m + 0.5) * width;
                double r1, i1, r2, i2;
                at(row, mid - rho, &r1, &i1);
                at(row, mid + rho, &r2, &i2);
                re += width / S * (r1 * r2 + i1 * i2);
                im += width / S * (i1 * r2 - r1 * i2);
            }
        }
        mtf[j] = std::sqrt(re * re + im * im) / N0;
    }
    return mtf;
}

void BM_TripletMtfOverSampledAutocorrelation(benchmark::State& state)
{
    if (!triplet_spot()) {
        state.SkipWithError("the triplet's spot diagram failed");
        return;
    }
    const int frequencies = static_cast<int>(state.range(0));
    const double fc = spot.cutoff_x[0], step = fc / (frequencies - 1);
    double vesk_s = 0.0, loop_s = 0.0;
    std::vector<double> modulus;
    for (auto _ : state) {
        const double t0 = thread_cpu_seconds();
        double cutoff = 0.0;
        diffraction_otf_wavelength({.maximum = step * (frequencies - 1), .step = step}, &modulus,
                                   nullptr, &cutoff);
        const double t1 = thread_cpu_seconds();
        const std::vector<double> ref = sampled_autocorrelation(frequencies);
        const double t2 = thread_cpu_seconds();
        benchmark::DoNotOptimize(modulus.data());
        benchmark::DoNotOptimize(ref.data());
        vesk_s += t1 - t0;
        loop_s += t2 - t1;
    }
    report_in_turn(state, vesk_s, loop_s);
}
BENCHMARK(BM_TripletMtfOverSampledAutocorrelation)
    ->Arg(11)
    ->Arg(101)
    ->Unit(benchmark::kMillisecond);

// The 37-term fit of the rays of wavelength 0 about the reference point as the program takes it
// (no shift), by blocked normal equations: the terms of 64 rays at a time, the upper triangle
// of the sums of products updated from them, then the covariances solved by Cholesky.
std::vector<double> blocked_normal_equations()
{
    constexpr int n = zernike_term_count, ld = n + 1, block = 64;
    const double scale = lens.opdw ? lens.uni / (0.58756 * 0.001) : 1.0;
    std::vector<double> A(ld * ld, 0.0), rows(block * ld), sums(ld, 0.0);
    double count = 0.0;
    auto update = [&](int filled) {
        for (int i = 0; i <= n; ++i)
            for (int j = i; j <= n; ++j) {
                double acc = 0.0;
                for (int r = 0; r < filled; ++r) acc += rows[r * ld + i] * rows[r * ld + j];
                A[i * ld + j] += acc;
            }
        for (int r = 0; r < filled; ++r)
            for (int i = 0; i <= n; ++i) sums[i] += rows[r * ld + i];
        count += filled;
    };
    int filled = 0;
    for (int i = 0; i < first_wavelength_rays(); ++i) {
        const spot_ray_record& r = spot.rays[i];
        // the half pupil traced on axis with its mirror image, as the program fits it
        for (const double side : {1.0, -1.0}) {
            if (side < 0.0 && !spot.symmetric) break;
            double* z = &rows[filled * ld];
            zernike_terms(r.grid_y * spot.grid_unit, side * r.grid_x * spot.grid_unit, n - 1, z);
            z[n] = r.opd * scale;
            if (++filled == block) {
                update(filled);
                filled = 0;
            }
        }
    }
    update(filled);
    // Covariances of terms 1 .. n-1 and the data, then L L^T of the terms and the solution.
    std::vector<double> C(ld * ld);
    for (int i = 1; i <= n; ++i)
        for (int j = i; j <= n; ++j)
            C[i * ld + j] = C[j * ld + i] =
                A[i * ld + j] / count - (sums[i] / count) * (sums[j] / count);
    for (int j = 1; j < n; ++j) {
        double d = C[j * ld + j];
        for (int l = 1; l < j; ++l) d -= C[j * ld + l] * C[j * ld + l];
        d = std::sqrt(std::max(d, 1e-300));
        C[j * ld + j] = d;
        for (int i = j + 1; i <= n; ++i) {
            double v = C[i * ld + j];
            for (int l = 1; l < j; ++l) v -= C[i * ld + l] * C[j * ld + l];
            C[i * ld + j] = v / d;
        }
    }
    std::vector<double> c(n, 0.0);
    for (int i = n - 1; i >= 1; --i) {
        double v = C[n * ld + i];
        for (int j = i + 1; j < n; ++j) v -= C[j * ld + i] * c[j];
        c[i] = v / C[i * ld + i];
    }
    return c;
}

void BM_TripletZernikeOverNormalEquations(benchmark::State& state)
{
    if (!triplet_spot()) {
        state.SkipWithError("the triplet's spot diagram failed");
        return;
    }
    double vesk_s = 0.0, loop_s = 0.0;
    for (auto _ : state) {
        const double t0 = thread_cpu_seconds();
        const int r = execute_command_string("zfit 12 0 0 0 0 0", 0);
        const double t1 = thread_cpu_seconds();
        const std::vector<double> c = blocked_normal_equations();
        const double t2 = thread_cpu_seconds();
        if (r != 0) {
            state.SkipWithError("the fit failed");
            break;
        }
        benchmark::DoNotOptimize(c.data());
        vesk_s += t1 - t0;
        loop_s += t2 - t1;
    }
    report_in_turn(state, vesk_s, loop_s);
}
BENCHMARK(BM_TripletZernikeOverNormalEquations)->Unit(benchmark::kMillisecond);

}  // namespace
