#include "analysis/extended_image.h"

#include "analysis/extended_image_columns.h"
#include "analysis/psf_commands.h"
#include "analysis/psf_fft.h"
#include "analysis/pupil_rays.h"
#include "analysis/spot_ray_columns.h"
#include "lens/command_echo.h"
#include "lens/condition_records.h"
#include "lens/image_eval_record.h"
#include "lens/surface_record.h"
#include "numeric/fft.h"
#include "numeric/memory.h"
#include "numeric/thread_pool.h"
#include "output/spline_curve.h"
#include "raytrace/batch_trace.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/evaluation/ray_commands.h"
#include "raytrace/image_eval.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "runtime/command_args.h"
#include "runtime/command_record.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "messages/image_eval.h"
#include "messages/raytrace.h"
#include "messages/runtime_tables.h"
#include "defs/pupil_integration.h"

#include <algorithm>
#include <cmath>

extended_image_state extended_image;
extended_image_services extended_image_service;

void extended_image_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, extended_image_service, VK_ENTRY(window));
}

namespace {

const image_eval_params_record& params() { return *lens.image_eval_params; }

// Rounding half away from zero.
int nearest(double v)
{
    return static_cast<int>(v >= 0 ? std::floor(v + 0.5) : -std::floor(0.5 - v));
}

double clip01(double v) { return std::clamp(v, 0.0, 1.0); }

double weight_of(int w) { return wavelengths ? wavelengths[w].weight : 1.0; }

// A grid point inside the pupil: its cell, its pupil point, the amplitude factor of the search.
struct pupil_grid_point {
    int cell;
    double fx, fy, a;
    uint8_t found;
};

// The working arrays of the pupil function, kept from call to call: the grid of a large n
// holds megabytes, which fresh allocations would fault in page by page at every call.
struct pupil_scratch {
    std::vector<pupil_grid_point> candidates;  // the grid points of image-space sampling
    std::vector<double> pupil_xy;              // the traced points as (fx, fy) pairs
    std::vector<int> cells;                    // their grid cells
    std::vector<double> factors;               // their amplitude factors
    std::vector<pupil_ray_extent> extents;     // by block of the trace
    // The grid of entrance-pupil sampling the arrays hold, which depends on h and on whether
    // the whole square is traced alone: h (0 for none), the square and the point count.
    int entrance_h = 0;
    bool entrance_square = false;
    size_t entrance_count = 0;
};
pupil_scratch pupil_buffers;

}  // namespace

int extended_image_grid_size(int r)
{
    if (r <= 0 || r >= 4096) return 64;
    if (r <= 8) return 8;
    int n = 16;
    while (n * 2 <= r) n *= 2;
    return n;
}

