#include "diffops/row_setup.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "diffops/diffraction_cache.h"
#include "diffops/grid_trace.h"
#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "numeric/memory.h"
#include "numeric/thread_pool.h"
#include "optim/field_point_record.h"
#include "optim/opt_records.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/batch_trace.h"
#include "raytrace/geometry/global_coords.h"
#include "raytrace/image_eval.h"
#include "raytrace/surfaces/interferogram_surface.h"
#include "raytrace/trace_drivers.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "messages/runtime_tables.h"

namespace {

constexpr double failed_radius = 9.9e7;

int wavelength_rows() { return std::max({max_wavelengths(), lens.numw, 1}); }

// The program's reference ray with everything the aiming writes beside it, kept while a row's
// reference ray is aimed through the same code and put back afterwards.
class global_reference_kept {
public:
    global_reference_kept()
        : ray_(reference_ray),
          wav_(lens.wav),
          command_(dispatcher.current_command),
          flag43_(flag_test(flag::reference_ray_valid)),
          flag44_(flag_test(flag::spot_diagram_valid)),
          flag45_(flag_test(flag::spot_results_valid)),
          flag46_(flag_test(flag::image_map_valid))
    {
        std::memcpy(differentials_, ray_differentials, sizeof differentials_);
        if (ray_.pupil_bounds)
            bounds_.assign(ray_.pupil_bounds, ray_.pupil_bounds + 5 * wavelength_rows());
        if (ray_.image_frame) frame_ = *ray_.image_frame;
    }
    ~global_reference_kept()
    {
        double* live_bounds = reference_ray.pupil_bounds;
        image_frame_record* live_frame = reference_ray.image_frame;
        reference_ray = ray_;
        // the aiming's own tables may have moved; the live ones take the kept contents
        if (!bounds_.empty() && live_bounds) {
            reference_ray.pupil_bounds = live_bounds;
            std::copy(bounds_.begin(), bounds_.end(), live_bounds);
        }
        if (ray_.image_frame && live_frame) {
            reference_ray.image_frame = live_frame;
            *live_frame = frame_;
        }
        std::memcpy(ray_differentials, differentials_, sizeof differentials_);
        lens.wav = wav_;
        dispatcher.current_command = command_;
        restore(flag::reference_ray_valid, flag43_);
        restore(flag::spot_diagram_valid, flag44_);
        restore(flag::spot_results_valid, flag45_);
        restore(flag::image_map_valid, flag46_);
    }
    global_reference_kept(const global_reference_kept&) = delete;
    global_reference_kept& operator=(const global_reference_kept&) = delete;

private:
    static void restore(int n, bool on)
    {
        if (flag_test(n) == static_cast<int>(on)) return;
        if (on) flag_set(n);
        else flag_clear(n);
    }
    ray_record ray_;
    int wav_, command_;
    bool flag43_, flag44_, flag45_, flag46_;
    ray_differential differentials_[4];
    std::vector<double> bounds_;
    image_frame_record frame_{};
};

}  // namespace

double image_space_index(int w)
{
    const int s = lens.imsnbr - 1;
    if (s < 0 || !surfaces[s].rn) return 1.0;
    return std::fabs(surfaces[s].rn[w]);
}

int reference_ray_setup(int row, double ox, double oy, double oz, double px, double py, int w,
                        int field_point)
{
    diffraction_cache_record& r = diffraction_cache_table[row];
    // a field point with entrance or exit interferogram data maps its rays through them
    const field_point_record* fp = field_point_table && field_point >= 0 && field_point < fptmax
                                       ? &field_point_table[field_point]
                                       : nullptr;
    int result;
    {
        global_reference_kept kept;
        ray_record& ref = reference_ray;
        ref.fbx = ox;
        ref.fby = oy;
        ref.fbz = oz;
        set_field_point_pupil_maps(&ref, fp ? field_point : -1);
        ref.pupil_bounds = nullptr;
        lens.wav = w;
        result = aim_ray(px, py, trace_mode::reference);
        double* bounds = r.ref_ray.pupil_bounds;
        image_frame_record* frame = r.ref_ray.image_frame;
        const double* aimed_bounds = ref.pupil_bounds;
        const image_frame_record* aimed_frame = ref.image_frame;
        r.ref_ray = ref;
        // the rays traced against the row meet the pupil data of its own field point
        r.ref_ray.medium_entry = static_cast<int16_t>(fp ? field_point : -1);
        r.ref_ray.pupil_bounds = bounds;
        r.ref_ray.image_frame = frame;
        if (lens.raim == aim_mode::pupil_bounds && aimed_bounds) {
            const int rows = wavelength_rows();
            if (!bounds) bounds = static_cast<double*>(diffraction_alloc(5 * rows, sizeof(double)));
            if (!bounds) result = msg_no_memory;
            else {
                std::copy(aimed_bounds, aimed_bounds + 5 * rows, bounds);
                for (int i = 0; i < rows; i++) bounds[5 * i + 4] = 1.0;
                r.ref_ray.pupil_bounds = bounds;
            }
        } else {
            r.ref_ray.pupil_bounds = nullptr;  // kept allocated for a later rim-ray aiming
            if (bounds) mem_free(bounds);
        }
        if (lens.curved_image_eval && aimed_frame) {
            if (!frame)
                frame = static_cast<image_frame_record*>(
                    diffraction_alloc(1, sizeof(image_frame_record)));
            if (!frame) result = msg_no_memory;
            else {
                *frame = *aimed_frame;
                r.ref_ray.image_frame = frame;
            }
        } else {
            r.ref_ray.image_frame = frame;
        }
    }
    if (r.ref_ray.err != 0 || (result != 0 && result != msg_no_memory)) {
        ray_record& q = r.ref_ray;
        q.x = q.y = 0.0;
        q.fx = q.fy = 0.0;
        q.pth = q.dyt = q.daux = 0.0;
        if (!lens.afo) q.ref_radius = failed_radius;
        if (result == 0) result = q.err;
    }
    return result;
}

