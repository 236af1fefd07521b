// Thickness, medium, decentre and tilt derivatives of the grid wavefront: data that move a
// surface rigidly or change the optical length of one medium.
#include <algorithm>
#include <cmath>
#include <vector>

#include "diffops/grid_derivative_forms.h"
#include "diffops/grid_trace.h"
#include "diffops/row_setup.h"
#include "lens/lens_data.h"
#include "lens/special_data.h"
#include "lens/surface_record.h"
#include "numeric/thread_pool.h"
#include "raytrace/batch_trace.h"
#include "raytrace/image_eval.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"
#include "raytrace/trace_plan.h"

namespace {

constexpr double tiny = 1e-40;
constexpr double radians_per_degree = 0.017453292519943295;

double index_at(const double* rn, int w) { return rn ? rn[w] : 1.0; }

// The dispersion form's wavelength term, wavelengths in micrometres.
double omega(double lambda, double lambda1)
{
    const double den = 1.0 + 2.5 * (lambda - lambda1);
    return std::fabs(den) < tiny ? 0.0 : (lambda - lambda1) / den;
}

// The direction, in the coordinates of surface s, in which a longer thickness behind s moves
// the surfaces after it: the axis that the next surface is set out along (after a coordinate
// return or a bend, not s's own), from the global frames when they hold; s's own axis else.
void thickness_axis(int s, double axis[3])
{
    axis[0] = axis[1] = 0.0;
    axis[2] = 1.0;
    const int t = s + 1;
    if (!lens.global_coords_valid || t > lens.imsnbr) return;
    // the next surface's frame less its own tilt: its rotation times its tilt matrix
    double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (const decenter_record* d = surfaces[t].decenter; d && d->rotation_kind != 0) {
        for (int i = 0; i < 9; i++) m[i] = d->rotation[i];
        if (d->rotation_kind == 1) m[0] = 1.0, m[1] = m[2] = m[3] = m[6] = 0.0;
    }
    const double(&Rt)[3][4] = surfaces[t].global_frame;
    const double(&Rs)[3][4] = surfaces[s].global_frame;
    double g[3];
    for (int a = 0; a < 3; a++) g[a] = Rt[a][0] * m[2] + Rt[a][1] * m[5] + Rt[a][2] * m[8];
    for (int a = 0; a < 3; a++) axis[a] = Rs[0][a] * g[0] + Rs[1][a] * g[1] + Rs[2][a] * g[2];
}

}  // namespace