namespace {

// The reference sphere (or plane) and the phase constants of the pupil function at the
// defocus, for the wavelength lambda and the image-space index n_image.
pupil_ray_constants pupil_constants(double defocus, double lambda, double n_image)
{
    const double k = lens.uni * 6283.185307179586 / lambda;
    const bool focal = !lens.afo;
    const double R = reference_ray.ref_radius;
    const double C[3] = {reference_ray.x, reference_ray.y, reference_ray.z};
    const double K = reference_ray.k, L = reference_ray.l, Mc = reference_ray.m;
    const double V[3] = {C[0] - R * K, C[1] - R * L, C[2] - R * Mc};
    double a = 0.0;
    bool shift = false;
    if (focal && std::fabs(Mc) > 1e-40) {
        double q = defocus / Mc + R;
        if (std::fabs(q) > 1e-40) q = 1.0 / q;
        a = (1.0 / R - q) * n_image * 0.5;
        shift = std::fabs(defocus) > 1e-40;
    }
    pupil_ray_constants pc{};
    for (int i = 0; i < 3; ++i) {
        pc.c[i] = C[i];
        pc.v[i] = V[i];
    }
    pc.d[0] = K;
    pc.d[1] = L;
    pc.d[2] = Mc;
    pc.R = R;
    pc.n_image = n_image;
    pc.defocus = defocus;
    pc.sphere_a = a;
    pc.k = k;
    pc.focal = focal;
    pc.shift = focal && shift;
    pc.sphere_term = lens.wrsp != 0;
    pc.dde = lens.spot_setup_record && lens.spot_setup_record->sdde;
    return pc;
}

// The image-space sampling's circle on the reference sphere and the amplitude normaliser of its
// centre ray.
struct sphere_circle {
    double y0 = 0, x0 = 0, r = 0, normaliser = 1.0;
};

// Whether the pupil is sampled in image space: asked for, and the pupil and its centre ray
// found; then with entrance-pupil coordinates taken as given (lens.epxy set, which the caller
// gives back).
bool image_space_sampling(int w, sphere_circle& c)
{
    const double R = reference_ray.ref_radius;
    if (!(params().pcis && (lens.afo || std::fabs(R) > 1.0))) return false;
    const uint8_t epxy = lens.epxy;
    lens.epxy = 1;
    double height = 0, width = 0, fy = 0, fx = 0, a0 = 0;
    const bool found = psf_pupil_limits(w, &c.y0, &c.x0, &c.r, &height, &width) == 0 &&
                       trace_pupil_ray(w, c.y0, c.x0, c.y0, c.x0, c.r, &fy, &fx, &a0) == 0;
    if (found) c.normaliser = std::fabs(a0) < 1e-40 ? 1.0 : 1.0 / a0;
    else lens.epxy = epxy;
    return found;
}

// Appends a grid point to the traced points.
void add_point(pupil_scratch& scratch, size_t& count, int cell, double fx, double fy, double a)
{
    scratch.pupil_xy[2 * count] = fx;
    scratch.pupil_xy[2 * count + 1] = fy;
    scratch.cells[count] = cell;
    scratch.factors[count] = a;
    ++count;
}

// The grid points of entrance-pupil sampling: those inside the unit circle (the whole square
// with pupil-bounds aiming), kept from the last call of the same grid.
size_t entrance_pupil_points(int h, bool square, pupil_scratch& scratch)
{
    if (scratch.entrance_h == h && scratch.entrance_square == square) return scratch.entrance_count;
    const double g = 2.0 / h;
    size_t count = 0;
    for (int i = 0; i <= h; ++i) {
        const double fy = i * g - 1;
        for (int j = 0; j <= h; ++j) {
            const double fx = j * g - 1;
            if (!square && fx * fx + fy * fy > 1.0) continue;
            add_point(scratch, count, i * (h + 1) + j, fx, fy, 1.0);
        }
    }
    scratch.entrance_h = h;
    scratch.entrance_square = square;
    scratch.entrance_count = count;
    return count;
}

// The grid points of image-space sampling: the points regular on the reference sphere turned
// into pupil points by the pupil search, on all cores, with their amplitude factors.
size_t image_space_points(int w, int h, bool square, const sphere_circle& c, pupil_scratch& scratch)
{
    const double g = 2.0 / h;
    scratch.entrance_h = 0;
    std::vector<pupil_grid_point>& candidates = scratch.candidates;
    candidates.clear();
    for (int i = 0; i <= h; ++i)
        for (int j = 0; j <= h; ++j) {
            const double ys = c.y0 - c.r + i * c.r * g, xs = c.x0 - c.r + j * c.r * g;
            if ((ys - c.y0) * (ys - c.y0) + (xs - c.x0) * (xs - c.x0) < 1.1 * c.r * c.r)
                candidates.push_back({i * (h + 1) + j, xs, ys, 1.0, 0});
        }
    const int searched = static_cast<int>(candidates.size());
    constexpr int chunk = 64;
    parallel_for((searched + chunk - 1) / chunk, single_ray_thread_count(), [&](int k) {
        for (int i = k * chunk; i < std::min(searched, (k + 1) * chunk); ++i) {
            pupil_grid_point& q = candidates[static_cast<size_t>(i)];
            double fy = 0, fx = 0, a = 0;
            if (trace_pupil_ray(w, q.fy, q.fx, c.y0, c.x0, c.r, &fy, &fx, &a) != 0) continue;
            if (!square && fx * fx + fy * fy > 1.0) continue;
            q = {q.cell, fx, fy, a * c.normaliser, 1};
        }
    });
    size_t count = 0;
    for (const pupil_grid_point& q : candidates)
        if (q.found) add_point(scratch, count, q.cell, q.fx, q.fy, q.a);
    return count;
}

// What the evaluation of a traced block reads.
struct block_evaluation {
    int w;
    bool curved;  // the image is evaluated in a frame of its own
    int imsnbr;
    const spot_eval_constants& sc;
    const pupil_ray_constants& pc;
    pupil_scratch& scratch;
    complex* values;
};

// The rays of a block that did not all reach the image in the kernel's columns, from their
// records, gathered into columns: the place and direction as the trace left them, the path
// difference in the image frame; ok marks the rays that have them.
void gather_block_rays(const traced_block& t, int n, const block_evaluation& ev,
                       spot_image_columns& g, double* opd, double* ok)
{
    const batch::ray_columns& b = t.b;
    thread_local ray_record ray;
    for (int i = 0; i < n; ++i) {
        ok[i] = 0.0;
        g.x[i] = g.y[i] = g.z[i] = g.k[i] = g.l[i] = g.m[i] = 0.0;
        opd[i] = 0.0;
        g.wgt[i] = g.eff[i] = 1.0;
        if (t.in_columns(i) && !ev.curved) {
            if (b.err[i] != batch::lane_good || b.sfc[i] < ev.imsnbr) continue;
            ray.x = b.x[i];
            ray.y = b.y[i];
            ray.z = b.z[i];
            ray.k = b.k[i];
            ray.l = b.l[i];
            ray.m = b.m[i];
            ray.pth = b.pth[i];
            ray.cpth = 0;
            ray.rnl = t.image_medium;
            ray.wvn = ev.w;
            ray.mode = trace_mode::spot;
            ray.wgt = ray.eff = 1.0;
            ray.err = 0;
        } else {
            lane_record(t, i, ray);
            if (ray.err != 0 || ray.sfc < ev.imsnbr) continue;
        }
        g.x[i] = ray.x;
        g.y[i] = ray.y;
        g.z[i] = ray.z;
        g.k[i] = ray.k;
        g.l[i] = ray.l;
        g.m[i] = ray.m;
        ray_image_relative_eval(&ray, 1);
        if (ray.err != 0) continue;
        opd[i] = ray.opd;
        g.wgt[i] = ray.wgt;
        g.eff[i] = ray.eff;
        ok[i] = 1.0;
    }
}

// A block whose rays all reached the image in the kernel's columns is evaluated from the
// columns (each ray with the start's weight and efficiency of 1); the rays of any other block
// from their records, gathered into columns. Then the phases' sines and cosines column by
// column, the grid values and the block's extents.
void evaluate_traced_block(const traced_block& t, const block_evaluation& ev)
{
    const batch::ray_columns& b = t.b;
    const int n = std::min(t.count, batch::lanes);
    thread_local spot_image_columns gathered;
    thread_local pupil_ray_columns out;
    thread_local double opd[batch::lanes], outside[batch::lanes], ok[batch::lanes];
    const double* factor = ev.scratch.factors.data() + t.index;
    const double* xy = ev.scratch.pupil_xy.data() + 2 * static_cast<size_t>(t.index);
    pupil_ray_view view{};
    if (!ev.curved && spot_block_at_image(b, n, ev.imsnbr)) {
        const double index = t.image_medium ? t.image_medium[ev.w] : 1.0;
        std::fill(gathered.n, gathered.n + n, index);
        const spot_image_view in{b.x,   b.y,     b.z,        b.k,     b.l,     b.m,
                                 b.pth, nullptr, gathered.n, nullptr, nullptr, nullptr};
        if (spot_path_differences(in, n, ev.sc, opd, outside))
            __atomic_store_n(&ref_sphere_missed, uint8_t{1}, __ATOMIC_RELAXED);
        view = {b.x, b.y, b.z, b.k, b.l, b.m, opd, nullptr, nullptr, factor, xy, ok};
        std::fill(ok, ok + n, 1.0);
    } else {
        spot_image_columns& g = gathered;
        gather_block_rays(t, n, ev, g, opd, ok);
        view = {g.x, g.y, g.z, g.k, g.l, g.m, opd, g.wgt, g.eff, factor, xy, ok};
    }
    pupil_ray_extent e;
    pupil_ray_values(view, n, ev.pc, out, e);
    const int* cell = ev.scratch.cells.data() + t.index;
    for (int i = 0; i < n; ++i)
        if (out.valued[i] != 0.0) ev.values[cell[i]] = {out.re[i], out.im[i]};
    ev.scratch.extents[static_cast<size_t>(t.index / batch::lanes)] = e;
}

// The grid's sampling steps from the extents of the traced rays, block by block in grid order:
// by the sampling theorem, half the wavelength over twice the aperture that the whole grid
// spans. True when a ray missed the reference sphere.
bool set_sampling_steps(extended_image_state& st, const pupil_ray_constants& pc, double lambda)
{
    pupil_ray_extent all;
    for (const pupil_ray_extent& e : pupil_buffers.extents) all.add(e);
    double fx_max = all.fx_max, fy_max = all.fy_max, X_max = all.X_max, Y_max = all.Y_max;
    double fx_min = all.fx_min, fy_min = all.fy_min, X_min = all.X_min, Y_min = all.Y_min;
    if (X_min > X_max) std::swap(X_min, X_max);
    if (Y_min > Y_max) std::swap(Y_min, Y_max);
    if (fx_min > fx_max) std::swap(fx_min, fx_max);
    if (fy_min > fy_max) std::swap(fy_min, fy_max);
    const double u = lens.uni;
    const auto sample_step = [&](double lo, double hi, double flo, double fhi) {
        double v = (hi - lo) * pc.n_image * 1000.0 / lambda;
        if (pc.focal) v /= std::fabs(pc.R);
        else v *= u;
        if (!(v > 0)) return 0.001;
        double s = 0.5 / v;
        if (pc.focal) s /= u;
        const double e = std::fabs((fhi - flo) * 0.5);
        return e > 1e-40 ? s * e : s;
    };
    st.x_step = sample_step(X_min, X_max, fx_min, fx_max);
    st.y_step = sample_step(Y_min, Y_max, fy_min, fy_max);
    st.step = (st.x_step + st.y_step) / 2;
    return all.missed;
}

}  // namespace

