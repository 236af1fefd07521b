#include "analysis/spot_points.h"

#include "analysis/opd_fit.h"
#include "analysis/spot_compute.h"
#include "analysis/spot_data.h"
#include "lens/command_echo.h"
#include "lens/condition_records.h"
#include "lens/surface_record.h"
#include "numeric/thread_pool.h"
#include "raytrace/batch_trace.h"
#include "raytrace/image_eval.h"
#include "raytrace/ray_record.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/spot_reports.h"
#include "messages/wavefront_sampling.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double degrees_per_radian = 57.29577951308232;

bool transmission_weighting() { return lens.spot_setup_record && lens.spot_setup_record->sdde; }

double wavelength_um(int k) { return wavelengths ? wavelengths[k].wavelength : 0.58756; }

// Brings an angle in radians into -pi..pi.
double reduce_phase(double p)
{
    p = std::fmod(p, 2.0 * pi);
    if (p < -pi) p += 2.0 * pi;
    if (p > pi) p -= 2.0 * pi;
    return p;
}

// Adds w e^(i theta), theta in degrees. The phase is taken exactly: rounding it to whole
// degrees would cost a Strehl ratio near 1 about 2e-4.
void add_phasor(double theta, double w, double* ss, double* sc)
{
    const double t = std::fmod(theta, 360.0) * (pi / 180.0);
    double sine = std::sin(t), cosine = std::cos(t);
#if defined(__x86_64__) && defined(__GNUC__)
    // The two come back through memory: read as one pair, the load waits until both stores
    // have retired rather than taking each from its store (a stall on every ray of a walk).
    asm("" : "+x"(sine), "+x"(cosine));
#endif
    *ss += w * sine;
    *sc += w * cosine;
}

// The intensity at the focus of the reference sphere moved by s (already in the frame's
// sense) is 1/g of that at the reference's own focus: g = (R / (R + s/M))^2; 1 when the
// reference is not a sphere or the shift is nil.
double sphere_shift_gain(double s)
{
    const double R = reference_ray.ref_radius, M = reference_ray.m;
    const bool sphere = lens.wrsp && !lens.afo && std::fabs(M) > 1e-40;
    if (!sphere || std::fabs(s) <= 1e-40) return 1.0;
    const double g = std::pow(R / (R + s / M), 2);
    return g > 1e-40 ? g : 1.0;
}

}  // namespace

double spot_real_argument(int i, double fallback)
{
    if (i < 0 || i >= dispatcher.arg_count || !dispatcher.arg_list || !dispatcher.arg_list[i])
        return fallback;
    const value_record& v = *dispatcher.arg_list[i];
    if (v.given <= 0) return fallback;
    if (v.kind == value_kind::real) return v.real_value;
    if (v.kind == value_kind::integer) return v.int_value;
    return fallback;
}

const image_frame_record* spot_applied_frame()
{
    const image_frame_record* f = reference_ray.image_frame;
    return lens.curved_image_eval && f && f->form != 0 ? f : nullptr;
}

int spot_block_start(int k)
{
    int start = 0;
    for (int w = 0; w < k && w < spot.wavelength_capacity; ++w)
        start += spot.rays_per_wavelength[w];
    return start;
}

bool spot_wavelength_has_rays(int k)
{
    return k >= 0 && k < spot.wavelength_capacity && spot.rays_per_wavelength[k] > 0;
}

void spot_ray_point(int mode, int i, double* x, double* y, double s)
{
    const spot_ray_record& r = spot.rays[i];
    const spot_moments& m = spot.moments;
    const double K = reference_ray.k, L = reference_ray.l, M = reference_ray.m;
    if (lens.afo) {
        *x = r.xs;
        *y = r.ys;
        if (mode == spot_point_centroid) {
            *x -= m.mean_xs;
            *y -= m.mean_ys;
        } else if (mode == spot_point_image && std::fabs(M) > 1e-40) {
            *x += K / M;
            *y += L / M;
        }
        return;
    }
    const image_frame_record* frame = spot_applied_frame();
    if (frame) s *= frame->matrix[8];
    *x = r.x + s * r.xs;
    *y = r.y + s * r.ys;
    if (mode == spot_point_centroid) {
        *x -= m.mean_x + s * m.mean_xs;
        *y -= m.mean_y + s * m.mean_ys;
    } else if (mode == spot_point_image) {
        *x += reference_ray.x;
        *y += reference_ray.y;
        if (std::fabs(M) > 1e-40) {
            *x += K * s / M;
            *y += L * s / M;
        }
        if (lens.curved_image_eval && reference_ray.image_frame) {
            const image_frame_record* f = reference_ray.image_frame;
            double z = s;
            if (f->form != 0) image_frame_unrotate(f, x, y, &z);
            *x += f->origin[0];
            *y += f->origin[1];
        }
    }
}

