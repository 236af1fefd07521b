#include "analysis/psf_fft.h"

#include "analysis/opd_fit.h"
#include "analysis/pupil_rays.h"
#include "analysis/ray_jones.h"
#include "analysis/spot_compute.h"
#include "analysis/spot_data.h"
#include "lens/condition_records.h"
#include "lens/surface_record.h"
#include "numeric/fft.h"
#include "numeric/memory.h"
#include "numeric/thread_pool.h"
#include "numeric/unwritten_vector.h"
#include "raytrace/batch_trace.h"
#include "raytrace/image_eval.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "raytrace/trace_drivers.h"
#include "runtime/flags.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "messages/psf.h"
#include "messages/runtime_tables.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

int fft_grid_size(int n)
{
    if (n < 32) return 16;
    if (n >= 8192) return 64;
    int g = 32;
    while (g * 2 <= n) g *= 2;
    return g;
}

void fft_checkerboard(complex* a, int n)
{
    if (n < 2) return;
    // row by row over the pool: each element only changes its sign
    parallel_for(n, n >= 256 ? trace_thread_count() : 1, [&](int r) {
        for (int c = 1 - (r & 1); c < n; c += 2) {
            complex& z = a[static_cast<size_t>(r) * n + c];
            z.re = -z.re;
            z.im = -z.im;
        }
    });
}

double psf_image_index(int w) { return std::fabs(spot_image_index(w)); }

double psf_wavelength(int w) { return wavelengths ? wavelengths[w].wavelength : 0.58756; }

ray_record reference_field_ray_start(int w, double fy, double fx, int mode)
{
    ray_record ray{};
    ray.fbx = reference_ray.fbx;
    ray.fby = reference_ray.fby;
    ray.fbz = reference_ray.fbz;
    ray.fx = fx;
    ray.fy = fy;
    ray.wvn = w;
    ray.mode = mode;
    start_ray_at_object(&ray, nullptr);
    return ray;
}

ray_record psf_field_ray(int w, double fy, double fx)
{
    ray_record ray = reference_field_ray_start(w, fy, fx, trace_mode::spot);
    trace_ray_from_start(&ray, nullptr);
    return ray;
}

int psf_pupil_limits(int w, double* yc, double* xc, double* radius, double* height, double* width)
{
    const uint8_t apck = lens.apck;
    const int output = output_prefs.output_switch;
    lens.apck = 0;
    output_prefs.output_switch = 0;
    const int r = pupil_limits(w, yc, xc, radius, height, width);
    lens.apck = apck;
    output_prefs.output_switch = output;
    return r;
}