int extended_image_pupil(int w, double defocus)
{
    extended_image_state& st = extended_image;
    const int h = st.n / 2;
    try {
        st.pupil.assign(static_cast<size_t>(h + 1) * (h + 1), complex{0, 0});
    } catch (const std::bad_alloc&) {
        return fail(msg_no_memory);
    }
    const double lambda = psf_wavelength(w), n_image = psf_image_index(w);
    const pupil_ray_constants pc = pupil_constants(defocus, lambda, n_image);
    const bool square = lens.raim == aim_mode::pupil_bounds;
    const uint8_t apck = lens.apck;
    const int output = output_prefs.output_switch;
    lens.apck = 0;
    output_prefs.output_switch = 0;

    // Image-space sampling: the grid regular on the reference sphere, each point's ray found by
    // the pupil search; entrance-pupil sampling when the pupil or its centre ray is not found.
    const uint8_t epxy = lens.epxy;
    sphere_circle circle;
    const bool image_space = image_space_sampling(w, circle);

    // The grid points inside the pupil with their pupil points and amplitude factors, traced
    // in blocks of the batched trace on all cores.
    pupil_scratch& scratch = pupil_buffers;
    const size_t grid = static_cast<size_t>(h + 1) * (h + 1);
    scratch.pupil_xy.resize(2 * grid);
    scratch.cells.resize(grid);
    scratch.factors.resize(grid);
    const size_t count = image_space ? image_space_points(w, h, square, circle, scratch)
                                     : entrance_pupil_points(h, square, scratch);
    const int blocks = static_cast<int>((count + batch::lanes - 1) / batch::lanes);
    scratch.extents.assign(static_cast<size_t>(blocks), pupil_ray_extent{});
    ray_record start{};
    start.fbx = reference_ray.fbx;
    start.fby = reference_ray.fby;
    start.fbz = reference_ray.fbz;
    start.wvn = w;
    start.mode = trace_mode::spot;
    // The path difference of a ray in the kernel's columns, as the single-ray evaluation
    // forms it (ray_image_relative_eval with the reference sphere).
    const spot_eval_constants sc = spot_eval_constants_now(1.0);
    const block_evaluation ev{w,
                              lens.curved_image_eval && reference_ray.image_frame,
                              lens.imsnbr,
                              sc,
                              pc,
                              scratch,
                              st.pupil.data()};
    const pupil_block_fn make = [&](int index, int n) {
        const double* p = scratch.pupil_xy.data() + 2 * static_cast<size_t>(index);
        return pupil_block{&start, p, p + 1, 2, n};
    };
    const traced_block_fn done = [&](const traced_block& t) { evaluate_traced_block(t, ev); };
    trace_pupil_blocks(static_cast<int>(count), nullptr, make, done);
    lens.apck = apck;
    lens.epxy = epxy;
    output_prefs.output_switch = output;

    if (set_sampling_steps(st, pc, lambda)) show_error(msg_path_outside_sphere);
    return 0;
}