int field_point_reference_setup(int row, int f)
{
    if (!field_point_table || f < 0 || f >= fptmax) return -2;
    const field_point_record& p = field_point_table[f];
    if (p.fby >= undefined_value) return -2;
    return reference_ray_setup(row, p.fbx, p.fby, p.fbz, p.fxrf, p.fyrf,
                               diffraction_cache_table[row].first_wavelength, f);
}

row_reference_kept::row_reference_kept(int row)
    : row_(row), ray_(diffraction_cache_table[row].ref_ray)
{
    if (ray_.pupil_bounds)
        bounds_.assign(ray_.pupil_bounds, ray_.pupil_bounds + 5 * wavelength_rows());
    if (ray_.image_frame) frame_ = *ray_.image_frame;
}

row_reference_kept::~row_reference_kept()
{
    ray_record& live = diffraction_cache_table[row_].ref_ray;
    // what the aiming allocated beside the kept ones goes; the kept ones take their contents
    if (live.pupil_bounds && live.pupil_bounds != ray_.pupil_bounds) mem_free(live.pupil_bounds);
    if (live.image_frame && live.image_frame != ray_.image_frame) mem_free(live.image_frame);
    live = ray_;
    if (ray_.pupil_bounds) std::copy(bounds_.begin(), bounds_.end(), ray_.pupil_bounds);
    if (ray_.image_frame) *ray_.image_frame = frame_;
}

namespace {

// The first point of every wavelength of row r.
std::vector<int> wavelength_bases(const diffraction_cache_record& r)
{
    std::vector<int> bases(static_cast<size_t>(std::max(lens.numw, 0)));
    for (int w = 0, base = 0; w < lens.numw; w++) {
        bases[static_cast<size_t>(w)] = base;
        base += r.wavelength_point_count[w];
    }
    return bases;
}

}  // namespace