namespace {

const spot_setup_block* setup() { return lens.spot_setup_record; }
bool efficiency_weighting() { return setup() && setup()->sdde; }
double weight_of(int w) { return wavelengths ? wavelengths[w].weight : 1.0; }

// The Gaussian apodisation of the set-up: the two squared relative widths, or inactive.
struct apodisation {
    bool active = false;
    double ay = 1.0, ax = 1.0;
    double factor(double fy, double fx) const
    {
        if (!active) return 1.0;
        const double q = fy * fy / ay + fx * fx / ax;
        return q <= 200.0 ? std::exp(-q) : 0.0;
    }
};

apodisation apodisation_now()
{
    apodisation a;
    const spot_setup_block* s = setup();
    if (!s || s->sdaz == 0 || std::fabs(lens.ebr) <= 1e-40) return a;
    // Near the object side the widths are taken at the entrance pupil as they stand.
    const bool near = std::fabs(surfaces[1].par_ya) < 0.1 * std::fabs(surfaces[0].th) || lens.epxy;
    a.ay = spot_gauss_width2(s->sdgy, near);
    a.ax = spot_gauss_width2(s->sdgx, near);
    a.active = a.ay * a.ax != 0.0;
    return a;
}

// One pupil sample: where it goes in the block and the ray it stands for. (Every field is
// given where a sample is made, and none by default, so that a list grows without a store to
// each new element: the loops that fill it then touch its pages first.)
struct pupil_sample {
    int row, column;
    double fx, fy;
    double g;           // amplitude factor of the pupil mapping (image-space sampling)
    bool mirrored;      // also written to the mirror column
    int mirror_column;  // that column
};

// What the trace of a sample gave (no defaults, for the reason above).
struct sample_value {
    double amplitude;  // before the efficiency factor
    double efficiency;
    double opd;
    double cos_phase, sin_phase;  // of the path difference, formed where traced
    uint8_t good;
};

// The value of a sample without a good ray.
constexpr sample_value untraced{0.0, -1.0, 0.0, 1.0, 0.0, 0};

// The work lists of the samplers, kept from call to call (main thread only) so that their
// pages stay mapped: a fresh block costs a page fault per page on its first use. They grow
// unwritten, and without copying what they held (size_unwritten).
using sample_list = unwritten_vector<pupil_sample>;
using value_list = unwritten_vector<sample_value>;
struct sampler_lists {
    sample_list samples;
    value_list values;
    unwritten_vector<double> amplitude_shares;  // each sample's part of the amplitude sum
};
sampler_lists kept;

// Sizes a kept list to n elements, the new ones unwritten; one that must grow is emptied first,
// so that its old elements are not copied.
template <class List>
void size_unwritten(List& list, size_t n)
{
    if (n > list.capacity()) list.clear();
    list.resize(n);
}

// The pupil function of grids up to this size is kept between calls for the same reason.
constexpr int kept_buffer_grid = 2048;
unwritten_vector<complex> kept_buffer;
bool kept_buffer_zero = false;  // every element of the kept buffer is +0

// The samples a half pupil stands for: a lens symmetric about the y-z plane, field on it.
bool half_pupil() { return lens.lensym && reference_ray.fbx == 0.0; }

// k = u 2 pi 1000 / lambda: the phase of a path difference in lens units.
double phase_factor(int w) { return lens.uni * 6283.185307179586 / psf_wavelength(w); }

// The ray of a sample as it left the trace: its amplitude, path difference and efficiency, and
// the phase of the path difference at the phase factor k.
void take_ray(ray_record& ray, double fy, double fx, double g, const apodisation& apod, double k,
              sample_value& v)
{
    v = untraced;
    if (ray.err != 0 || ray.sfc < lens.imsnbr) return;
    ray_image_relative_eval(&ray, 1);
    if (ray.err != 0) return;
    v.amplitude = (ray.wgt < 0.0 ? 0.0 : std::sqrt(ray.wgt)) * apod.factor(fy, fx) * g;
    v.efficiency = ray.eff;
    v.opd = ray.opd;
    const double phi = std::fmod(v.opd * k, 2.0 * M_PI);
    v.cos_phase = std::cos(phi);
    v.sin_phase = std::sin(phi);
    v.good = 1;
}

// The samples traced between two polls of the abort key: a few hundredths of a second.
constexpr int samples_between_polls = 1 << 16;

// Traces every sample at its pupil point on all cores (blocks of the batched trace), a part of
// the samples at a time with a poll of the abort key between; 0, or the poll's -9999.
int trace_direct_samples(const sample_list& samples, int w, const apodisation& apod,
                         value_list& values)
{
    const int count = static_cast<int>(samples.size());
    const double k = phase_factor(w);
    ray_record start{};
    start.fbx = reference_ray.fbx;
    start.fby = reference_ray.fby;
    start.fbz = reference_ray.fbz;
    start.wvn = w;
    start.mode = trace_mode::spot;
    int part = 0;  // the first sample of the part being traced
    const ray_block_fn make = [&](ray_record* first, int n, int index) {
        fill_ray_records(first, n, start);
        for (int i = 0; i < n; ++i) {
            first[i].fx = samples[static_cast<size_t>(part + index + i)].fx;
            first[i].fy = samples[static_cast<size_t>(part + index + i)].fy;
        }
        start_rays_at_object(first, n, nullptr);
    };
    const ray_block_fn done = [&](ray_record* first, int n, int index) {
        for (int i = 0; i < n; ++i) {
            const size_t j = static_cast<size_t>(part + index + i);
            take_ray(first[i], samples[j].fy, samples[j].fx, 1.0, apod, k, values[j]);
        }
    };
    for (; part < count; part += samples_between_polls) {
        if (const int r = abort_key_poll(); r != 0) return r;
        trace_ray_blocks(nullptr, std::min(samples_between_polls, count - part), nullptr, make,
                         done);
    }
    return 0;
}

// Finds the ray of each sample point on the reference sphere and traces it, on all cores,
// a part of the samples at a time with a poll of the abort key between; 0, or the poll's
// -9999. The sample's fx and fy hold the sphere point (x, y) on entry.
int trace_sphere_samples(sample_list& samples, int w, double yc, double xc, double radius,
                         const apodisation& apod, value_list& values)
{
    const int count = static_cast<int>(samples.size());
    const double k = phase_factor(w);
    constexpr int chunk = 64, chunks_between_polls = samples_between_polls / 16 / chunk;
    const int chunks = (count + chunk - 1) / chunk;
    const bool square = lens.raim == 2;
    for (int from = 0; from < chunks; from += chunks_between_polls) {
        if (const int r = abort_key_poll(); r != 0) return r;
        const int these = std::min(chunks_between_polls, chunks - from);
        parallel_for(these, single_ray_thread_count(), [&](int c) {
            const int part = from + c;
            for (int i = part * chunk; i < std::min(count, (part + 1) * chunk); ++i) {
                pupil_sample& s = samples[static_cast<size_t>(i)];
                double fy = 0.0, fx = 0.0, g = 1.0;
                if (trace_pupil_ray(w, s.fy, s.fx, yc, xc, radius, &fy, &fx, &g) != 0) continue;
                s.fx = fx;
                s.fy = fy;
                if (!square && fx * fx + fy * fy > 1.0) continue;
                ray_record ray = psf_field_ray(w, fy, fx);
                take_ray(ray, fy, fx, g, apod, k, values[static_cast<size_t>(i)]);
            }
        });
    }
    return 0;
}

// The amplitude of a traced sample with its diffraction efficiency when `sdde` is on: times
// the root of the efficiency, 0 for a negative one.
double weighted_amplitude(const sample_value& v, bool dde)
{
    if (!dde) return v.amplitude;
    return v.efficiency >= 0.0 ? v.amplitude * std::sqrt(v.efficiency) : 0.0;
}

// The complex amplitude of a traced sample: its weighted amplitude with the phase of its path
// difference.
complex sample_field(const sample_value& v, bool dde)
{
    const double A = weighted_amplitude(v, dde);
    return {A * v.cos_phase, A * v.sin_phase};
}

// The complex amplitude of traced samples one after another, counting the efficiencies seen
// for their mean.
struct sample_phasing {
    sample_phasing() : dde(efficiency_weighting()) {}
    complex field(const sample_value& v)
    {
        if (dde && v.efficiency >= 0.0) {
            eff_total += v.efficiency;
            ++eff_count;
        }
        return sample_field(v, dde);
    }
    double mean_efficiency() const
    {
        return eff_count > 0 ? eff_total / static_cast<double>(eff_count) : 1.0;
    }
    bool dde;
    double eff_total = 0.0;
    long long eff_count = 0;
};

// The samples written in one part of the pool's work.
constexpr int samples_per_part = 16384;

// Writes the traced samples into the block, negated at the odd cells (r + c) of the whole
// array when `checkered` (the checkerboard that fft_checkerboard lays over the array, laid over
// the samples alone). The samples go over the pool in fixed parts, each cell its own, and each
// sample's share of the amplitude sum goes into a list (+0 for a sample without a good ray: a
// sum that starts at +0 never holds -0, so adding it is skipping it); the sums are then taken
// in sample order, so that they do not depend on the threads.
void write_samples(complex* buffer, int N, int row0, int col0, const sample_list& s,
                   const value_list& v, double* amplitude_sum, double* mean_efficiency,
                   bool checkered = false)
{
    const bool dde = efficiency_weighting();
    const int count = static_cast<int>(s.size());
    const int parts = (count + samples_per_part - 1) / samples_per_part;
    unwritten_vector<double>& share = kept.amplitude_shares;
    size_unwritten(share, s.size());
    parallel_for(parts, trace_thread_count(), [&](int part) {
        const int first = part * samples_per_part;
        const int last = std::min(count, first + samples_per_part);
        for (int i = first; i < last; ++i) {
            share[size_t(i)] = 0.0;
            if (!v[size_t(i)].good) continue;
            const double a = v[size_t(i)].amplitude;
            share[size_t(i)] = s[size_t(i)].mirrored ? 2.0 * a : a;
            const complex z = sample_field(v[size_t(i)], dde);
            const int row = row0 + s[size_t(i)].row;
            complex* at = buffer + static_cast<size_t>(row) * N;
            const auto put = [&](int column) {
                const bool odd = checkered && ((row + column) & 1);
                at[column] = odd ? complex{-z.re, -z.im} : z;
            };
            put(col0 + s[size_t(i)].column);
            if (s[size_t(i)].mirrored) put(col0 + s[size_t(i)].mirror_column);
        }
    });
    double sum = 0.0, eff_total = 0.0;
    for (const double a : share) sum += a;
    long long eff_count = 0;
    if (dde)
        for (int i = 0; i < count; ++i)
            if (v[size_t(i)].good && v[size_t(i)].efficiency >= 0.0) {
                eff_total += v[size_t(i)].efficiency;
                ++eff_count;
            }
    *amplitude_sum = sum;
    *mean_efficiency = eff_count > 0 ? eff_total / static_cast<double>(eff_count) : 1.0;
}

void zero_buffer(complex* buffer, int N)
{
    parallel_for(N, N >= 256 ? trace_thread_count() : 1, [&](int r) {
        std::fill_n(buffer + static_cast<size_t>(r) * N, N, complex{0.0, 0.0});
    });
}

// Coordinate of sample j of k across [-1, 1], cell-centred.
double cell_x(int c, int k) { return c * (2.0 / k) + (1.0 / k - 1.0); }
double cell_y(int r, int k) { return (1.0 - 1.0 / k) - r * (2.0 / k); }

// The columns a half pupil traces, and whether column c is also written mirrored.
int traced_columns(int nx, bool half) { return half ? (nx + 1) / 2 : nx; }
bool mirrors(int c, int nx, bool half) { return half && c < nx / 2; }

// The samples of an nx x ny grid regular in the entrance pupil, in grid order; the half pupil
// of a symmetric lens when half. The rows are counted and then filled over the pool, each row
// into its own place.
void direct_samples(sample_list& samples, int nx, int ny, bool half)
{
    const bool square = lens.raim == 2;
    const int columns = traced_columns(nx, half);
    const int threads = ny >= 256 ? trace_thread_count() : 1;
    const auto inside = [&](double fx, double fy) { return square || !(fx * fx + fy * fy > 1.0); };
    std::vector<size_t> start(static_cast<size_t>(ny) + 1, 0);
    parallel_for(ny, threads, [&](int r) {
        const double fy = cell_y(r, ny);
        size_t n = 0;
        for (int c = 0; c < columns; ++c) n += inside(cell_x(c, nx), fy);
        start[size_t(r) + 1] = n;
    });
    for (int r = 0; r < ny; ++r) start[size_t(r) + 1] += start[size_t(r)];
    size_unwritten(samples, start[size_t(ny)]);
    parallel_for(ny, threads, [&](int r) {
        const double fy = cell_y(r, ny);
        pupil_sample* into = samples.data() + start[size_t(r)];
        for (int c = 0; c < columns; ++c) {
            const double fx = cell_x(c, nx);
            if (inside(fx, fy)) *into++ = {r, c, fx, fy, 1.0, mirrors(c, nx, half), nx - 1 - c};
        }
    });
}

// The samples of an n x n grid regular on the reference sphere about (yc, xc), inside the
// pupil circle: each holds its sphere point, which the search turns into its pupil point.
void sphere_samples(sample_list& samples, int n, double yc, double xc, double radius, bool half)
{
    samples.clear();
    for (int r = 0; r < n; ++r) {
        const double y = cell_y(r, n) * radius;
        for (int c = 0; c < traced_columns(n, half); ++c) {
            const double x = cell_x(c, n) * radius;
            if (x * x + y * y > radius * radius) continue;
            samples.push_back({r, c, x + xc, y + yc, 1.0, mirrors(c, n, half), n - 1 - c});
        }
    }
}

// trace_sphere_samples with the apertures open, entrance-pupil aiming and the text output off.
int trace_sphere_samples_quietly(sample_list& samples, int w, double yc, double xc, double radius,
                                 const apodisation& apod, value_list& values)
{
    const uint8_t apck = lens.apck, epxy = lens.epxy;
    const int output = output_prefs.output_switch;
    lens.apck = 0;
    lens.epxy = 1;
    output_prefs.output_switch = 0;
    const int r = trace_sphere_samples(samples, w, yc, xc, radius, apod, values);
    lens.apck = apck;
    lens.epxy = epxy;
    output_prefs.output_switch = output;
    return r;
}

// The direct sampling into the buffer; zeroed: the buffer is all zero already; checkered: the
// checkerboard is laid over the samples as they are written.
int pupil_direct_body(complex* buffer, double* amplitude_sum, double* mean_efficiency, int w, int N,
                      int nx, int ny, bool zeroed = false, bool checkered = false)
{
    if (!zeroed) zero_buffer(buffer, N);
    sample_list& samples = kept.samples;
    direct_samples(samples, nx, ny, half_pupil());
    value_list& values = kept.values;
    // every value is written by the trace (take_ray)
    size_unwritten(values, samples.size());
    if (const int r = trace_direct_samples(samples, w, apodisation_now(), values); r != 0) return r;
    write_samples(buffer, N, (N - ny) / 2, (N - nx) / 2, samples, values, amplitude_sum,
                  mean_efficiency, checkered);
    return 0;
}

int pupil_image_space_body(complex* buffer, double* amplitude_sum, double* mean_efficiency,
                           int* n_out, double step, double yc, double xc, double radius, int w,
                           int N)
{
    zero_buffer(buffer, N);
    *amplitude_sum = 0.0;
    *mean_efficiency = 1.0;
    const double nd = std::floor(2.0 * radius / step + 0.5);
    if (!(nd < N))
        return fail(msg_pupil_beyond_grid, nd < 1e9 ? static_cast<int>(nd) : 999999999, N);
    const int n = std::max(0, static_cast<int>(nd));
    *n_out = n;
    if (n == 0) return 0;
    sample_list& samples = kept.samples;
    sphere_samples(samples, n, yc, xc, radius, half_pupil());
    value_list& values = kept.values;
    values.assign(samples.size(), untraced);
    if (const int r =
            trace_sphere_samples_quietly(samples, w, yc, xc, radius, apodisation_now(), values);
        r != 0)
        return r;
    write_samples(buffer, N, (N - n) / 2, (N - n) / 2, samples, values, amplitude_sum,
                  mean_efficiency);
    return 0;
}

}  // namespace