int partial_coherence_source()
{
    extended_image_state& st = extended_image;
    const image_eval_params_record& p = params();
    const double R = st.n / 4;
    const double s = std::fabs(p.pcsg);
    st.rs2 = R * R * s * s;
    st.x_lo = nearest((p.pcxs - s) * R);
    st.x_hi = nearest((p.pcxs + s) * R);
    st.y_lo = nearest((p.pcys - s) * R);
    st.y_hi = nearest((p.pcys + s) * R);
    st.cx = (st.x_lo + st.x_hi) / 2.0;
    st.cy = (st.y_lo + st.y_hi) / 2.0;
    st.annular = std::fabs(p.pcia) < s;
    st.rin2 = 0;
    if (st.annular) {
        st.rin2 = R * R * p.pcia * p.pcia;
        // A ring thinner than one cell is one cell thick; no hole when that leaves none.
        if (std::sqrt(st.rs2) - std::sqrt(st.rin2) < 1.0) {
            const double inner = std::sqrt(st.rs2) - 1.0;
            if (inner < 0) st.annular = 0;
            else st.rin2 = inner * inner;
        }
    }
    st.gaussian = std::fabs(p.pcgx) > 1e-40 || std::fabs(p.pcgy) > 1e-40;
    st.gx = std::fabs(p.pcgx) > 1e-40 && st.rs2 > 1e-40 ? -2.0 / (p.pcgx * p.pcgx * st.rs2) : 0.0;
    st.gy = std::fabs(p.pcgy) > 1e-40 && st.rs2 > 1e-40 ? -2.0 / (p.pcgy * p.pcgy * st.rs2) : 0.0;
    double sum = 0;
    for (int y = st.y_lo; y <= st.y_hi; ++y)
        for (int x = st.x_lo; x <= st.x_hi; ++x) {
            const double dx = x - st.cx, dy = y - st.cy, r2 = dx * dx + dy * dy;
            if (r2 > st.rs2 || (st.annular && r2 < st.rin2)) continue;
            const double e = st.gx * dx * dx + st.gy * dy * dy;
            sum += !st.gaussian ? 1.0 : e < -200 ? 0.0 : std::exp(e);
        }
    st.weight_normaliser = sum > 0 ? 1.0 / sum : 1.0;
    return 0;
}

int incoherent_source()
{
    extended_image_state& st = extended_image;
    const int R = st.n / 4;
    st.x_lo = st.y_lo = -nearest(2.0 * R);
    st.x_hi = st.y_hi = nearest(2.0 * R);
    st.rs2 = 4.0 * R * R;
    st.cx = st.cy = 0;
    st.annular = st.gaussian = 0;
    return 0;
}