namespace {

// Part `part` of the sums of one point (grid_sums_parts), each sum taken up in the order
// they are kept.
template <int part>
inline void point_sums_add(grid_point_sums& g, const grid_point& p, const image_turn& turn)
{
    const double a = p.dir_diff[0], b = p.dir_diff[1], c = p.dir_diff[2], o = p.opd;
    double* const f = g.fit;
    if constexpr (part == 0) {
        f[0] += o;
        f[1] += a;
        f[2] += b;
        f[3] += c;
    } else if constexpr (part == 1) {
        f[4] += a * a;
        f[5] += b * b;
        f[6] += a * b;
    } else if constexpr (part == 2) {
        f[7] += a * c;
        f[8] += c * b;
        f[9] += a * o;
        f[10] += b * o;
    } else {
        g.imin = std::min(g.imin, p.grid_i);
        g.imax = std::max(g.imax, p.grid_i);
        g.jmin = std::min(g.jmin, p.grid_j);
        g.jmax = std::max(g.jmax, p.grid_j);
        double x = p.sphere_xy[0], y = p.sphere_xy[1];
        if (turn.tilted) {
            const double xr = turn.c * x - turn.s * y, yr = turn.s * x + turn.c * y;
            x = xr;
            y = yr;
        }
        g.xmin = std::min(g.xmin, x);
        g.xmax = std::max(g.xmax, x);
        g.ymin = std::min(g.ymin, y);
        g.ymax = std::max(g.ymax, y);
        g.count++;
    }
}

// One part of the sums of the n points from pts (those whose keep byte is set, when keep is
// given) taken into g, in a local copy whose fields the compiler keeps in registers: the points
// could otherwise alias them.
// The fields of one part of the sums copied from a to b: the parts of one record may be taken
// on different threads at once, so each reads and writes only its own.
template <int part>
void part_copy(const grid_point_sums& a, grid_point_sums& b)
{
    if constexpr (part == 0) std::copy(a.fit, a.fit + 4, b.fit);
    else if constexpr (part == 1) std::copy(a.fit + 4, a.fit + 7, b.fit + 4);
    else if constexpr (part == 2) std::copy(a.fit + 7, a.fit + 11, b.fit + 7);
    else {
        b.imin = a.imin;
        b.imax = a.imax;
        b.jmin = a.jmin;
        b.jmax = a.jmax;
        b.xmin = a.xmin;
        b.xmax = a.xmax;
        b.ymin = a.ymin;
        b.ymax = a.ymax;
        b.count = a.count;
    }
}

template <int part>
void points_sums_add(grid_point_sums& g, const grid_point* pts, const uint8_t* keep, int n,
                     const image_turn& turn)
{
    grid_point_sums s;
    part_copy<part>(g, s);
    if (keep) {
        for (int i = 0; i < n; i++)
            if (keep[i]) point_sums_add<part>(s, pts[i], turn);
    } else {
        for (int i = 0; i < n; i++) point_sums_add<part>(s, pts[i], turn);
    }
    part_copy<part>(s, g);
}

void points_sums_add(grid_point_sums& g, const grid_point* pts, const uint8_t* keep, int n,
                     const image_turn& turn, int part)
{
    switch (part) {
    case 0: return points_sums_add<0>(g, pts, keep, n, turn);
    case 1: return points_sums_add<1>(g, pts, keep, n, turn);
    case 2: return points_sums_add<2>(g, pts, keep, n, turn);
    default: return points_sums_add<3>(g, pts, keep, n, turn);
    }
}

// All parts of the sums of wavelength w's points, which start at base.
grid_point_sums wavelength_sums_of(const diffraction_cache_record& r, int w, int base,
                                   const image_turn& turn)
{
    grid_point_sums g;
    for (int part = 0; part < grid_sums_parts; part++)
        points_sums_add(g, r.grid_points + base, nullptr, r.wavelength_point_count[w], turn, part);
    return g;
}

// The fit sums row of wavelength w from its raw sums over n points.
void fit_sums_store(diffraction_cache_record& r, int w, int n, const double* sums)
{
    const double N = image_space_index(w);
    const double so = sums[0], sa = sums[1], sb = sums[2], sc = sums[3], saa = sums[4],
                 sbb = sums[5], sab = sums[6], sac = sums[7], scb = sums[8], sao = sums[9],
                 sbo = sums[10];
    const double inv = n > 0 ? 1.0 / n : 0.0;
    double* v = r.wavelength_sums[w].v;
    v[0] = N * sa * inv;
    v[1] = N * sb * inv;
    v[2] = N * sc * inv;
    v[3] = N * N * saa * inv;
    v[4] = N * N * sbb * inv;
    v[6] = N * N * sab * inv;
    v[7] = N * N * sac * inv;
    v[8] = N * N * scb * inv;
    v[9] = so * inv;
    v[10] = N * sao * inv;
    v[11] = N * sbo * inv;
    v[13] = v[3] - v[0] * v[0];
    v[14] = v[6] - v[1] * v[0];
    v[15] = v[7] - v[2] * v[0];
    v[16] = v[9] * v[0] - v[10];
    v[17] = v[14];
    v[18] = v[4] - v[1] * v[1];
    v[19] = v[8] - v[2] * v[1];
    v[20] = v[9] * v[1] - v[11];
}

// The cut-off frequencies and grid half widths of wavelength w from the extents of its points;
// nothing for a wavelength without points.
void extents_store(diffraction_cache_record& r, int w, const grid_point_sums& g)
{
    if (r.wavelength_point_count[w] < 1) return;
    grid_cutoff_frequencies(r, w, g, &r.cutoff_frequency_x[w], &r.cutoff_frequency_y[w]);
    r.grid_half_width_x[w] = (g.imax - g.imin) * pupil_grid_quantum / 2.0;
    r.grid_half_width_y[w] = (g.jmax - g.jmin) * pupil_grid_quantum / 2.0;
}

}  // namespace