void grid_moved_range_retrace(const grid_pass& p, const grid_range_move& move)
{
    const pool_series_scope series;  // loops in series: the workers stay ready between them
    const diffraction_cache_record& r = *p.row;
    std::vector<int> wavelength_of(static_cast<size_t>(p.total));
    bool safe = true;
    for_each_wavelength_points(r, lens.numw, [&](int w, int first, int count) {
        for (int i = first; i < first + count; i++) wavelength_of[i] = w;
        safe = safe && current_trace_plan(w).thread_safe;
    });
    const int image = lens.imsnbr, e = move.entry;
    const double* E = move.entry_move;
    const double* L = move.last_move;
    // the ray at the entry surface as the moved surfaces see it: the inverse of their move
    const auto into_moved = [E](ray_record& ray) {
        const double P[3] = {ray.x - E[3], ray.y - E[7], ray.z - E[11]};
        const double u[3] = {ray.k, ray.l, ray.m};
        double* const to_p[3] = {&ray.x, &ray.y, &ray.z};
        double* const to_u[3] = {&ray.k, &ray.l, &ray.m};
        for (int a = 0; a < 3; a++) {
            *to_p[a] = E[a] * P[0] + E[4 + a] * P[1] + E[8 + a] * P[2];
            *to_u[a] = E[a] * u[0] + E[4 + a] * u[1] + E[8 + a] * u[2];
        }
    };
    // the ray out of the moved surfaces: back where they are moved to
    const auto out_of_moved = [L](ray_record& ray) {
        const double Q[3] = {ray.x, ray.y, ray.z}, v[3] = {ray.k, ray.l, ray.m};
        double* const to_p[3] = {&ray.x, &ray.y, &ray.z};
        double* const to_u[3] = {&ray.k, &ray.l, &ray.m};
        for (int a = 0; a < 3; a++) {
            *to_p[a] = L[4 * a] * Q[0] + L[4 * a + 1] * Q[1] + L[4 * a + 2] * Q[2] + L[4 * a + 3];
            *to_u[a] = L[4 * a] * v[0] + L[4 * a + 1] * v[1] + L[4 * a + 2] * v[2];
        }
    };
    const auto to_image = [&](ray_record& ray) {
        while (ray.err == 0 && ray.sfc < image) {
            trace_to_next_surface(&ray, &r.ref_ray);
            if (ray.err == 0 && ray.sfc == move.last && move.last < image) out_of_moved(ray);
        }
    };
    // On the command thread: the reference ray of the changed lens (the row's, moved by as much
    // as a ray started like it moves); the changed rays' points on the sphere about its image
    // point give the changed lens's cut-off. Their path differences stay those to the row's
    // sphere, as every form gives them.
    ray_record moved_ref = r.ref_ray;
    bool cutoffs = p.cutoffs;
    if (cutoffs) {
        ray_record q = row_field_ray(r);
        q.wvn = r.ref_ray.wvn;
        q.fx = r.ref_ray.fx;
        q.fy = r.ref_ray.fy;
        start_ray_at_object(&q, &r.ref_ray);
        while (q.err == 0 && q.sfc < e) trace_to_next_surface(&q, &r.ref_ray);
        ray_record n = q;
        while (n.err == 0 && n.sfc < image) trace_to_next_surface(&n, &r.ref_ray);
        if (q.err == 0 && q.sfc == e) {
            into_moved(q);
            to_image(q);
        }
        cutoffs = q.err == 0 && n.err == 0 && q.sfc >= image && n.sfc >= image;
        if (cutoffs && lens.curved_image_eval && r.ref_ray.image_frame) {
            ray_to_frame(&q, r.ref_ray.image_frame);
            ray_to_frame(&n, r.ref_ray.image_frame);
        }
        if (cutoffs) {
            ray_record& c = moved_ref;
            c.x += q.x - n.x;
            c.y += q.y - n.y;
            c.z += q.z - n.z;
            const double u[3] = {c.k + q.k - n.k, c.l + q.l - n.l, c.m + q.m - n.m};
            const double norm = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
            c.k = u[0] / norm;
            c.l = u[1] / norm;
            c.m = u[2] / norm;
        }
    }
    std::vector<grid_point> ends(cutoffs ? static_cast<size_t>(p.total) : 0);
    std::vector<uint8_t> reached(ends.size(), 0);
    parallel_for(p.total, safe ? trace_thread_count() : 1, [&](int i) {
        ray_record ray{};
        ray.fbx = r.ref_ray.fbx;
        ray.fby = r.ref_ray.fby;
        ray.fbz = r.ref_ray.fbz;
        ray.mode = trace_mode::spot;
        ray.fx = r.grid_points[i].grid_i * pupil_grid_quantum;
        ray.fy = r.grid_points[i].grid_j * pupil_grid_quantum;
        ray.sfc = e;
        ray.rnr = surfaces[e].rn;
        ray.rnl = surfaces[e > 0 ? e - 1 : 0].rn;
        ray.wvn = wavelength_of[static_cast<size_t>(i)];
        grid_ray_state_put(p.states[i], &ray);
        into_moved(ray);
        to_image(ray);
        double d = 0.0;
        if (ray.err == 0) {
            ray_opd_to_reference(&ray, r);
            d = ray.opd - r.grid_points[i].opd;
            if (cutoffs) {
                grid_point& g = ends[static_cast<size_t>(i)];
                g.grid_i = r.grid_points[i].grid_i;
                g.grid_j = r.grid_points[i].grid_j;
                ray_sphere_xy(ray, moved_ref, r.ref_ray.ref_radius, g.sphere_xy);
                reached[static_cast<size_t>(i)] = 1;
            }
        }
        p.D[i] = std::isfinite(d) ? d : 0.0;
    });
    if (cutoffs)
        changed_cutoffs_store(static_cast<int>(p.row - diffraction_cache_table), ends.data(),
                              reached.data());
}