int source_point_count()
{
    const extended_image_state& st = extended_image;
    int count = 0;
    for (int y = st.y_lo; y <= st.y_hi; ++y)
        for (int x = st.x_lo; x <= st.x_hi; ++x) {
            const double dx = x - st.cx, dy = y - st.cy, r2 = dx * dx + dy * dy;
            if (r2 <= st.rs2 && !(st.annular && r2 < st.rin2)) ++count;
        }
    return count;
}

complex transmission_cross_coefficient(int f1x, int f1y, int f2x, int f2y)
{
    const extended_image_state& st = extended_image;
    const int R = st.n / 4, side = 2 * R + 1;
    const int dx = f1x - f2x, dy = f1y - f2y;
    int x0 = dx < 0 ? -R - f1x : -R - f2x, x1 = dx < 0 ? R - f2x : R - f1x;
    int y0 = dy < 0 ? -R - f1y : -R - f2y, y1 = dy < 0 ? R - f2y : R - f1y;
    x0 = std::max(x0, st.x_lo);
    x1 = std::min(x1, st.x_hi);
    y0 = std::max(y0, st.y_lo);
    y1 = std::min(y1, st.y_hi);
    const auto P = [&](int x, int y) {
        return st.pupil[static_cast<size_t>((y + R) * side + x + R)];
    };
    double re = 0, im = 0;
    for (int y = y0; y <= y1; ++y) {
        if (std::abs(y + f1y) > R || std::abs(y + f2y) > R) continue;
        for (int x = x0; x <= x1; ++x) {
            if (std::abs(x + f1x) > R || std::abs(x + f2x) > R) continue;
            const double ex = x - st.cx, ey = y - st.cy, r2 = ex * ex + ey * ey;
            if (r2 > st.rs2 || (st.annular && r2 < st.rin2)) continue;
            double wgt = 1.0;
            if (st.gaussian) {
                const double e = st.gx * ex * ex + st.gy * ey * ey;
                wgt = e < -200 ? 0.0 : std::exp(e);
            }
            const complex a = P(x + f1x, y + f1y), b = P(x + f2x, y + f2y);
            re += wgt * (a.re * b.re + a.im * b.im);
            im += wgt * (a.im * b.re - a.re * b.im);
        }
    }
    return {re, im};
}

namespace {

// The target's values: bars 1, gaps G and the surround S (amplitudes or intensities).
struct target_values {
    complex gap, surround;
};

target_values values_of(bool intensity)
{
    const image_eval_params_record& p = params();
    target_values v;
    if (intensity) {
        v.gap = {clip01(p.pcmi), 0};
        v.surround = {clip01(p.pcbg), 0};
    } else {
        const double m = std::sqrt(clip01(p.pcmi)), a = p.pcsp * 0.017453292519943295;
        v.gap = {m * std::cos(a), m * std::sin(a)};
        v.surround = {std::sqrt(clip01(p.pcbg)), 0};
    }
    return v;
}

complex mean_with_one(complex z) { return {(z.re + 1.0) / 2, z.im / 2}; }

// Fills the object: elements of half-width c centred at multiples of p (the centred one
// `inside`, the others `outside`), the pattern's half extent E, the surround beyond.
void fill_target(double c, double p, double E, complex inside, complex outside,
                 const target_values& v)
{
    extended_image_state& st = extended_image;
    constexpr double tol = 1e-6;
    const double span = st.n * st.step;
    for (int i = 0; i < st.n; ++i) {
        const double x = i * st.step;
        double t = 0;
        if (x <= E + tol) t = x;
        else if (x < span - E - tol) {
            st.object[static_cast<size_t>(i)] = v.surround;
            continue;
        } else t = span - x;
        const double k = p > 0 ? std::floor((c * 1.000001 + t) / p) : 0.0;
        const double d = std::fabs(t - k * p);
        complex value;
        if (std::fabs(d - c) > tol) value = d <= c + tol ? inside : outside;
        else if (std::fabs(t - E) <= tol) value = mean_with_one(v.surround);
        else value = mean_with_one(v.gap);
        st.object[static_cast<size_t>(i)] = value;
    }
}

void bar_target_odd(bool store, const target_values& v)
{
    const image_eval_params_record& pr = params();
    const double w = std::fabs(pr.pcbw);
    double p = std::fabs(pr.pcbp);
    int count = pr.pcnb;
    if (!(w < p)) {
        count = 1;
        p = w;
    }
    if (store) extended_image.bar_count_drawn = count;
    fill_target(w / 2, p, (count / 2) * p + w / 2, {1, 0}, v.gap, v);
}

void bar_target_even(bool store, const target_values& v)
{
    const image_eval_params_record& pr = params();
    const double w = std::fabs(pr.pcbw);
    double p = std::fabs(pr.pcbp);
    int count = pr.pcnb;
    if (!(w < p)) {
        count = 2;
        p = w;
    }
    if (store) extended_image.bar_count_drawn = count;
    const double c = (p - w) / 2;
    fill_target(c, p, (count / 2 - 1) * p + c + w, v.gap, {1, 0}, v);
}

void bar_target_periodic(bool store, const target_values& v)
{
    const image_eval_params_record& pr = params();
    extended_image_state& st = extended_image;
    const double w = std::fabs(pr.pcbw), p = std::fabs(pr.pcbp);
    const int count = w < p ? pr.pcnb : 1;
    const double E = (st.n / 2) * st.step;
    const bool gap_centred = !st.pattern_does_not_fit && count % 2 == 0;
    if (store) st.bar_count_drawn = gap_centred ? count : -count;
    if (gap_centred) fill_target((p - w) / 2, p, E, v.gap, {1, 0}, v);
    else fill_target(w / 2, p, E, {1, 0}, v.gap, v);
}

}  // namespace