namespace {

// The path difference of the spot rays of wavelength k about the point (x, y) at focus shift s
// (lens units from the reference ray): a ray's is a + b, its mirror's (a symmetric spot) a - b.
struct opd_about_point {
    double n, x, y, s, R;
    bool afocal, sphere;
    double c = 0.0, q = 0.0;

    double point_x, point_y;  // the point itself, in the image plane

    opd_about_point(int k, double x_, double y_, double s_)
        : n(spot_image_index(k)),
          x(x_),
          y(y_),
          s(s_),
          R(reference_ray.ref_radius),
          point_x(x_),
          point_y(y_)
    {
        const double K = reference_ray.k, L = reference_ray.l, M = reference_ray.m;
        if (const image_frame_record* f = spot_applied_frame()) s *= f->matrix[8];
        afocal = lens.afo != 0;
        sphere = lens.wrsp && !afocal && std::fabs(M) > 1e-40;
        if (sphere) {
            x -= K * s / M;
            y -= L * s / M;
            const double rho = s / M + R;
            c = std::fabs(rho) > 1e-40 ? 1.0 / rho : rho;
            q = (1.0 / R - c) * n / 2.0;
            if (std::fabs(q) <= 1e-40) q = 0.0;
        }
    }
    void of(const spot_ray_record& r, double* a, double* b) const
    {
        if (afocal) {
            *a = r.opd + n * r.sphere_y * y;
            *b = n * r.sphere_x * x;
        } else if (sphere) {
            *a = r.opd + c * n * r.sphere_y * y;
            if (q != 0.0)
                *a += q *
                      (r.sphere_x * r.sphere_x + r.sphere_y * r.sphere_y + r.sphere_z * r.sphere_z);
            *b = c * n * r.sphere_x * x;
        } else {
            *a = r.opd + n * (r.sphere_y * y + r.sphere_z * s) / R;
            *b = n * r.sphere_x * x / R;
        }
    }
    // A sample of the wavefront about the point: its path difference in waves, and for the
    // slope there the ray's crossing of the reference sphere and its miss of the point
    // (a mirrored sample of a symmetric spot mirrored in x).
    struct sample {
        double waves = 0.0, sphere_x = 0.0, sphere_y = 0.0, miss_x = 0.0, miss_y = 0.0;
    };
    sample at(const spot_ray_record& r, bool mirrored, double waves_per_unit) const
    {
        double a, b;
        of(r, &a, &b);
        return from(r, a, b, mirrored, waves_per_unit);
    }
    // The same from the ray's parts a and b as of() gives them.
    sample from(const spot_ray_record& r, double a, double b, bool mirrored,
                double waves_per_unit) const
    {
        const double side = mirrored ? -1.0 : 1.0;
        return {(mirrored ? a - b : a + b) * waves_per_unit, side * r.sphere_x, r.sphere_y,
                side * (r.x + s * r.xs) - point_x, r.y + s * r.ys - point_y};
    }
    // The change of the wavefront from sample p to its neighbour q as the slope at either end
    // gives it, the larger: a ray that misses the point by e has a wavefront whose gradient
    // over the reference sphere is n e / R, so the change towards a neighbour whose sphere
    // point lies d away is n e.d / R at that end. Where the wavefront steepens towards the
    // rim, the slope at the outer sample sees what the difference of the two averages over
    // the gap between them. 0 where the rays hold no positions (afocal) or the sphere has
    // no radius.
    //
    // It is taken in two steps: slope_miss, the larger |e.d| of the two ends, for each pair;
    // slope_waves, the change in waves, once for the largest of them. Each step of the second
    // keeps the order of its operand (a product or quotient by a constant, rounded), so it
    // gives the largest change of all pairs, as if each pair's were formed.
    bool slope_known() const { return !afocal && std::fabs(R) > 1e-40 && std::isfinite(R); }
    double slope_miss(const sample& p, const sample& q) const
    {
        if (!slope_known()) return 0.0;
        const double dx = q.sphere_x - p.sphere_x, dy = q.sphere_y - p.sphere_y;
        const double at_p = std::fabs(p.miss_x * dx + p.miss_y * dy),
                     at_q = std::fabs(q.miss_x * dx + q.miss_y * dy);
        return std::max(at_p, at_q);
    }
    double slope_waves(double miss, double waves_per_unit) const
    {
        if (!slope_known()) return 0.0;
        return miss * n / std::fabs(R) * waves_per_unit;
    }
};

// The largest changes of the wavefront between neighbouring samples: their difference, and
// the change the slope at either end gives (opd_about_point::slope_miss). std::max keeps what
// it has against a NaN, as a change of no number is none, and the largest value does not
// depend on the order the pairs come in.
struct neighbour_changes {
    double difference = 0.0, miss = 0.0;
    void add(const opd_about_point& about, const opd_about_point::sample& p,
             const opd_about_point::sample& q)
    {
        difference = std::max(difference, std::fabs(q.waves - p.waves));
        miss = std::max(miss, about.slope_miss(p, q));
    }
    void add(const neighbour_changes& o)
    {
        difference = std::max(difference, o.difference);
        miss = std::max(miss, o.miss);
    }
    // The largest change the slopes give, in waves (never below 0).
    double slope(const opd_about_point& about, double waves_per_unit) const
    {
        return std::max(0.0, about.slope_waves(miss, waves_per_unit));
    }
};

// Rays a part of a walk over the rays takes.
constexpr int walk_part = 4096;

// What one walk over the rays of a wavelength gathers about a point: the phasor sums of its
// intensity, the changes of the wavefront between neighbouring grid samples, or both. The
// path difference of each ray is formed once for the two.
struct ray_walk {
    bool phasors = false;
    double kdeg = 0.0;      // degrees of phase per lens unit of path
    bool weighted = false;  // each ray's light counts with its transmission
    bool sampling = false;
    double waves_per_unit = 0.0;
    std::int64_t step = 0;   // grid units between neighbouring samples
    std::uint64_t walk = 0;  // this walk's number, which no other walk of the run has
};

struct phasor_sum {
    double ss = 0.0, sc = 0.0, A = 0.0;
};

// What a part of the walk found. `ordered` false: the rays are not held as the square grid's
// trace leaves them, and the neighbour changes are not known.
struct walk_part_result {
    phasor_sum sum;
    neighbour_changes changes;
    bool ordered = true;
};

// Adds w e^(i theta) of the ray's parts a and b (and of its mirror for a symmetric spot) to the
// sums, which the caller keeps in its own variables (not in memory the loop also writes).
void add_ray_phasors(const spot_ray_record& r, double a, double b, const ray_walk& q,
                     bool symmetric, double& ss, double& sc, double& A)
{
    const double w = q.weighted ? r.amplitude * r.transmission : r.amplitude;
    add_phasor((a + b) * q.kdeg, w, &ss, &sc);
    A += r.amplitude;
    if (symmetric) {
        add_phasor((a - b) * q.kdeg, w, &ss, &sc);
        A += r.amplitude;
    }
}

// The rays [from, to) of the block [first, last) of one wavelength. The neighbours are found
// with the rays held as the square pupil grid's trace leaves them: row after row (grid_y
// rising) and along each row (grid_x rising), each sample once, and for a symmetric spot every
// grid_x above 0, its mirror at -grid_x beside it. Each pair of neighbours is taken at its
// upper or right sample: the one on its left is the ray before, the one below is looked for
// beside the last found; a neighbour before the part is formed again from its ray. For a
// symmetric spot the mirrored samples pair as their rays do, and a mirrored sample pairs across
// x = 0 with the traced one a step to its right.
void walk_rays_part(const opd_about_point& about, const ray_walk& q, int first, int last, int from,
                    int to, walk_part_result& out)
{
    const spot_ray_record* const rays = spot.rays;
    const bool symmetric = spot.symmetric != 0;
    const std::int64_t step = q.step;
    using sample_t = opd_about_point::sample;
    const auto before = [](const spot_ray_record& r, std::int64_t gx, std::int64_t gy) {
        return r.grid_y < gy || (r.grid_y == gy && r.grid_x < gx);
    };
    const auto at = [](const spot_ray_record& r, std::int64_t gx, std::int64_t gy) {
        return r.grid_x == gx && r.grid_y == gy;
    };
    // The ray of the sample (gx, gy) among [first, end), or -1; `hint` is the ray found last
    // by the same finder, beside which the next is usually found.
    const auto find = [&](std::int64_t gx, std::int64_t gy, int end, int& hint) {
        if (hint >= first && hint + 1 < end && at(rays[hint + 1], gx, gy)) return ++hint;
        if (hint >= first && hint < end && at(rays[hint], gx, gy)) return hint;
        const spot_ray_record* p = std::partition_point(
            rays + first, rays + end, [&](const spot_ray_record& r) { return before(r, gx, gy); });
        if (p == rays + end || !at(*p, gx, gy)) return -1;
        return hint = static_cast<int>(p - rays);
    };
    // The samples of the part, traced and mirrored, kept for their neighbours in the part and,
    // on this thread, for the part after it (a thread usually walks consecutive parts).
    struct part_samples {
        std::uint64_t walk = 0;  // 0: none
        int from = 0, to = 0;
        std::vector<sample_t> traced, mirrored;
    };
    thread_local part_samples kept[2];
    thread_local int latest = 0;
    part_samples& now = kept[latest ^ 1];
    const part_samples& previous = kept[latest];
    now.walk = 0;
    bool sampling = q.sampling;
    if (sampling) {
        now.traced.resize(static_cast<size_t>(to - from));
        if (symmetric) now.mirrored.resize(static_cast<size_t>(to - from));
    }
    const auto sample_of = [&](int i, bool mirror) {
        if (i >= from) return (mirror ? now.mirrored : now.traced)[static_cast<size_t>(i - from)];
        if (previous.walk == q.walk && i >= previous.from && i < previous.to)
            return (mirror ? previous.mirrored
                           : previous.traced)[static_cast<size_t>(i - previous.from)];
        return about.at(rays[i], mirror, q.waves_per_unit);
    };
    const auto pair = [&](const sample_t& p, const sample_t& s) { out.changes.add(about, p, s); };
    int below = -1;
    double ss = 0.0, sc = 0.0, A = 0.0;
    for (int i = from; i < to; ++i) {
        const spot_ray_record& r = rays[i];
        double a, b;
        about.of(r, &a, &b);
        if (q.phasors) add_ray_phasors(r, a, b, q, symmetric, ss, sc, A);
        if (!sampling) continue;
        if ((i > first && !before(rays[i - 1], r.grid_x, r.grid_y)) ||
            (symmetric && r.grid_x <= 0)) {
            out.ordered = false;
            sampling = false;
            continue;
        }
        const size_t j = static_cast<size_t>(i - from);
        const sample_t t = now.traced[j] = about.from(r, a, b, false, q.waves_per_unit);
        const sample_t m =
            symmetric ? now.mirrored[j] = about.from(r, a, b, true, q.waves_per_unit) : sample_t{};
        const auto neighbour = [&](int n) {
            pair(sample_of(n, false), t);
            if (symmetric) pair(sample_of(n, true), m);
        };
        if (i > first && at(rays[i - 1], r.grid_x - step, r.grid_y)) neighbour(i - 1);
        if (const int n = find(r.grid_x, r.grid_y - step, i, below); n >= 0) neighbour(n);
        if (symmetric && step - r.grid_x > 0) {
            int hint = -1;
            if (const int n = find(step - r.grid_x, r.grid_y, last, hint); n >= 0)
                pair(m, n == i ? t : about.at(rays[n], false, q.waves_per_unit));
        }
    }
    out.sum = {ss, sc, A};
    if (sampling) {
        now.walk = q.walk;
        now.from = from;
        now.to = to;
        latest ^= 1;
    }
}

// Walks the rays [first, last) of one wavelength in fixed parts on the trace threads and adds
// the parts in order, so that the phasor sums do not depend on the thread count (a spot of one
// part is summed as one run over its rays).
walk_part_result walk_rays(const opd_about_point& about, ray_walk q, int first, int last)
{
    static std::atomic<std::uint64_t> walks{0};
    q.walk = ++walks;
    const int count = last - first;
    const int parts = std::max(1, (count + walk_part - 1) / walk_part);
    walk_part_result one;
    std::vector<walk_part_result> many(parts > 1 ? static_cast<size_t>(parts) : 0);
    walk_part_result* const results = parts > 1 ? many.data() : &one;
    const auto walk_part_of = [&](int part) {
        const int from = first + part * walk_part;
        const int to = first + std::min(count, (part + 1) * walk_part);
        walk_rays_part(about, q, first, last, from, to, results[part]);
    };
    if (parts > 1) parallel_for(parts, trace_thread_count(), walk_part_of);
    else walk_part_of(0);
    walk_part_result total = results[0];
    for (int part = 1; part < parts; ++part) {
        const walk_part_result& p = results[part];
        total.sum.ss += p.sum.ss;
        total.sum.sc += p.sum.sc;
        total.sum.A += p.sum.A;
        total.changes.add(p.changes);
        total.ordered = total.ordered && p.ordered;
    }
    return total;
}

// The same for rays in any order (the rings of the wide-angle aiming, a sample traced twice):
// the samples by their place on the grid, a symmetric spot's mirrored half beside them, a
// sample given twice holding the last ray's value and a mirrored one never replacing a traced
// one.
neighbour_changes table_step(const opd_about_point& about, double waves_per_unit, int first,
                             int last, std::int64_t step)
{
    std::unordered_map<std::uint64_t, opd_about_point::sample> at;
    const auto key = [](std::int64_t gx, std::int64_t gy) {
        return (std::uint64_t(gx + (1 << 30)) << 32) | std::uint64_t(gy + (1 << 30));
    };
    at.reserve(std::size_t(last - first) * (spot.symmetric ? 2 : 1));
    for (int i = first; i < last; ++i) {
        const spot_ray_record& r = spot.rays[i];
        at[key(r.grid_x, r.grid_y)] = about.at(r, false, waves_per_unit);
        if (spot.symmetric) at.emplace(key(-r.grid_x, r.grid_y), about.at(r, true, waves_per_unit));
    }
    neighbour_changes largest;
    for (const auto& [place, value] : at) {
        const std::int64_t gx = std::int64_t(place >> 32) - (1 << 30),
                           gy = std::int64_t(place & 0xffffffffu) - (1 << 30);
        for (const std::uint64_t next : {key(gx + step, gy), key(gx, gy + step)}) {
            const auto found = at.find(next);
            if (found != at.end()) largest.add(about, value, found->second);
        }
    }
    return largest;
}

// The grid named for a coarse sampling of the current spot (spot_points.h).
void name_wanted_divisions(wavefront_sampling& w)
{
    // The change falls as the grid's spacing: the product of the two is what a division
    // count holds. The difference of neighbours averages the slope over their gap, so that a
    // coarse grid takes a wavefront that steepens towards the rim for a gentler one; the slope
    // at the outer sample does not (it is unknown without positions: then the difference).
    const double held = spot.aperture_divisions * std::max(w.step_waves, w.slope_waves);
    const int finest = static_cast<int>(spot_divisions_most);
    w.finest_change = held / finest;
    w.divisions_wanted = 0;
    if (w.finest_change > wavefront_step_limit) return;  // no grid allowed holds it
    const double wanted = std::ceil(held / wavefront_step_wanted);
    w.divisions_wanted = wanted < finest ? static_cast<int>(wanted) : finest;
}

// The sampling of wavelength k's grid from the neighbour changes of its rays about a point
// (found by the walk when the rays are in grid order, else from a table of the samples).
wavefront_sampling sampling_from(const walk_part_result& walked, const opd_about_point& about,
                                 const ray_walk& q, int first, int last)
{
    wavefront_sampling out;
    out.divisions = static_cast<int>(spot.aperture_divisions + 0.5);
    const neighbour_changes changes =
        walked.ordered ? walked.changes : table_step(about, q.waves_per_unit, first, last, q.step);
    out.step_waves = changes.difference;
    out.slope_waves = changes.slope(about, q.waves_per_unit);
    if (out.coarse()) name_wanted_divisions(out);
    return out;
}

// The intensity of wavelength k at (x, y, s) as spot_point_intensity_wavelength gives it, and,
// with `sampling` not null, the sampling of its grid there as spot_wavefront_sampling gives it,
// from one walk over the rays. `intensity` false: the sampling alone.
double intensity_and_sampling(int k, bool intensity, int want_phase, double x, double y, double s,
                              double* weight, double* phase, wavefront_sampling* sampling)
{
    *weight = 0.0;
    if (phase) *phase = 0.0;
    if (sampling) {
        *sampling = wavefront_sampling{};
        sampling->divisions = static_cast<int>(spot.aperture_divisions + 0.5);
    }
    if (!spot_wavelength_has_rays(k)) return 0.0;
    const double n = spot_image_index(k), lambda = wavelength_um(k), u = lens.uni;
    const double K = reference_ray.k, L = reference_ray.l;
    const opd_about_point about(k, x, y, s);
    x = about.x, y = about.y, s = about.s;
    const double c = about.c;
    const bool afocal = about.afocal, sphere = about.sphere;
    ray_walk q;
    q.phasors = intensity;
    q.kdeg = u * 360000.0 / lambda;
    q.weighted = transmission_weighting();
    q.sampling = sampling && spot.aperture_divisions > 0.0;
    q.waves_per_unit = lens.uni * 1000.0 / lambda;
    if (q.sampling)
        q.step =
            2 * static_cast<std::int64_t>(1.0 / (spot.grid_unit * spot.aperture_divisions) + 0.5);
    if (!q.phasors && !q.sampling) return 0.0;
    const int first = spot_block_start(k), last = first + spot.rays_per_wavelength[k];
    const walk_part_result walked = walk_rays(about, q, first, last);
    if (q.sampling) *sampling = sampling_from(walked, about, q, first, last);
    if (!intensity) return 0.0;
    const double ss = walked.sum.ss, sc = walked.sum.sc, A = walked.sum.A;
    // Rays of no amplitude carry no light: the point is dark rather than undefined.
    if (std::fabs(A) <= 1e-300) return 0.0;
    double I = (sc * sc + ss * ss) / (A * A);
    double W = A * A;
    if (want_phase && phase && !afocal) {
        const double psi =
            std::fabs(ss) < 1e-40 && std::fabs(sc) < 1e-40 ? 0.0 : std::atan2(ss, sc);
        double p;
        if (sphere) {
            const double t = u * c * n * 1000.0 * pi / lambda;
            const double tilt = std::fabs(c) < 1e-40 ? 0.0 : 2.0 * (K * x + L * y) / c;
            p = (x * x + y * y + tilt) * t - pi / 2.0 - psi;
        } else {
            p = (u * n * 2000.0 * pi / lambda) * (K * x + L * y) - pi / 2.0 - psi;
        }
        *phase = reduce_phase(p);
    }
    if (const double g = sphere_shift_gain(s); g != 1.0) {
        I /= g;
        W *= g;
    }
    *weight = W;
    return I;
}

// Whether wavelength w enters a polychromatic sum.
bool weighted_wavelength(int w) { return wavelengths && wavelengths[w].weight > 0.0; }

// The point intensity of spot_point_intensity and, with `sampling` not null, the sampling of
// spot_wavefront_sampling at the same point, each wavelength's rays walked once for both.
double point_intensity_sampled(int k, int want_phase, double x, double y, double s, double* phase,
                               wavefront_sampling* sampling)
{
    if (phase) *phase = 0.0;
    double W = 0.0;
    if (k < spot.wavelength_capacity) {
        const bool weighted = weighted_wavelength(k);
        if (!weighted && !sampling) return 0.0;
        const double I =
            intensity_and_sampling(k, weighted, want_phase, x, y, s, &W, phase, sampling);
        return weighted ? I : 0.0;
    }
    // all wavelengths of positive weight: the polychromatic sum, and the coarsest sampling
    if (sampling) {
        *sampling = wavefront_sampling{};
        sampling->divisions = static_cast<int>(spot.aperture_divisions + 0.5);
    }
    double sum = 0.0, sum_f = 0.0;
    const int n = std::min(lens.numw, spot.wavelength_capacity);
    for (int w = 0; w < spot.wavelength_capacity && wavelengths; ++w) {
        if (!weighted_wavelength(w)) continue;
        wavefront_sampling one;
        const bool intensity = w < n;
        const double I = intensity_and_sampling(w, intensity, 0, x, y, s, &W, nullptr,
                                                sampling ? &one : nullptr);
        if (sampling && one.step_waves > sampling->step_waves) *sampling = one;
        if (!intensity) continue;
        const double lambda = wavelength_um(w);
        const double f = W / (lambda * lambda);
        sum += f * I;
        sum_f += f;
    }
    return sum_f <= 1e-40 ? 0.0 : sum / sum_f;
}

}  // namespace