void changed_cutoffs_store(int row, const grid_point* pts, const uint8_t* keep)
{
    const diffraction_cache_record& r = diffraction_cache_table[row];
    changed_cutoff_frequencies& c = diffraction_work_cutoffs;
    c.x.assign(static_cast<size_t>(std::max(lens.numw, 0)), 0.0);
    c.y.assign(c.x.size(), 0.0);
    const image_turn turn = image_turn_of(row);
    for_each_wavelength_points(r, lens.numw, [&](int w, int first, int count) {
        grid_point_sums g;
        grid_point_sums_add(g, pts + first, keep + first, count, turn, grid_sums_parts - 1);
        // a wavelength whose rays all failed keeps the nominal cut-off
        if (g.count == 0) {
            c.x[static_cast<size_t>(w)] = r.cutoff_frequency_x[w];
            c.y[static_cast<size_t>(w)] = r.cutoff_frequency_y[w];
            return;
        }
        grid_cutoff_frequencies(r, w, g, &c.x[static_cast<size_t>(w)],
                                &c.y[static_cast<size_t>(w)]);
    });
    c.set = 1;
}

void grid_thickness_derivative(const grid_pass& p)
{
    // Rays inside a group, a lens array or a medium that the stored state cannot carry on
    // take the change of their path in the medium alone.
    bool walking = false;
    for (int i = 0; i < p.total && !walking; i++)
        walking = p.states[i].group_member >= 0 || p.states[i].channel != 0 ||
                  p.states[i].medium_state != 0;
    if (walking) {
        const double* rn = surfaces[p.surface].rn;
        for_each_wavelength_points(*p.row, lens.numw, [&](int w, int first, int count) {
            const double n = index_at(rn, w);
            for (int i = first; i < first + count; i++) p.D[i] = -n * p.step * p.states[i].m;
        });
        return;
    }
    grid_range_move move;
    move.entry = p.surface;
    move.last = lens.imsnbr;
    double axis[3];
    thickness_axis(p.surface, axis);
    for (int a = 0; a < 3; a++) {
        for (int b = 0; b < 3; b++) move.entry_move[4 * a + b] = a == b ? 1.0 : 0.0;
        move.entry_move[4 * a + 3] = p.step * axis[a];
    }
    grid_moved_range_retrace(p, move);
}

void grid_medium_step_derivative(const grid_pass& p, int row)
{
    const pool_series_scope series;  // loops in series: the workers stay ready between them
    const diffraction_cache_record& r = *p.row;
    if (!r.ray_states) {  // a row that keeps no states to step on from
        for (int i = 0; i < p.total; i++) p.D[i] = 0.0;
        return;
    }
    std::vector<int> wavelength_of(static_cast<size_t>(p.total));
    for_each_wavelength_points(r, lens.numw, [&](int w, int first, int count) {
        for (int i = first; i < first + count; i++) wavelength_of[i] = w;
    });
    bool safe = true;
    for_each_wavelength_points(
        r, lens.numw, [&](int w, int, int) { safe = safe && current_trace_plan(w).thread_safe; });
    const int S = p.surface;
    parallel_for(p.total, safe ? trace_thread_count() : 1, [&](int i) {
        ray_record ray = row_field_ray(r);
        ray.fx = r.grid_points[i].grid_i * pupil_grid_quantum;
        ray.fy = r.grid_points[i].grid_j * pupil_grid_quantum;
        ray.sfc = S;
        ray.rnr = surfaces[S].rn;
        ray.rnl = surfaces[S > 0 ? S - 1 : 0].rn;
        ray.wvn = wavelength_of[i];
        grid_ray_state_load(row, i, &ray);
        trace_to_next_surface(&ray, &r.ref_ray);
        // a step that failed has no length to count
        p.D[i] = ray.err == 0 && std::isfinite(ray.step) ? -ray.step * p.step : 0.0;
    });
}