void bar_target(bool store_count, bool intensity)
{
    const image_eval_params_record& p = params();
    extended_image_state& st = extended_image;
    const target_values v = values_of(intensity);
    if (std::fabs(p.pcbp) <= std::fabs(p.pcbw)) bar_target_odd(store_count, v);
    else if ((p.pcnb - 1) * p.pcbp + p.pcbw < st.n * st.step) {
        if (p.pcnb % 2 == 0 && p.pcnb >= 1) bar_target_even(store_count, v);
        else bar_target_odd(store_count, v);
    } else {
        bar_target_periodic(store_count, v);
    }
    if (p.pcen) {
        st.object_energy = 0;
        for (const complex& z : st.object) st.object_energy += z.re * z.re + z.im * z.im;
    }
}

namespace {

// I(n - m) = conj(I(m)), then the inverse transform (scaled by 1 / n).
void complete_and_invert()
{
    extended_image_state& st = extended_image;
    const int n = st.n;
    for (int m = 1; m < n / 2; ++m)
        st.image[static_cast<size_t>(n - m)] = cplx_conj(st.image[static_cast<size_t>(m)]);
    fft_2d(st.image.data(), st.image.data(), 1, n, 1);
}

size_t wrapped(int k, int n) { return static_cast<size_t>(k < 0 ? n + k : k); }

}  // namespace

int pc_image_spectrum(int along_x)
{
    extended_image_state& st = extended_image;
    const int n = st.n;
    std::fill(st.image.begin(), st.image.end(), complex{0, 0});
    // Each frequency of the image spectrum is a sum of its own: the frequencies on all cores.
    parallel_for(n / 2 + 1, trace_thread_count(), [&](int m) {
        double re = 0, im = 0;
        for (int u = -n / 2; u <= n / 2; ++u) {
            const int v = u + m;
            if (v >= n) continue;
            const complex a = st.object[wrapped(u, n)], b = st.object[wrapped(v, n)];
            const complex t = along_x ? transmission_cross_coefficient(u, 0, v, 0)
                                      : transmission_cross_coefficient(0, u, 0, v);
            const complex ab{a.re * b.re + a.im * b.im, a.im * b.re - a.re * b.im};
            re += ab.re * t.re - ab.im * t.im;
            im += ab.re * t.im + ab.im * t.re;
        }
        st.image[static_cast<size_t>(m)] = {re * st.weight_normaliser, im * st.weight_normaliser};
    });
    complete_and_invert();
    double factor = 1.0 / n;
    if (params().pcen) {
        double sum = 0;
        for (const complex& z : st.image) sum += z.re;
        // An image whose real parts sum to 0 stays 0.
        factor = sum != 0.0 ? st.object_energy / sum : 0.0;
    }
    for (complex& z : st.image) z.re *= factor;
    return 0;
}

int incoherent_image_spectrum(int along_x)
{
    extended_image_state& st = extended_image;
    const int n = st.n;
    std::fill(st.image.begin(), st.image.end(), complex{0, 0});
    const complex T0 = transmission_cross_coefficient(0, 0, 0, 0);
    const double t = std::fabs(T0.re) <= 1e-40 ? 0.0 : 1.0 / T0.re;
    parallel_for(n / 2 + 1, trace_thread_count(), [&](int m) {
        complex otf = along_x ? transmission_cross_coefficient(0, 0, m, 0)
                              : transmission_cross_coefficient(0, 0, 0, m);
        otf = {otf.re * t, otf.im * t};
        st.image[static_cast<size_t>(m)] = cplx_mul(st.object[static_cast<size_t>(m)], otf);
    });
    complete_and_invert();
    return 0;
}