double spot_point_intensity_wavelength(int k, int want_phase, double x, double y, double s,
                                       double* weight, double* phase)
{
    return intensity_and_sampling(k, true, want_phase, x, y, s, weight, phase, nullptr);
}

wavefront_sampling spot_wavefront_sampling(int k, double x, double y, double s)
{
    wavefront_sampling out;
    double W = 0.0;
    if (k >= spot.wavelength_capacity) {
        // all wavelengths of positive weight: the coarsest of them
        out.divisions = static_cast<int>(spot.aperture_divisions + 0.5);
        for (int w = 0; w < spot.wavelength_capacity; ++w) {
            if (!weighted_wavelength(w)) continue;
            wavefront_sampling one;
            intensity_and_sampling(w, false, 0, x, y, s, &W, nullptr, &one);
            if (one.step_waves > out.step_waves) out = one;
        }
        return out;
    }
    intensity_and_sampling(k, false, 0, x, y, s, &W, nullptr, &out);
    return out;
}

void print_wavefront_sampling_note(const wavefront_sampling& w)
{
    if (w.coarse()) print_sampling_notice(wavefront_sampling_note(w));
}

void print_sampling_notice(const std::string& text)
{
    // a line longer than the text window's is cut there: the advice goes on a line of its own
    const std::size_t colon = text.find(": ");
    if (colon == std::string::npos ||
        text.size() <= static_cast<std::size_t>(output_line_width(output_slot)))
        print_text(text.c_str());
    else {
        print_text(text.substr(0, colon + 1).c_str());
        print_newline();
        print_text(text.substr(colon + 2).c_str());
    }
    print_newline();
}

