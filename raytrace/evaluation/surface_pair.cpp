// The solved surface pair. The two sags z1(t), z2(t) where the pencil ray of parameter t meets
// the surfaces obey an ordinary differential equation whose right side comes from exact rays
// through the rest of the lens (two forward to the surface before the pair, two backward from
// the image to the surface after it); it is integrated from t = 0 to 1 by two Runge-Kutta steps
// and then an Adams predictor-corrector, and the points become the surfaces' profiles.
#include "raytrace/evaluation/surface_pair.h"

#include <cmath>
#include <new>
#include <vector>

#include "lens/editing_services.h"
#include "lens/lens_data.h"
#include "lens/special_data.h"
#include "lens/surface_record.h"
#include "numeric/memory.h"
#include "raytrace/backward_trace.h"
#include "raytrace/decenter_tilt.h"
#include "raytrace/geometry/sag_normal.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "messages/raytrace.h"
#include "messages/runtime_tables.h"
#include "messages/surface_pair.h"

int ode_pair_rays_per_evaluation = 0;

namespace {

constexpr double tiny = 1e-40;

bool reflects(int s) { return surfaces[s].gltyp == medium_kind::mirror || surfaces[s].tir; }

double index0(int s) { return surfaces[s].rn ? surfaces[s].rn[0] : 1.0; }

// The pencil of the pair: its coefficients, surfaces and the sags being integrated.
struct pair_pencil {
    int n = 1;
    double A = 1, B = 0, d = 0;
    int parity = 1;
    double z[2] = {0, 0};  // current sags of the two surfaces
    int failed_surface = 0;
    int rays = 0;
};

// One derivative evaluation: heights, tangents and their t-derivatives at both surfaces.
struct pair_values {
    double y1, u1, y2, u2, dy1, du1, dy2, du2;
    double L1, M1, Lf, Mf;
};

double tangent(double l, double m) { return std::fabs(m) < 1e-8 ? 1e40 : l / m; }

// Move the ray along its line to the vertex plane (z = 0); false when it runs parallel to it.
bool plane_step(ray_record* r)
{
    double s;
    if (std::fabs(r->m) >= 1e-8) s = -r->z / r->m;
    else if (std::fabs(r->z) < 1e-16) s = 0.0;
    else {
        r->err = msg_ray_misses_surface;
        return false;
    }
    r->x += s * r->k;
    r->y += s * r->l;
    r->z += s * r->m;
    return true;
}

// The forward pencil ray of parameter t on the vertex plane of surface n.
int forward_ray(pair_pencil& p, double t, ray_record* r)
{
    *r = ray_record{};
    r->fy = p.A * t;
    r->mode = trace_mode::auxiliary;
    ++p.rays;
    start_ray_at_object(r, nullptr);
    while (r->err == 0 && r->sfc < p.n - 1) trace_to_next_surface(r, nullptr);
    p.failed_surface = r->sfc;
    if (r->err == 0) {
        if (p.n - 1 >= 1) r->z -= surfaces[p.n - 1].th;
        if (!plane_step(r)) p.failed_surface = p.n;
    }
    return r->err;
}

// The backward pencil ray of parameter t on the vertex plane of surface n+1; its direction is
// that of the backward travel.
int backward_ray(pair_pencil& p, double t, ray_record* r)
{
    *r = ray_record{};
    const int image = lens.imsnbr;
    if (!lens.afo) {
        r->l = p.B * t;
        r->m = std::sqrt(std::max(0.0, 1.0 - r->l * r->l));
        // Back towards the lens: against the image-space light, which runs along +z before an
        // image behind the last surface when no mirror turned it.
        if (p.parity == 1) {
            r->m = -r->m;
            if (p.d < 0) {
                r->m = -r->m;
                r->l = -r->l;
            }
        } else if (p.d > 0) {
            r->l = -r->l;
        }
    } else {
        r->y = p.B * t;
        r->m = p.parity == 1 ? -1.0 : 1.0;
    }
    ++p.rays;
    trace_between_surfaces(r, image, p.n + 2);
    p.failed_surface = r->sfc;
    if (r->err == 0) {
        r->z += surfaces[p.n + 1].th;
        if (!plane_step(r)) p.failed_surface = p.n + 1;
    }
    return r->err;
}

// dz1/dt and dz2/dt at parameter t with the current sags.
int derivative(pair_pencil& p, double t, double* dz, pair_values* v)
{
    const int n = p.n;
    const double nb = index0(n - 1), nm = index0(n), na = index0(n + 1);
    ray_record a, b;
    if (int e = forward_ray(p, t, &a)) return e;
    v->y1 = a.y;
    v->L1 = a.l;
    v->M1 = a.m;
    v->u1 = tangent(a.l, a.m);
    if (int e = forward_ray(p, t + 1e-6, &b)) return e;
    v->dy1 = (b.y - v->y1) * 1e6;
    v->du1 = (tangent(b.l, b.m) - v->u1) * 1e6;
    if (int e = backward_ray(p, t, &a)) return e;
    v->y2 = a.y;
    v->Lf = -a.l;
    v->Mf = -a.m;
    v->u2 = tangent(a.l, a.m);
    if (int e = backward_ray(p, t + 1e-6, &b)) return e;
    v->dy2 = (b.y - v->y2) * 1e6;
    v->du2 = (tangent(b.l, b.m) - v->u2) * 1e6;

    const double z1 = p.z[0], z2 = p.z[1];
    const double dY = (z2 * v->u2 + v->y2) - (z1 * v->u1 + v->y1);
    const double dZ = surfaces[n].th - z1 + z2;
    const double D = std::sqrt(dY * dY + dZ * dZ);
    // The refraction law makes each normal proportional to n_m (dY, dZ) / D minus the index
    // times the ray direction on the other side.
    auto ratio = [&](double n_out, double L, double M, double u) {
        const double den = nm * dY - D * L * n_out;
        const double q = (std::fabs(den) < tiny ? 1e40 : (nm * dZ - D * M * n_out) / den) + u;
        return std::fabs(q) < tiny ? 0.0 : 1.0 / q;
    };
    dz[0] = -(z1 * v->du1 + v->dy1) * ratio(nb, v->L1, v->M1, v->u1);
    dz[1] = -(z2 * v->du2 + v->dy2) * ratio(na, v->Lf, v->Mf, v->u2);
    return 0;
}

// The failure of a pencil ray, formatted with the surface it reached.
int ray_failure(const pair_pencil& p, int status) { return fail(status, p.failed_surface); }

// Heights must rise along both profiles (after a sign change for a pencil below the axis).
int orient_profiles(std::vector<double> (&H)[2], std::vector<double> (&S)[2], int m)
{
    for (int r = 0; r < 2; ++r) {
        if (H[r][1] < H[r][0])
            for (int i = 1; i <= m; ++i) {
                H[r][i] = -H[r][i];
                S[r][i] = -S[r][i];
            }
        for (int i = 1; i <= m; ++i)
            if (H[r][i] < H[r][i - 1]) return msg_pair_not_monotonic;
    }
    return 0;
}

// The profile record of surface s with room for count points, kind 13.
int profile_for(int s, int count)
{
    spline_record* sp = surfaces[s].spline;
    if (sp && (sp->point_count < count || sp->kind != spline_kind::solved_profile)) {
        surface_free_profile(s);
        sp = nullptr;
    }
    if (!sp) return surface_make_spline(s, count - 1);
    return 0;
}

}  // namespace