int psf_pupil_direct(complex* buffer, double* amplitude_sum, double* mean_efficiency, int w, int N,
                     int nx, int ny)
{
    if (nx > N || ny > N) return fail(msg_pupil_beyond_grid, std::max(nx, ny), N);
    return with_memory_guard(
        [&] { return pupil_direct_body(buffer, amplitude_sum, mean_efficiency, w, N, nx, ny); });
}

int psf_pupil_image_space(complex* buffer, double* amplitude_sum, double* mean_efficiency, int* n,
                          double step, double y_centre, double x_centre, double radius, int w,
                          int N)
{
    return with_memory_guard([&] {
        return pupil_image_space_body(buffer, amplitude_sum, mean_efficiency, n, step, y_centre,
                                      x_centre, radius, w, N);
    });
}

namespace {

// The intensity of one wavelength with polarization: the samples of the whole grid (no
// symmetry), their exit fields, one FFT per field component.
int polarized_body(double** out, double* amplitude_sum, double* mean_efficiency, int* n_out,
                   double step, double yc, double xc, double radius, int w, int N, int nx, int ny)
{
    const size_t cells = static_cast<size_t>(N) * N;
    for (int r = 0; r < N; ++r) std::fill_n(out[r], N, 0.0);
    *amplitude_sum = 0.0;
    *mean_efficiency = 1.0;
    const bool sdis = setup() && setup()->sdis;
    sample_list& samples = kept.samples;
    value_list& values = kept.values;
    const apodisation apod = apodisation_now();
    if (sdis) {
        const double nd = std::floor(2.0 * radius / step + 0.5);
        if (!(nd < N))
            return fail(msg_pupil_beyond_grid, nd < 1e9 ? static_cast<int>(nd) : 999999999, N);
        nx = ny = std::max(0, static_cast<int>(nd));
        *n_out = nx;
        if (nx == 0) return 0;
        sphere_samples(samples, nx, yc, xc, radius, false);
        values.assign(samples.size(), untraced);
        if (const int r = trace_sphere_samples_quietly(samples, w, yc, xc, radius, apod, values);
            r != 0)
            return r;
    } else {
        if (nx > N || ny > N) return fail(msg_pupil_beyond_grid, std::max(nx, ny), N);
        *n_out = ny;
        direct_samples(samples, nx, ny, false);
        values.assign(samples.size(), untraced);
        if (const int r = trace_direct_samples(samples, w, apod, values); r != 0) return r;
    }
    const int row0 = (N - ny) / 2, col0 = (N - nx) / 2;
    const auto cell_of = [&](const pupil_sample& p) {
        return static_cast<size_t>(row0 + p.row) * N + static_cast<size_t>(col0 + p.column);
    };
    ray_jones_amplitudes(static_cast<int>(samples.size()), w, lens.imsnbr, [&](int i) {
        const pupil_sample& p = samples[static_cast<size_t>(i)];
        if (!values[static_cast<size_t>(i)].good) return jones_point{};
        return jones_point{&ray_exit_fields[cell_of(p)], p.fy, p.fx};
    });

    // The fields of the samples without their exit fields, in sample order.
    sample_phasing f;
    std::vector<complex> fields(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        if (values[i].good) fields[i] = f.field(values[i]);
    *mean_efficiency = f.mean_efficiency();

    const polarization_weights pw = pupil_polarization_weights();
    std::vector<complex> F(cells);
    std::vector<double> second(pw.components > 3 ? cells : 0);
    double peaks[6] = {};
    for (int k = 0; k < pw.components; ++k) {
        std::fill(F.begin(), F.end(), complex{0.0, 0.0});
        // The zero-frequency term of the in-phase samples: the component's zero-phase peak.
        double pre = 0.0, pim = 0.0;
        for (size_t i = 0; i < samples.size(); ++i) {
            if (!values[i].good) continue;
            const size_t j = cell_of(samples[i]);
            const complex J = ray_exit_fields[j].e[k];
            F[j] = cplx_mul(J, fields[i]);
            pre += values[i].amplitude * J.re;
            pim += values[i].amplitude * J.im;
        }
        peaks[k] = pre * pre + pim * pim;
        fft_checkerboard(F.data(), N);
        if (const int r = fft_2d(F.data(), F.data(), N, N, 0, trace_thread_count(), abort_key_poll);
            r != 0)
            return r;
        for (int r = 0; r < N; ++r) {
            const complex* z = F.data() + static_cast<size_t>(r) * N;
            double* row = k < 3 ? out[r] : second.data() + static_cast<size_t>(r) * N;
            for (int c = 0; c < N; ++c) row[c] += z[c].re * z[c].re + z[c].im * z[c].im;
        }
    }
    double S = peaks[0] + peaks[1] + peaks[2];
    if (pw.components > 3) {
        const double S2 = peaks[3] + peaks[4] + peaks[5];
        S = pw.first * S + pw.second * S2;
        for (int r = 0; r < N; ++r) {
            const double* b = second.data() + static_cast<size_t>(r) * N;
            for (int c = 0; c < N; ++c) out[r][c] = pw.first * out[r][c] + pw.second * b[c];
        }
    }
    *amplitude_sum = std::sqrt(std::max(S, 0.0));
    return 0;
}

}  // namespace

int psf_polarized(double** out, double* amplitude_sum, double* mean_efficiency, int* n, double step,
                  double y_centre, double x_centre, double radius, int wavelength, int N, int nx,
                  int ny)
{
    // The caller fills the exit fields of the N x N pupil rays before the transform.
    if (!ray_exit_fields || ray_exit_field_rows < static_cast<size_t>(N) * N)
        return fail(msg_psf_polarized_fields_short, N * N);
    return with_memory_guard([&] {
        return polarized_body(out, amplitude_sum, mean_efficiency, n, step, y_centre, x_centre,
                              radius, wavelength, N, nx, ny);
    });
}

namespace {

// The wavelength of the common image grid: the shortest in image space.
int reference_wavelength(bool poly, int wavelength)
{
    if (!poly) return wavelength;
    int ref = -1;
    for (int i = 0; i < lens.numw; ++i) {
        if (!(weight_of(i) > 0.0)) continue;
        if (ref < 0 ||
            psf_wavelength(i) / psf_image_index(i) < psf_wavelength(ref) / psf_image_index(ref))
            ref = i;
    }
    return ref < 0 ? 0 : ref;
}

}  // namespace

int compute_psf_fft(double** psf, double* spacing, double* mean_efficiency, int polychromatic,
                    int wavelength, int N, int P)
{
    *mean_efficiency = 1.0;
    // the pupil trace and the transforms of each wavelength follow one another
    const pool_series_scope series;
    // The passes over the grid go row by row over the pool: each element is its own.
    const int row_threads = N >= 256 ? trace_thread_count() : 1;
    parallel_for(N, row_threads, [&](int r) { std::fill_n(psf[r], N, 0.0); });
    const bool polarized = pupil_polarization_on();
    std::vector<double> polarized_cells;
    std::vector<double*> polarized_rows;
    if (polarized) {
        flag_clear(flag::spot_diagram_valid);
        spot_note_polarization_degree();
        if (ray_exit_fields_alloc(static_cast<size_t>(N) * N) != 0) return fail(msg_no_memory);
        if (const int r = pupil_polarization_setup_command(); r != 0) {
            ray_exit_fields_free();
            return r;
        }
        const int r = with_memory_guard([&] {
            polarized_cells.resize(static_cast<size_t>(N) * N);
            polarized_rows.resize(static_cast<size_t>(N));
            return 0;
        });
        if (r != 0) {
            ray_exit_fields_free();
            return r;
        }
        for (int i = 0; i < N; ++i)
            polarized_rows[static_cast<size_t>(i)] =
                polarized_cells.data() + static_cast<size_t>(i) * N;
    }
    const bool poly = polychromatic != 0;
    const int ref = reference_wavelength(poly, wavelength);
    const bool sdis = setup() && setup()->sdis;
    const uint8_t epxy = lens.epxy;
    if (sdis) lens.epxy = 1;
    double yc = 0.0, xc = 0.0, radius = 0.0, height = 0.0, width = 0.0;
    int result = psf_pupil_limits(ref, &yc, &xc, &radius, &height, &width);
    complex* buffer = nullptr;
    const double D = std::max(height, width);
    const double u = lens.uni, R = std::fabs(reference_ray.ref_radius);
    const double n_ref = psf_image_index(ref), l_ref = psf_wavelength(ref);
    double norm = 0.0, eff_sum = 0.0;
    int eff_count = 0;
    if (result == 0) {
        double dx = P * l_ref * 0.001 / (N * n_ref * u * D);
        if (!lens.afo) dx *= R;
        *spacing = dx;
        if (polarized) {
            // The polarized path transforms its own field components.
        } else if (N <= kept_buffer_grid) {
            try {
                if (kept_buffer.size() != static_cast<size_t>(N) * N) {
                    // a new size: its elements come unwritten, and the sampler clears them
                    // over the pool
                    size_unwritten(kept_buffer, static_cast<size_t>(N) * N);
                    kept_buffer_zero = false;
                }
                buffer = kept_buffer.data();
            } catch (const std::bad_alloc&) {
                kept_buffer.clear();
                kept_buffer_zero = false;
                buffer = nullptr;
            }
        } else {
            buffer = static_cast<complex*>(mem_alloc_array(N * N, sizeof(complex)));
        }
        if (!buffer && !polarized) result = msg_no_memory;
        for (int i = 0; (buffer || polarized) && i < lens.numw; ++i) {
            if (poly ? !(weight_of(i) > 0.0) : i != wavelength) continue;
            psf_pupil_limits(i, &yc, &xc, &radius, &height, &width);
            const double li = psf_wavelength(i), ni = psf_image_index(i);
            double w = weight_of(i) / (li * li);
            const double s = ni * l_ref * P / (n_ref * li * D);
            const int nx = std::max(1, static_cast<int>(std::floor(s * width + 0.5)));
            const int ny = std::max(1, static_cast<int>(std::floor(s * height + 0.5)));
            double a = 0.0, e = 1.0;
            // The spacing on the reference sphere that gives dx at this wavelength.
            double step = li * 0.001 / (ni * dx * N * u);
            if (!lens.afo) step *= R;
            int n = 0;
            bool checkered = false;
            if (polarized)
                result = psf_polarized(polarized_rows.data(), &a, &e, &n, step, yc, xc, radius, i,
                                       N, nx, ny);
            else if (sdis) {
                kept_buffer_zero = false;
                result = psf_pupil_image_space(buffer, &a, &e, &n, step, yc, xc, radius, i, N);
            } else if (nx > N || ny > N) result = fail(msg_pupil_beyond_grid, std::max(nx, ny), N);
            else {
                // The kept buffer comes zero from the last intensity pass, and the checkerboard
                // is laid over the samples as they are written: the cells outside them stay
                // +0, whose transform is the same as that of -0 but for the signs of zeros,
                // which the squared moduli lose.
                const bool zeroed = buffer == kept_buffer.data() && kept_buffer_zero;
                kept_buffer_zero = false;
                result = with_memory_guard(
                    [&] { return pupil_direct_body(buffer, &a, &e, i, N, nx, ny, zeroed, true); });
                checkered = true;
            }
            // A pupil below half a step on the sphere contributes nothing.
            const double samples = sdis ? double(n) * n : double(nx) * ny;
            w = samples > 0 ? w * std::pow(static_cast<double>(P) * P / samples, 2) : 0.0;
            if (result == 0 && polarized && w != 0.0)
                for (int r = 0; r < N; ++r) {
                    const double* g = polarized_rows[static_cast<size_t>(r)];
                    for (int c = 0; c < N; ++c) psf[r][c] += w * g[c];
                }
            if (result != 0) break;
            if (w != 0.0 && !polarized) {
                if (!checkered) fft_checkerboard(buffer, N);
                result = fft_2d(buffer, buffer, N, N, 0, trace_thread_count(), abort_key_poll);
                if (result != 0) break;
                // the kept buffer is cleared as it is read, for the next wavelength or call
                const bool clear = buffer == kept_buffer.data();
                parallel_for(N, row_threads, [&](int r) {
                    complex* z = buffer + static_cast<size_t>(r) * N;
                    double* row = psf[r];
                    for (int c = 0; c < N; ++c)
                        row[c] += w * (z[c].re * z[c].re + z[c].im * z[c].im);
                    if (clear) std::fill_n(z, N, complex{0.0, 0.0});
                });
                kept_buffer_zero = clear;
            }
            norm += w * a * a;
            if (efficiency_weighting()) {
                eff_sum += e;
                ++eff_count;
            }
        }
        if (result == 0 && std::fabs(norm) >= 1e-40) {
            const double f = 1.0 / norm;
            parallel_for(N, row_threads, [&](int r) {
                for (int c = 0; c < N; ++c) psf[r][c] *= f;
            });
        }
        if (eff_count > 0) *mean_efficiency = eff_sum / eff_count;
    }
    if (N > kept_buffer_grid) mem_free(buffer);
    if (polarized) ray_exit_fields_free();
    if (sdis) lens.epxy = epxy;
    return result;
}