namespace {

// The image resampled by a natural spline through the n + 1 centred samples at the count
// positions `at`, |value| times the weight added to acc; 0 beyond the grid. The status of the
// spline.
int resample(const double* at, int count, double weight, double* acc)
{
    const extended_image_state& st = extended_image;
    const int n = st.n;
    const double h = st.step, H = (n / 2) * h;
    std::vector<double> x(static_cast<size_t>(n + 1)), y(x.size()), y2(x.size());
    for (int j = 0; j <= n; ++j) {
        x[static_cast<size_t>(j)] = (j - n / 2) * h;
        const int i = j < n / 2 ? j + n / 2 : j - n / 2;
        y[static_cast<size_t>(j)] = std::fabs(st.image[static_cast<size_t>(i)].re);
    }
    int status =
        spline_setup(x.data(), y.data(), n + 1, SPLINE_NATURAL_END, SPLINE_NATURAL_END, y2.data());
    for (int j = 0; status == 0 && j < count; ++j) {
        double v = 0;
        if (std::fabs(at[j]) <= H * (1 + 1e-12))
            status = spline_eval(x.data(), y.data(), y2.data(), n + 1, at[j], &v);
        acc[j] += std::fabs(v) * weight;
    }
    return status;
}

// The lens with its solves applied and the reference ray traced through it: the pupil
// function reads the reference sphere. 0 or the failure.
int lens_and_reference_ray_ready()
{
    if (const int r = ray_commands_update_lens(); r != 0) return r;
    if (!flag_test(flag::reference_ray_valid)) return retrace_stored_ray();
    return 0;
}

// The wavelengths imaged, in the order primary, primary + 1, .., last, first, .., primary - 1:
// the selected one, or with `poly` every one of positive weight.
std::vector<int> imaged_wavelengths(bool poly, int selected, int primary)
{
    std::vector<int> out;
    const int count = std::max(lens.numw, 1);
    for (int step = 0; step < count; ++step) {
        const int w = (primary + step) % count;
        if (poly ? weight_of(w) > 0 : w == selected) out.push_back(w);
    }
    return out;
}

// The image of the target along one direction at the step of that direction, resampled into
// acc: 101 when stopped, else the status of the spline.
int image_along(bool along_x, bool incoherent, bool store_count, const double* at, int count,
                double weight, double* acc)
{
    extended_image_state& st = extended_image;
    st.step = along_x ? st.x_step : st.y_step;
    bar_target(store_count, incoherent);
    fft_2d(st.object.data(), st.object.data(), 1, st.n, 0);
    const int r = incoherent ? incoherent_image_spectrum(along_x) : pc_image_spectrum(along_x);
    return r == 101 ? r : resample(at, count, weight, acc);
}

int image_table(bool incoherent)
{
    image_eval_params_record* p = image_eval_params_ensure();
    if (!p) return msg_no_memory;
    if (const int r = lens_and_reference_ray_ready(); r != 0) return r;
    const bool poly = int_argument(0, 0) != 0;
    const bool along_x = int_argument(2, 0) != 0;
    const int primary = reference_ray.wvn;
    print_message(incoherent ? msg_incoherent_heading : msg_pc_heading);
    print_newline();
    int selected = primary;
    if (!poly) {
        const int k = int_argument(1, 0);
        selected = k >= 1 && k <= lens.numw ? k - 1 : primary;
        echo_message_n(selected + 1);
        print_newline();
    }
    echo_config_number();
    print_message(along_x ? msg_along_x : msg_along_y);
    print_newline();
    extended_image_state& st = extended_image;
    st.n = extended_image_grid_size(p->pcip);
    st.object.assign(static_cast<size_t>(st.n), complex{0, 0});
    st.image.assign(static_cast<size_t>(st.n), complex{0, 0});
    double H = std::fabs(arg_double(3)), S = std::fabs(arg_double(4));
    const double focus = arg_double(5);
    if (const int r = extended_image_pupil(primary, focus); r != 0) return r;
    if (H < 1e-40) H = (st.n / 2) * st.step;
    if (S < 1e-40) S = H * 0.1;
    const double points = std::floor(2 * H / S + 0.5) + 1;
    if (!(points <= max_image_points))
        return fail(msg_extended_image_image_points, max_image_points);
    const int m = static_cast<int>(points);
    st.step = along_x ? st.x_step : st.y_step;
    int result = incoherent ? incoherent_source() : partial_coherence_source();
    st.pattern_does_not_fit = st.n * st.step <= (p->pcnb - 1) * p->pcbp + p->pcbw;
    std::vector<double> at(static_cast<size_t>(m)), acc(static_cast<size_t>(m), 0.0);
    for (int j = 0; j < m; ++j) at[static_cast<size_t>(j)] = j * S - H;
    double weight_sum = 0;
    for (const int w : imaged_wavelengths(poly, selected, primary)) {
        if (w != primary)
            if (const int r = extended_image_pupil(w, focus); r != 0) return r;
        // One wavelength alone is imaged with the weight 1.
        const double weight = poly ? weight_of(w) : 1.0;
        result = image_along(along_x, incoherent, false, at.data(), m, weight, acc.data());
        if (result == 101) return 0;
        weight_sum += weight;
    }
    for (int j = 0; j < m; ++j) {
        print_formatted("%3d", j + 1);
        echo_double(at[static_cast<size_t>(j)]);
        echo_double_end(weight_sum < 1e-40 ? acc[static_cast<size_t>(j)]
                                           : acc[static_cast<size_t>(j)] / weight_sum);
    }
    if (std::fabs(focus) > 0) {
        print_message(msg_extended_image_focus_shift);
        print_blanks(3);
        echo_double_end(focus);
    }
    st.object.clear();
    st.image.clear();
    return result;
}

}  // namespace