void trace_between_surfaces(ray_record* ray, int a, int b)
{
    ray->fbx = ray->fby = ray->fbz = ray->fx = ray->fy = 0.0;
    ray->mode = trace_mode::printed;
    double s = ray->k * ray->k + ray->l * ray->l + ray->m * ray->m;
    if (s < tiny) {
        ray->k = ray->l = 0.0;
        ray->m = b < a ? -1.0 : 1.0;
    } else if (std::fabs(s - 1.0) > tiny) {
        s = std::sqrt(s);
        ray->k /= s;
        ray->l /= s;
        ray->m /= s;
    }
    double nx = 0, ny = 0, nz = 1;
    if (std::fabs(ray->z) < tiny) {
        sag_normal_result r{};
        surface_sag_normal(&surfaces[a], ray->x, ray->y, &r);
        if (r.outside) {
            ray->sfc = a;
            set_ray_error(ray, msg_ray_object_point);
            return;
        }
        ray->z = r.z;
        nx = r.nx, ny = r.ny, nz = r.nz;
    } else if (ray->z > 1e40) {
        ray->z = 0.0;
    }
    ray->nx = nx, ray->ny = ny, ray->nz = nz, ray->nn = 1.0;
    ray->cosi = nx * ray->k + ny * ray->l + nz * ray->m;
    ray->sfc = a;
    ray->reversed = 0;
    ray->in_group = 0;
    ray->err = 0;
    ray->grp_member = -1;
    ray->channel = ray->medium_state = ray->rod_state = ray->medium_entry = 0;
    ray->kind = ray->ep_map = ray->xp_map = 0;
    ray->nloc = 1.0;
    ray->check_ap = lens.apck;
    ray->wgt = ray->eff = 1.0;
    ray->opd = ray->step = ray->pth = ray->cpth = 0.0;
    // The reflections before the start set its parity, the skip links followed.
    const int last = b >= a ? a : a - 1;
    for (int i = 0; i <= last; ++i) {
        int j = i;
        for (int guard = 0; surfaces[j].skp > j && surfaces[j].skp <= lens.imsnbr && guard < 1000;
             ++guard)
            j = surfaces[j].skp;
        if (reflects(j)) toggle_ray_reversal(ray);
        i = j;
    }
    if (b < a) {
        int j = a - 1;
        while (j > 0 && surfaces[j].tir) --j;
        ray->rnr = ray->rnl = surfaces[j].rn;
        ray->medr = ray->medl = nullptr;
        if (surfaces[a].decenter) undo_decenter_tilt(surfaces[a].decenter, ray, 0);
        if (const int r = reverse_skip_links(-1); r != 0) {
            ray->err = r;
            return;
        }
        while (ray->err == 0 && ray->sfc > b) {
            trace_surface_backward(ray);
            if (ray->err == 0 && surfaces[ray->sfc].decenter && ray->sfc > b)
                undo_decenter_tilt(surfaces[ray->sfc].decenter, ray, 0);
        }
        reverse_skip_links(1);
        return;
    }
    int j = a;
    while (j > 0 && surfaces[j].tir) --j;
    ray->rnr = ray->rnl = surfaces[j].rn;
    ray->medr = ray->medl = nullptr;
    while (ray->sfc < b) {
        trace_to_next_surface(ray, nullptr);
        if (ray->err != 0) return;
    }
}