void grid_cutoff_frequencies(const diffraction_cache_record& r, int w, const grid_point_sums& g,
                             double* fx, double* fy)
{
    const double N = image_space_index(w);
    const double lambda = wavelengths[w].wavelength;
    *fx = (g.xmax - g.xmin) * N * 1000.0 / lambda;
    *fy = (g.ymax - g.ymin) * N * 1000.0 / lambda;
    if (lens.afo) {
        *fx *= lens.uni;
        *fy *= lens.uni;
    } else {
        const double R = std::fabs(r.ref_ray.ref_radius);
        *fx /= R;
        *fy /= R;
    }
}

void grid_point_sums_add(grid_point_sums& g, const grid_point* pts, const uint8_t* keep, int n,
                         const image_turn& turn, int part)
{
    points_sums_add(g, pts, keep, n, turn, part);
}

void wavelength_fit_sums_build(int row)
{
    const pool_series_scope series;  // loops in series: the workers stay ready between them
    diffraction_cache_record& r = diffraction_cache_table[row];
    // Each wavelength's sums are its own: the wavelengths are spread over the threads.
    const std::vector<int> bases = wavelength_bases(r);
    parallel_for(lens.numw, trace_thread_count(), [&](int w) {
        const grid_point_sums g = wavelength_sums_of(r, w, bases[static_cast<size_t>(w)], {});
        fit_sums_store(r, w, r.wavelength_point_count[w], g.fit);
    });
}

namespace {

// The angle of the pupil on a tilted image surface, from a neighbour of the reference ray.
double tilted_image_angle(int row)
{
    diffraction_cache_record& r = diffraction_cache_table[row];
    const ray_record& q = r.ref_ray;
    ray_record n = q;
    n.mode = trace_mode::auxiliary;
    n.fx = q.fx_eff;
    n.fy = q.fy_eff + 1e-6;
    trace_ray_to_image_ex(&n, &q);
    if (n.err != 0) return 0.0;
    double dx, dy;
    if (lens.afo) {
        const double den = n.k * q.k + n.l * q.l + n.m * q.m;
        const double t = std::fabs(den) <= 1e-40
                             ? 0.0
                             : ((n.x - q.x) * q.k + (n.y - q.y) * q.l + (n.z - q.z) * q.m) / den;
        dx = n.x - t * n.k - q.x;
        dy = n.y - t * n.l - q.y;
    } else {
        const double R = q.ref_radius;
        double S[3];
        sphere_point_of_ray(n, q, R, S);
        dx = S[0] - (q.x - R * q.k);
        dy = S[1] - (q.y - R * q.l);
    }
    return (std::fabs(dx) <= 1e-40 || std::fabs(dy) <= 1e-40) ? 0.0 : std::atan2(dx, dy);
}

}  // namespace

image_turn image_turn_of(int row)
{
    compute_global_coordinates(-1);
    const bool tilted = surfaces[lens.imsnbr].frame_rotated != 0;
    const double theta = tilted ? tilted_image_angle(row) : 0.0;
    return {tilted, std::cos(theta), std::sin(theta)};
}

void pupil_extent_measure(int row)
{
    const pool_series_scope series;  // loops in series: the workers stay ready between them
    diffraction_cache_record& r = diffraction_cache_table[row];
    const image_turn turn = image_turn_of(row);
    // Each wavelength's extents are its own: the wavelengths are spread over the threads.
    const std::vector<int> bases = wavelength_bases(r);
    parallel_for(lens.numw, trace_thread_count(), [&](int w) {
        extents_store(r, w, wavelength_sums_of(r, w, bases[static_cast<size_t>(w)], turn));
    });
}

void grid_reductions_build(int row, const grid_point_sums* each)
{
    diffraction_cache_record& r = diffraction_cache_table[row];
    const int W = lens.numw;
    const auto store = [&](int w, const grid_point_sums& g) {
        fit_sums_store(r, w, r.wavelength_point_count[w], g.fit);
        extents_store(r, w, g);
    };
    if (each) {
        for (int w = 0; w < W; w++) store(w, each[w]);
        return;
    }
    const image_turn turn = image_turn_of(row);
    // Each part of a wavelength's sums is its own: the parts of every wavelength are spread
    // over the threads, each taken in point order.
    const std::vector<int> bases = wavelength_bases(r);
    std::vector<grid_point_sums> sums(static_cast<size_t>(std::max(W, 0)));
    parallel_for(grid_sums_parts * W, trace_thread_count(), [&](int k) {
        const int w = k / grid_sums_parts;
        points_sums_add(sums[static_cast<size_t>(w)], r.grid_points + bases[static_cast<size_t>(w)],
                        nullptr, r.wavelength_point_count[w], turn, k - grid_sums_parts * w);
    });
    for (int w = 0; w < W; w++) store(w, sums[static_cast<size_t>(w)]);
}
