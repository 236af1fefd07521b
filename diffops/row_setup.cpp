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
#include "raytrace/evaluation/aiming.h"
#include "raytrace/batch_trace.h"
#include "raytrace/geometry/global_coords.h"
#include "raytrace/image_eval.h"
#include "raytrace/trace_drivers.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"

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
        ref.ep_map = fp && fp->ei_record ? 1 : 0;
        ref.xp_map = fp && fp->xi_record ? 1 : 0;
        ref.pupil_bounds = nullptr;
        lens.wav = w;
        result = aim_ray(px, py, trace_mode::reference);
        double* bounds = r.ref_ray.pupil_bounds;
        image_frame_record* frame = r.ref_ray.image_frame;
        const double* aimed_bounds = ref.pupil_bounds;
        const image_frame_record* aimed_frame = ref.image_frame;
        r.ref_ray = ref;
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

// The raw sums of wavelength w's points: o, a, b, c, a^2, b^2 (half 0) or a b, a c, c b, a o,
// b o (half 1), each in point order. Either half alone, or both (half -1), into sums[0..11).
void raw_fit_sums(const diffraction_cache_record& r, int base, int n, int half, double* sums)
{
    double so = 0, sa = 0, sb = 0, sc = 0, saa = 0, sbb = 0, sab = 0, sac = 0, scb = 0, sao = 0,
           sbo = 0;
    const grid_point* const pts = r.grid_points + base;
    if (half != 1)
        for (int i = 0; i < n; i++) {
            const grid_point& p = pts[i];
            const double a = p.dir_diff[0], b = p.dir_diff[1], c = p.dir_diff[2], o = p.opd;
            so += o;
            sa += a;
            sb += b;
            sc += c;
            saa += a * a;
            sbb += b * b;
        }
    if (half != 0)
        for (int i = 0; i < n; i++) {
            const grid_point& p = pts[i];
            const double a = p.dir_diff[0], b = p.dir_diff[1], c = p.dir_diff[2], o = p.opd;
            sab += a * b;
            sac += a * c;
            scb += c * b;
            sao += a * o;
            sbo += b * o;
        }
    if (half != 1) {
        sums[0] = so;
        sums[1] = sa;
        sums[2] = sb;
        sums[3] = sc;
        sums[4] = saa;
        sums[5] = sbb;
    }
    if (half != 0) {
        sums[6] = sab;
        sums[7] = sac;
        sums[8] = scb;
        sums[9] = sao;
        sums[10] = sbo;
    }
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

// The fit sums of wavelength w, whose points start at base.
void fit_sums_of(diffraction_cache_record& r, int w, int base)
{
    const int n = r.wavelength_point_count[w];
    double sums[11];
    raw_fit_sums(r, base, n, -1, sums);
    fit_sums_store(r, w, n, sums);
}

}  // namespace

void wavelength_fit_sums_build(int row)
{
    const pool_series_scope series;  // loops in series: the workers stay ready between them
    diffraction_cache_record& r = diffraction_cache_table[row];
    // Each wavelength's sums are its own: the wavelengths are spread over the threads.
    const std::vector<int> bases = wavelength_bases(r);
    parallel_for(lens.numw, trace_thread_count(),
                 [&](int w) { fit_sums_of(r, w, bases[static_cast<size_t>(w)]); });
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

namespace {

// The cut-off frequencies and grid half widths of wavelength w, whose points start at base;
// on a tilted image the sphere points are turned by the angle whose cosine and sine are c, s.
void extents_of(diffraction_cache_record& r, int w, int base, bool tilted, double c, double s)
{
    const int n = r.wavelength_point_count[w];
    if (n < 1) return;
    int imin = r.grid_points[base].grid_i, imax = imin, jmin = r.grid_points[base].grid_j,
        jmax = jmin;
    double xmin = 1e300, xmax = -1e300, ymin = 1e300, ymax = -1e300;
    for (int i = base; i < base + n; i++) {
        const grid_point& p = r.grid_points[i];
        imin = std::min(imin, p.grid_i);
        imax = std::max(imax, p.grid_i);
        jmin = std::min(jmin, p.grid_j);
        jmax = std::max(jmax, p.grid_j);
        double x = p.sphere_xy[0], y = p.sphere_xy[1];
        if (tilted) {
            const double xr = c * x - s * y, yr = s * x + c * y;
            x = xr;
            y = yr;
        }
        xmin = std::min(xmin, x);
        xmax = std::max(xmax, x);
        ymin = std::min(ymin, y);
        ymax = std::max(ymax, y);
    }
    const double N = image_space_index(w);
    const double lambda = wavelengths[w].wavelength;
    double fx = (xmax - xmin) * N * 1000.0 / lambda, fy = (ymax - ymin) * N * 1000.0 / lambda;
    if (lens.afo) {
        fx *= lens.uni;
        fy *= lens.uni;
    } else {
        const double R = std::fabs(r.ref_ray.ref_radius);
        fx /= R;
        fy /= R;
    }
    r.cutoff_frequency_x[w] = fx;
    r.cutoff_frequency_y[w] = fy;
    r.grid_half_width_x[w] = (imax - imin) * pupil_grid_quantum / 2.0;
    r.grid_half_width_y[w] = (jmax - jmin) * pupil_grid_quantum / 2.0;
}

// The turn of a tilted image plane about its vertex that the extents are measured in, with
// the global frames brought up to date first.
struct image_turn {
    bool tilted;
    double c, s;
};

image_turn image_turn_of(int row)
{
    compute_global_coordinates(-1);
    const bool tilted = surfaces[lens.imsnbr].frame_rotated != 0;
    const double theta = tilted ? tilted_image_angle(row) : 0.0;
    return {tilted, std::cos(theta), std::sin(theta)};
}

}  // namespace

void pupil_extent_measure(int row)
{
    const pool_series_scope series;  // loops in series: the workers stay ready between them
    diffraction_cache_record& r = diffraction_cache_table[row];
    const image_turn turn = image_turn_of(row);
    // Each wavelength's extents are its own: the wavelengths are spread over the threads.
    const std::vector<int> bases = wavelength_bases(r);
    parallel_for(lens.numw, trace_thread_count(), [&](int w) {
        extents_of(r, w, bases[static_cast<size_t>(w)], turn.tilted, turn.c, turn.s);
    });
}

void grid_reductions_build(int row)
{
    diffraction_cache_record& r = diffraction_cache_table[row];
    const image_turn turn = image_turn_of(row);
    // One loop for both, in three tasks per wavelength: the two halves of its sums (each sum
    // still taken in point order) and its extents.
    const std::vector<int> bases = wavelength_bases(r);
    const int W = lens.numw;
    std::vector<double> sums(static_cast<size_t>(std::max(W, 0)) * 11);
    parallel_for(3 * W, trace_thread_count(), [&](int k) {
        const int w = k / 3, part = k - 3 * w;
        const int base = bases[static_cast<size_t>(w)];
        if (part == 2) extents_of(r, w, base, turn.tilted, turn.c, turn.s);
        else
            raw_fit_sums(r, base, r.wavelength_point_count[w], part,
                         sums.data() + 11 * static_cast<size_t>(w));
    });
    for (int w = 0; w < W; w++)
        fit_sums_store(r, w, r.wavelength_point_count[w],
                       sums.data() + 11 * static_cast<size_t>(w));
}