std::string wavefront_sampling_note(const wavefront_sampling& w)
{
    if (!w.coarse()) return std::string();
    if (w.divisions_wanted > 0)
        return message_string(msg_wavefront_undersampled, w.step_waves, w.divisions,
                              w.divisions_wanted);
    return message_string(msg_wavefront_beyond_every_grid, w.step_waves, w.divisions,
                          static_cast<int>(spot_divisions_most), w.finest_change);
}

double spot_point_intensity(int k, int want_phase, double x, double y, double s, double* phase)
{
    return point_intensity_sampled(k, want_phase, x, y, s, phase, nullptr);
}

double spot_strehl_ratio(int k, double x, double y, double s)
{
    return spot_strehl_ratio_sampled(k, x, y, s, nullptr);
}

double spot_strehl_ratio_sampled(int k, double x, double y, double s, wavefront_sampling* sampling)
{
    const image_frame_record* f = spot_applied_frame();
    return point_intensity_sampled(k, 0, x, y, s, nullptr, sampling) *
           sphere_shift_gain(f ? s * f->matrix[8] : s);
}

int spot_intensity_cmd()
{
    if (!flag_test(flag::spot_diagram_valid)) {
        if (const int r = ensure_spot_diagram(); r != 0) return r;
    }
    const int mode = int_argument(0, 0);
    bool poly = int_argument(1, 0) != 0;
    const int number = int_argument(2, 0);
    const double y_arg = spot_real_argument(3, 0.0), x_arg = spot_real_argument(4, 0.0),
                 s = spot_real_argument(5, 0.0);
    print_message(msg_spot_points_title);
    if (poly && lens.numw < 2) poly = false;
    int index, shown;
    if (poly) {
        index = spot.wavelength_capacity;
        shown = 0;
    } else {
        index = number == 0 ? spot.reference_wavelength : number - 1;
        shown = index + 1;
        if (!spot_wavelength_has_rays(index)) {
            print_newline();
            return fail(msg_wavelength_no_rays, number == 0 ? shown : number);
        }
    }
    const bool afocal = lens.afo != 0;
    const int want_phase = !poly && !afocal;
    double y = y_arg, x = x_arg;
    if (mode == 0) {
        opd_fit_reference_xy(index, &y, &x, s);
        y += y_arg;
        x += x_arg;
    } else {
        print_text("REF");
    }
    print_newline();
    if (poly) print_message(msg_polychromatic);
    else echo_message_n(shown);
    print_newline();
    echo_config_number();
    print_message(afocal ? msg_head_afocal : (!poly ? msg_head_phase : msg_head_plain));
    print_newline();
    double phase = 0.0;
    const double I = spot_point_intensity(index, want_phase, x, y, s, &phase);
    echo_double(y_arg);
    echo_double(x_arg);
    if (!afocal) echo_double(s);
    echo_double(I);
    if (want_phase) {
        echo_double(std::sqrt(std::max(I, 0.0)));
        echo_double(phase * degrees_per_radian);
    }
    print_newline();
    return 0;
}