namespace {

// The wavelength index a 1-based number selects; the primary for 0 (all wavelengths) and for a
// number outside the table.
int selected_wavelength(int number)
{
    return number >= 1 && number <= lens.numw ? number - 1 : reference_ray.wvn;
}

void free_image_arrays()
{
    extended_image.object = {};
    extended_image.image = {};
}

}  // namespace

int extended_image_wavelength(int* count, double* spacing, double defocus, bool incoherent)
{
    const image_eval_params_record* p = image_eval_params_ensure();
    if (!p) return fail(msg_no_memory);
    if (const int r = lens_and_reference_ray_ready(); r != 0) return r;
    extended_image_state& st = extended_image;
    st.n = extended_image_grid_size(p->pcip);
    try {
        st.object.assign(static_cast<size_t>(st.n), complex{0, 0});
        st.image.assign(static_cast<size_t>(st.n), complex{0, 0});
    } catch (const std::bad_alloc&) {
        free_image_arrays();
        return fail(msg_no_memory);
    }
    if (const int r = extended_image_pupil(reference_ray.wvn, defocus); r != 0) {
        free_image_arrays();
        return r;
    }
    const int r = incoherent ? incoherent_source() : partial_coherence_source();
    *count = st.n + 1;
    *spacing = std::min(st.x_step, st.y_step);
    st.pattern_does_not_fit = st.n * st.step <= (p->pcnb - 1) * p->pcbp + p->pcbw;
    return r;
}

int extended_image_polychromatic(int number, int count, double spacing, double* positions,
                                 double* profile_x, double* profile_y, double* maximum,
                                 double* half_range, double defocus, bool incoherent)
{
    extended_image_state& st = extended_image;
    // The object and image arrays are made by extended_image_wavelength, which runs first.
    if (st.object.size() != static_cast<size_t>(st.n) || count < 1)
        return fail(msg_extended_image_not_ready);
    const int primary = reference_ray.wvn, selected = selected_wavelength(number);
    const double x0 = ((count - 1) / 2) * spacing;
    for (int j = 0; j < count; ++j) {
        positions[j] = j * spacing - x0;
        profile_x[j] = profile_y[j] = 0.0;
    }
    const bool poly = number == 0;
    double weight_sum = 0;
    int status = 0;
    for (const int w : imaged_wavelengths(poly, selected, primary)) {
        if (w != primary)
            if (const int r = extended_image_pupil(w, defocus); r != 0) {
                free_image_arrays();
                return r;
            }
        const double weight = poly ? weight_of(w) : 1.0;
        const bool chosen = w == selected;
        status = image_along(false, incoherent, chosen, positions, count, weight, profile_y);
        // The count of bars describes the target built at the finer of the two steps.
        if (status != 101)
            status = image_along(true, incoherent, chosen && st.y_step > st.x_step, positions,
                                 count, weight, profile_x);
        if (status == 101) {
            free_image_arrays();
            return 101;
        }
        weight_sum += weight;
    }
    const double f = std::fabs(weight_sum) < 1e-40 ? 1.0 : 1.0 / weight_sum;
    double peak = -1e10;
    for (int j = 0; j < count; ++j) {
        profile_x[j] *= f;
        profile_y[j] *= f;
        peak = std::max({peak, profile_x[j], profile_y[j]});
    }
    *maximum = peak;
    *half_range = x0;
    free_image_arrays();
    return status;
}

int cmd_partially_coherent_image_table()
{
    return with_memory_guard([] { return image_table(false); });
}
int cmd_incoherent_image_table()
{
    return with_memory_guard([] { return image_table(true); });
}

int cmd_extended_image()
{
    if (const int r = lens_and_reference_ray_ready(); r != 0) return r;
    const bool incoherent = int_argument(0, 0) != 0;
    if (int_argument(3, 0) == 0) {
        dispatcher.current_command =
            incoherent ? cmd_incoherent_image : cmd_partially_coherent_image;
        // polychromatic, wavelength, direction, half-width, spacing, focus shift
        select_command_arguments({1, 2, 4, 6, 7, 5});
        history_record_current_command();
        return incoherent ? cmd_incoherent_image_table() : cmd_partially_coherent_image_table();
    }
    dispatcher.current_command = incoherent ? cmd_incoherent_window : cmd_partially_coherent_window;
    select_command_arguments({1, 2, 5});
    history_record_current_command();
    return call_or_not_available(extended_image_service.window, "the extended-image window");
}

void extended_image_install()
{
    command_table_install(slot::cmd_partially_coherent_image_table,
                          cmd_partially_coherent_image_table);
    command_table_install(slot::cmd_incoherent_image_table, cmd_incoherent_image_table);
    command_table_install(slot::cmd_extended_image, cmd_extended_image);
}