void grid_stored_medium_derivative(const grid_pass& p, int item)
{
    if (item == -5) {
        for (int i = 0; i < p.total; i++) p.D[i] = -p.step * p.states[i].step;
        return;
    }
    for (int i = 0; i < p.total; i++) p.D[i] = 0.0;
    if (lens.numw < 3) return;
    const double l1 = wavelengths[0].wavelength, l2 = wavelengths[1].wavelength,
                 l3 = wavelengths[2].wavelength;
    const double* rn = surfaces[p.surface > 0 ? p.surface - 1 : 0].rn;
    const double dw = omega(l3, l1) - omega(l2, l1);
    double kappa = 0.0;
    if (std::fabs(l2 - l3) >= tiny && std::fabs(dw) >= tiny)
        kappa = (index_at(rn, 1) - index_at(rn, 2)) / dw;
    const double den = 1.0 + 0.01 * p.step;
    const double f = std::fabs(den) < tiny ? 0.0 : 0.01 * p.step / den;
    for_each_wavelength_points(*p.row, lens.numw, [&](int w, int first, int count) {
        if (w == 0) return;
        const double a = omega(wavelengths[w].wavelength, l1) * kappa * f;
        for (int i = first; i < first + count; i++) p.D[i] = a == 0.0 ? 0.0 : -a * p.states[i].step;
    });
}

void grid_rigid_derivative(const grid_pass& p, int item, const double pivot[3],
                           const double* direction)
{
    double d[3];
    for (int a = 0; a < 3; a++) d[a] = std::fabs(pivot[a]) < tiny ? 0.0 : pivot[a];
    const grid_ray_state* __restrict st = p.states;
    double* __restrict D = p.D;
    const int n = p.total;
    // One loop per case, so that no choice is made per point.
    if (item <= 15) {
        const double step = p.step;
        if (direction) {
            const double u0 = direction[0], u1 = direction[1], u2 = direction[2];
            for (int i = 0; i < n; i++) {
                const double* N = st[i].aux;
                const double along = u0 * N[0] + u1 * N[1] + u2 * N[2];
                D[i] = along == 0.0 ? 0.0 : -step * st[i].path_term * along;
            }
        } else {
            const int axis = item - 13;
            for (int i = 0; i < n; i++) {
                const double along = st[i].aux[axis];
                D[i] = along == 0.0 ? 0.0 : -step * st[i].path_term * along;
            }
        }
        return;
    }
    const double turn = p.step * radians_per_degree;
    const auto tilt = [&](auto lever) {
        for (int i = 0; i < n; i++) {
            const double* N = st[i].aux;
            const double X = st[i].position[0] - d[0], Y = st[i].position[1] - d[1],
                         Z = st[i].position[2] - d[2];
            const double t = lever(X, Y, Z, N);
            D[i] = t == 0.0 ? 0.0 : t * st[i].path_term * turn;
        }
    };
    if (direction) {
        const double u0 = direction[0], u1 = direction[1], u2 = direction[2];
        tilt([=](double X, double Y, double Z, const double* N) {
            return u0 * (Y * N[2] - Z * N[1]) + u1 * (Z * N[0] - X * N[2]) +
                   u2 * (Y * N[0] - X * N[1]);
        });
    } else if (item == 16) {
        tilt([](double, double Y, double Z, const double* N) { return Y * N[2] - Z * N[1]; });
    } else if (item == 17) {
        tilt([](double X, double, double Z, const double* N) { return Z * N[0] - X * N[2]; });
    } else {
        tilt([](double X, double Y, double, const double* N) { return Y * N[0] - X * N[1]; });
    }
}

void grid_frame_motion_derivative(const grid_pass& p, const double A[9], const double t[3])
{
    const grid_ray_state* __restrict st = p.states;
    double* __restrict D = p.D;
    for (int i = 0; i < p.total; i++) {
        const double* P = st[i].position;
        const double* N = st[i].aux;
        double along = 0.0;
        for (int a = 0; a < 3; a++)
            along += N[a] * (A[3 * a] * P[0] + A[3 * a + 1] * P[1] + A[3 * a + 2] * P[2] + t[a]);
        D[i] = along == 0.0 ? 0.0 : -st[i].path_term * along;
    }
}