int ode_surface_pair(int n)
{
    const spline_pair_record* rec = lens.spline_pair;
    if (!rec || !surfaces) return 0;
    const int image = lens.imsnbr;
    if (n < 1 || n + 1 >= image) {
        return fail(msg_pair_place, n, n + 1);
    }
    const int N = rec->point_count == 0 ? 60 : rec->point_count;
    if (N < 4) {
        return fail(msg_pair_too_few_points, N);
    }
    pair_pencil p;
    p.n = n;
    // Object side: the pencil's fractional pupil coordinate at t = 1.
    const double th0 = surfaces[0].th, no = index0(0);
    const bool finite = (0.1 * std::fabs(th0) <= std::fabs(lens.marginal_height_1) && !lens.epxy) ||
                        (std::fabs(th0) <= 9.9e7 && lens.tele);
    const double p0 = rec->beam_radius, p1 = rec->numerical_aperture;
    if (finite) {
        double A0;
        if (rec->finite_object == 1) {
            A0 = p1;
        } else {
            const double s = std::max(th0 * th0 + p0 * p0, tiny);
            A0 = no * p0 / std::sqrt(s);
        }
        if (std::fabs(A0) < tiny) A0 = lens.nao;
        p.A = std::fabs(lens.nao) < tiny ? 1.0 : A0 / lens.nao;
    } else {
        double A0;
        if (rec->finite_object == 0) {
            A0 = p0;
        } else {
            const double s = std::max(no * no - p1 * p1, tiny);
            A0 = p1 * th0 / std::sqrt(s);
        }
        if (std::fabs(A0) < tiny) A0 = lens.ebr;
        p.A = std::fabs(lens.ebr) < tiny ? 1.0 : A0 / lens.ebr;
    }
    // Image side: the sine (or the height, afocal) at t = 1.
    const double p2 = rec->value1, p3 = rec->value2, ni = index0(image - 1);
    const bool aperture_given = rec->mode == spline_pair_mode::focal;
    p.d = surfaces[image - 1].th + surfaces[image].th;
    if (!lens.afo) {
        if (!aperture_given) p.B = p2 / std::sqrt(std::max(p.d * p.d + p2 * p2, tiny));
        else p.B = p3 / ni;
    } else {
        if (aperture_given)
            p.B = surfaces[image - 1].th * p3 / std::sqrt(std::max(ni * ni - p3 * p3, tiny));
        else p.B = p2;
    }
    for (int s = 1; s < image; ++s)
        if (reflects(s)) p.parity = 1 - p.parity;

    std::vector<double> Z[2], H[2], S[2], F[2];
    try {
        for (int r = 0; r < 2; ++r) {
            Z[r].assign(size_t(N), 0.0);
            H[r].assign(size_t(N), 0.0);
            S[r].assign(size_t(N), 0.0);
            F[r].assign(size_t(N + 2), 0.0);  // F[r][i + 2]: the derivative at step i, from -2
        }
    } catch (const std::bad_alloc&) {
        return msg_no_memory;
    }
    const double h = 1.0 / (N - 1);
    auto Fat = [&](int r, int i) -> double& { return F[r][size_t(i + 2)]; };
    pair_values v{};
    double k[4][2];
    // Heights and slopes of step i from the last evaluation.
    auto finish_step = [&](int i, const double* dz) {
        H[0][size_t(i)] = v.u1 * Z[0][size_t(i)] + v.y1;
        H[1][size_t(i)] = v.u2 * Z[1][size_t(i)] + v.y2;
        const double u[2] = {v.u1, v.u2}, du[2] = {v.du1, v.du2}, dy[2] = {v.dy1, v.dy2};
        for (int r = 0; r < 2; ++r) {
            const double den = u[r] * dz[r] + du[r] * Z[r][size_t(i)] + dy[r];
            S[r][size_t(i)] = std::fabs(den) < tiny ? 0.0 : dz[r] / den;
            Fat(r, i) = dz[r];
        }
    };
    int evaluations = 0;
    auto evaluate = [&](double t, int i, double* dz) {
        ++evaluations;
        p.z[0] = Z[0][size_t(i)];
        p.z[1] = Z[1][size_t(i)];
        return derivative(p, t, dz, &v);
    };
    double t = 0.0;
    for (int i = 1; i <= 2; ++i) {
        for (int r = 0; r < 2; ++r) k[0][r] = Fat(r, i - 1);
        const double stages[3] = {0.5, 0.5, 1.0};
        for (int st = 0; st < 3; ++st) {
            if (st != 1) t += h / 2;
            for (int r = 0; r < 2; ++r)
                Z[r][size_t(i)] = Z[r][size_t(i - 1)] + h * stages[st] * k[st][r];
            if (int e = evaluate(t, i, k[st + 1])) return ray_failure(p, e);
        }
        for (int r = 0; r < 2; ++r)
            Z[r][size_t(i)] =
                Z[r][size_t(i - 1)] + h * (k[0][r] + 2 * k[1][r] + 2 * k[2][r] + k[3][r]) / 6;
        double dz[2];
        if (int e = evaluate(t, i, dz)) return ray_failure(p, e);
        finish_step(i, dz);
    }
    // The sags are even in t, so the history before t = 0 is the odd continuation.
    for (int r = 0; r < 2; ++r) {
        Fat(r, -1) = -Fat(r, 1);
        Fat(r, -2) = -Fat(r, 2);
    }
    for (int i = 3; i < N; ++i) {
        for (int r = 0; r < 2; ++r)
            Z[r][size_t(i)] =
                Z[r][size_t(i - 1)] +
                h / 720 *
                    (1901 * Fat(r, i - 1) - 2774 * Fat(r, i - 2) + 2616 * Fat(r, i - 3) -
                     1274 * Fat(r, i - 4) + 251 * Fat(r, i - 5));
        t = i * h;
        double dz[2];
        if (int e = evaluate(t, i, dz)) return ray_failure(p, e);
        bool converged = false;
        for (int pass = 0; pass < 20 && !converged; ++pass) {
            converged = true;
            for (int r = 0; r < 2; ++r) {
                const double old = Z[r][size_t(i)];
                const double z = Z[r][size_t(i - 1)] +
                                 h / 720 *
                                     (251 * dz[r] + 646 * Fat(r, i - 1) - 264 * Fat(r, i - 2) +
                                      106 * Fat(r, i - 3) - 19 * Fat(r, i - 4));
                Z[r][size_t(i)] = z;
                if (std::fabs(z - old) / (std::fabs(z) + 1e-20) >= 1e-7) converged = false;
            }
            if (!converged && pass < 19)
                if (int e = evaluate(t, i, dz)) return ray_failure(p, e);
        }
        if (!converged) {
            return fail(msg_pair_not_converged, i);
        }
        finish_step(i, dz);
    }
    ode_pair_rays_per_evaluation = evaluations ? p.rays / evaluations : 0;
    const int m = N - 1;
    if (const int r = orient_profiles(H, S, m)) return r;

    // Success: the surfaces take their new shape.
    for (int s = n; s <= n + 1; ++s)
        if (const int r = profile_for(s, N)) return r;
    for (int r = 0; r < 2; ++r) {
        surface_record& sr = surfaces[n + r];
        mem_free(sr.asphere);
        sr.asphere = nullptr;
        const double h1 = H[r][1];
        sr.cv = std::fabs(h1) < tiny ? 0.0 : 6 * Z[r][1] / (h1 * h1) - 2 * S[r][1] / h1;
        spline_record* sp = sr.spline;
        sp->sh[0] = 0.0;
        sp->ss[0] = 0.0;
        for (int i = 1; i <= m; ++i) {
            sp->sh[i] = H[r][size_t(i)];
            sp->ss[i] = S[r][size_t(i)];
        }
        sp->refit = 1;
    }
    return 0;
}
