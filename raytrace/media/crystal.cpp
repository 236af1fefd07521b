/*
 * Refracts or reflects a ray where a uniaxial crystal lies on either side of a surface, with
 * gratings, holograms and phase surfaces included. Both public refractions lead to
 * crystal_refraction, which gathers the media, the unit normal and the diffraction vector in a
 * crystal_step and runs one or two passes, 0 for the ordinary and 1 for the extraordinary form. A
 * pass goes by the kind of the incident wave and solves a quadratic for t, the amount of normal
 * added to the wave vector. The last pass gives the ray its new direction; nloc and the vector vx,
 * vy, vz carry an extraordinary wave to the next surface.
 */
#include "raytrace/media/crystal.h"

#include <cmath>

#include "lens/condition_records.h"
#include "lens/surface_record.h"
#include "raytrace/geometry/global_coords.h"
#include "raytrace/media/grin_model.h"
#include "raytrace/media/grin_trace.h"
#include "raytrace/ray_record.h"
#include "raytrace/surfaces/doe.h"
#include "raytrace/surfaces/grating.h"
#include "raytrace/surfaces/hologram.h"
#include "raytrace/surfaces/special_refraction.h"
#include "raytrace/trace_state.h"
#include "messages/raytrace.h"

namespace {

constexpr double disc_floor = 1e-16;
constexpr double tiny = 1e-40;

inline double dot(const double a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Roots of A t^2 + 2 B t + C = 0 without cancellation: the transmitted one (the sign of the
// incident normal component d) or the reflected one. False when there is no real root.
bool dispersion_root(double A, double B, double C, double d, bool transmitted, double* t)
{
    const double D = B * B - A * C;
    // A discriminant below 1e-16 counts as no root, so a wave that only just grazes the surface is
    // treated as not transmitted.
    if (D < disc_floor) return false;
    const double s = std::sqrt(D);
    // q adds terms of like sign, so no digits cancel; the other root follows from the product of
    // the roots as C / q. From index 1 into 1.5 at normal incidence A = 1, B = 1, C = -1.25: s =
    // 1.5 and q = -2.5, so the transmitted t is C / q = 0.5, which makes the wave vector 1.5 long,
    // and the reflected one is q / A = -2.5.
    const double q = B >= 0.0 ? -B - s : s - B;
    const bool same = (d >= 0.0) == (B >= 0.0);
    const bool over_q = transmitted == same;  // C / q, else q / A
    const double num = over_q ? C : q, den = over_q ? q : A;
    *t = std::fabs(den) <= tiny ? 0.0 : num / den;
    return true;
}

// The crystal quadratic for a wave vector k1 with normal component d into a crystal of indices
// no, ne and unit axis a, at the unit normal N.
void crystal_quadratic(const double k1[3], double d, double no, double ne, const double a[3],
                       const double N[3], double* A, double* B, double* C)
{
    // The new wave vector k = k1 + t N has to satisfy |k|^2 + delta (k.a)^2 = ne^2; sorting by
    // powers of t gives A, B and C. With ne = no, delta is 0 and the sphere of an isotropic medium
    // remains. no must not be zero.
    const double delta = (ne * ne - no * no) / (no * no);
    const double c = dot(a, N), e = dot(a, k1);
    *A = 1.0 + delta * c * c;
    *B = d + delta * e * c;
    *C = dot(k1, k1) - ne * ne + delta * e * e;
}

void unit(double v[3], double* length)
{
    // The length is handed back because it is the index this wave sees in its direction. A zero
    // vector is left as it is.
    const double l = std::sqrt(dot(v, v));
    *length = l;
    if (l > 0.0)
        for (int i = 0; i < 3; ++i) v[i] /= l;
}

bool extraordinary(int kind) { return wave_kind_extraordinary(kind); }

// What one refraction or reflection leaves in the ray; written only in the last pass.
struct crystal_step {
    const surface_record* s;
    ray_record* ray;
    int current;  // surface number of s
    int entry;    // the surface whose medium the ray enters (s, or the medium surface)
    const birefringence_record* crystal;  // crystal data of that medium, or null
    double axis[3];                       // its unit axis in the frame of s
    int medium_kind;
    const double* index;
    // The index in front of the surface and the ordinary index behind it.
    double n1, np;
    double N[3];
    // The ray's direction: incoming when a pass starts, outgoing when it succeeds.
    double K[3];
    // The value 1 sends an incident extraordinary wave on as an ordinary one.
    int ordinary_only;
    bool diffracting;  // a grating, hologram, diffractive surface or wavefront adds V
    double V[3];       // the tangential diffraction vector added to the wave vector
};

// The wave vector of the incident wave with the diffraction vector added.
void incident_vector(const crystal_step& c, const double w[3], double n1, double k1[3])
{
    for (int i = 0; i < 3; ++i) k1[i] = n1 * w[i] + c.V[i];
}

// Where a diffracting step finds no wave: an evanescent order.
int no_wave(const crystal_step& c, int code)
{
    return c.diffracting ? msg_ray_diffraction_failed : code;
}

// A diffracting surface reflects by its own quadratic: the reflected root, K = k' / n.
void diffracted_mirror(crystal_step& c, double A, double B, double C, double d, const double k1[3],
                       bool last, int* result)
{
    ray_record* ray = c.ray;
    double t;
    if (!dispersion_root(A, B, C, d, false, &t)) {
        *result = msg_ray_diffraction_failed;
        return;
    }
    const double n = ray->rnr ? ray->rnr[ray->wvn] : 1.0;
    for (int i = 0; i < 3; ++i) c.K[i] = (k1[i] + t * c.N[i]) / n;
    const double kk = dot(c.K, c.K);
    if (kk != 1.0)
        for (double& v : c.K) v /= std::sqrt(kk);
    *result = 0;
    if (!last) return;
    // Inside a group the reversal is left alone here, as group_walk_step sets it at the exit.
    if (ray->in_group == 0) toggle_ray_reversal(ray);
    if (ray->kind == wave_kind::ordinary_from_isotropic ||
        ray->kind == wave_kind::ordinary_from_extraordinary)
        ray->kind = wave_kind::ordinary;
    // crystal_refraction has set 1.0 before the passes; -1.0 records that the ray was reflected.
    if (ray->mode != trace_mode::path) ray->ref_radius = -1.0;
    ray->medium_state = 0;
    ray->gamma = t / n;
}

void mirror(crystal_step& c, bool last)
{
    ray_record* ray = c.ray;
    const double g = 2.0 * ray->cosi;
    for (int i = 0; i < 3; ++i) c.K[i] -= g * c.N[i];
    // Takes out the rounding in the length to first order: 1 + r / 2 stands for 1 / sqrt(1 - r).
    // |K|^2 = 0.9998 gives the factor 1.0001. It holds only while K is almost a unit vector.
    const double r = 1.0 - dot(c.K, c.K);
    if (r != 0.0)
        for (double& v : c.K) v *= 1.0 + 0.5 * r;
    ray->gamma = g;
    if (!last) return;
    if (ray->in_group == 0) toggle_ray_reversal(ray);
    if (ray->kind == wave_kind::ordinary_from_isotropic ||
        ray->kind == wave_kind::ordinary_from_extraordinary)
        ray->kind = wave_kind::ordinary;
    if (ray->mode != trace_mode::path) ray->ref_radius = -1.0;
    ray->medium_state = 0;
}

// At a member inside a group a wave that cannot pass is reflected and walks on, where an ordinary
// surface would report an error.
bool spared_by_group(const ray_record* ray) { return ray->in_group == 1 && ray->grp_member >= 1; }

// The unit axis of surface j's crystal in the frame of the current surface.
void axis_in_current_frame(int j, int current, double a[3])
{
    const birefringence_record& b = *surfaces[j].birefringence;
    for (int i = 0; i < 3; ++i) a[i] = b.axis[i];
    // The axis is stored in the frame of its own surface, so it needs turning only when the medium
    // belongs to another one.
    if (j == current) return;
    compute_global_coordinates(lens.imsnbr);
    transform_point_between_surfaces(a, j, current, 0);
}

// Branch of an isotropic or ordinary incident wave; 0 or a ray error.
int ordinary_incident(crystal_step& c, int pass, bool last)
{
    ray_record* ray = c.ray;
    const birefringence_record* b = c.crystal;
    double k1[3];
    incident_vector(c, c.K, c.n1, k1);
    // V lies in the tangent plane and adds nothing along N, so this is also the normal component
    // of k1.
    const double d = c.n1 * dot(c.N, c.K);
    double A = 1.0, B = d, C = dot(k1, k1) - c.np * c.np;
    double ne = 0.0;
    const double* axis = c.axis;
    // A wave that is not extraordinary gets pass 1 only if the crystal behind has bry set, so b is
    // not null here.
    if (pass == 1) {
        ne = b->rne ? b->rne[ray->wvn] : c.np;
        crystal_quadratic(k1, d, c.np, ne, axis, c.N, &A, &B, &C);
    }
    if (c.medium_kind == medium_kind::mirror && c.diffracting) {
        int r;
        diffracted_mirror(c, A, B, C, d, k1, last, &r);
        return r;
    }
    if (c.medium_kind != medium_kind::mirror) {
        double t;
        // No root means total reflection. From 1.5 into 1 at 60 degrees d = 0.75 and C = 2.25 - 1
        // = 1.25, so D = 0.5625 - 1.25 is negative. A tir surface or a member inside a group then
        // goes on to mirror; a diffracting surface fails.
        if (!dispersion_root(A, B, C, d, true, &t)) {
            if (c.diffracting) return msg_ray_diffraction_failed;
            if (!c.s->tir && !spared_by_group(ray)) return msg_ray_total_reflection;
            c.medium_kind = medium_kind::mirror;
        } else {
            // A tir surface has to reflect, so a wave that could pass is an error.
            if (c.s->tir && !c.diffracting) return msg_ray_not_reflected;
            double kp[3] = {k1[0] + t * c.N[0], k1[1] + t * c.N[1], k1[2] + t * c.N[2]};
            double len;
            unit(kp, &len);
            if (pass == 0) {
                for (int i = 0; i < 3; ++i) c.K[i] = kp[i];
            } else {
                // In the extraordinary form the ray leaves the direction of its wave vector kp;
                // both are kept, the ray in c.K and the wave in vx, vy, vz.
                extraordinary_ray_direction(kp, c.np, ne, axis, c.K);
            }
            // A first pass of two stops here with its result in c.K alone, so the ray still has
            // the kind of the incident wave when the second pass starts.
            if (!last) return 0;
            if (pass == 1) {
                ray->nloc = len;
                ray->vx = kp[0];
                ray->vy = kp[1];
                ray->vz = kp[2];
            }
            ray->rnr = c.index;
            ray->medr = nullptr;
            const bool from_isotropic = ray->kind == wave_kind::isotropic;
            if (pass == 0)
                ray->kind =
                    b ? (from_isotropic ? wave_kind::ordinary_from_isotropic : wave_kind::ordinary)
                      : (from_isotropic ? wave_kind::isotropic : wave_kind::left_crystal);
            else
                ray->kind = from_isotropic ? wave_kind::extraordinary_from_isotropic
                                           : wave_kind::extraordinary;
            ray->medium_entry = static_cast<int16_t>(c.entry);
            ray->gamma = t / c.np;
            if (ray->medium_state == 1) ray->nloc = c.np;
            return 0;
        }
    }
    // Reached by mirrors and by waves that were totally reflected above.
    mirror(c, last);
    return 0;
}

// Branch of an extraordinary incident wave; 0 or a ray error.
int extraordinary_incident(crystal_step& c, int pass, bool last)
{
    ray_record* ray = c.ray;
    const birefringence_record* b = c.crystal;
    const int w = ray->wvn;
    const double n1 = ray->nloc;
    // The law of refraction holds for the wave vector, so this branch starts from vx, vy, vz and
    // nloc and not from the ray's direction.
    const double v[3] = {ray->vx, ray->vy, ray->vz};
    double k1[3];
    incident_vector(c, v, n1, k1);
    const double d = dot(k1, c.N);

    if (c.medium_kind != medium_kind::mirror) {
        // The wave goes on in the ordinary form if that was asked for, in pass 0, or if the medium
        // behind has no crystal with bry set; np is then the one index needed.
        const bool to_ordinary = c.ordinary_only == 1 || pass == 0 || !b || !b->bry;
        double A = 1.0, B = d, C = dot(k1, k1) - c.np * c.np;
        double no = c.np, ne = c.np;
        if (!to_ordinary) {
            no = c.index ? c.index[w] : c.np;
            ne = b->rne ? b->rne[w] : no;
            crystal_quadratic(k1, d, no, ne, c.axis, c.N, &A, &B, &C);
        }
        double t;
        if (!dispersion_root(A, B, C, d, true, &t)) {
            if (c.diffracting) return msg_ray_diffraction_failed;
            if (!c.s->tir && !spared_by_group(ray)) return msg_ray_total_reflection;
            c.medium_kind = medium_kind::mirror;
        } else {
            if (c.s->tir && !c.diffracting) return msg_ray_not_reflected;
            double kp[3] = {k1[0] + t * c.N[0], k1[1] + t * c.N[1], k1[2] + t * c.N[2]};
            if (to_ordinary) {
                // On the sphere of the ordinary form kp has the length np, so the division gives a
                // unit vector up to rounding, which the next lines remove.
                for (int i = 0; i < 3; ++i) c.K[i] = kp[i] / c.np;
                const double kk = dot(c.K, c.K);
                if (kk != 1.0)
                    for (double& x : c.K) x /= std::sqrt(kk);
                if (!last) return 0;
                ray->rnr = c.index;
                ray->medr = nullptr;
                ray->kind = b ? wave_kind::ordinary_from_extraordinary
                              : wave_kind::left_crystal_extraordinary;
                if (b) ray->medium_entry = static_cast<int16_t>(c.entry);
                ray->gamma = t / c.np;
                if (ray->medium_state == 1) {
                    ray->nloc = c.np;
                    ray->medium_entry = static_cast<int16_t>(c.entry);
                }
                return 0;
            }
            double len;
            unit(kp, &len);
            extraordinary_ray_direction(kp, no, ne, c.axis, c.K);
            // Has to come before nloc takes the index of the new wave, or the incident index would
            // be lost.
            saved_incident_index = ray->nloc;
            ray->nloc = len;
            ray->vx = kp[0];
            ray->vy = kp[1];
            ray->vz = kp[2];
            ray->rnr = c.index;
            ray->medr = nullptr;
            ray->kind = wave_kind::extraordinary_in_crystal;
            ray->medium_entry = static_cast<int16_t>(c.entry);
            ray->gamma = t / no;
            return 0;
        }
    }

    // Reflection inside the crystal the ray is in.
    double A = 1.0, B = d, C = dot(k1, k1) - n1 * n1;
    double no = ray->rnr ? ray->rnr[w] : 1.0, ne = no, a[3] = {0.0, 1.0, 0.0};
    // A reflected wave stays in the medium it came through, so index and axis are those of the
    // surface where it entered, not those behind s. Without a crystal there, or in pass 0, the
    // sphere of radius n1 is used.
    const int j = ray->medium_entry;
    const bool crystal = pass == 1 && surface_index_valid(j) && surfaces[j].birefringence;
    if (crystal) {
        const birefringence_record& bj = *surfaces[j].birefringence;
        ne = bj.rne ? bj.rne[w] : no;
        axis_in_current_frame(j, c.current, a);
        crystal_quadratic(k1, d, no, ne, a, c.N, &A, &B, &C);
    }
    double t;
    if (!dispersion_root(A, B, C, d, false, &t)) return no_wave(c, msg_ray_not_reflected);
    double kp[3] = {k1[0] + t * c.N[0], k1[1] + t * c.N[1], k1[2] + t * c.N[2]};
    double len;
    unit(kp, &len);
    if (crystal) extraordinary_ray_direction(kp, no, ne, a, c.K);
    else
        for (int i = 0; i < 3; ++i) c.K[i] = kp[i];
    if (!last) return 0;
    if (crystal) {
        saved_incident_index = ray->nloc;
        ray->nloc = len;
        ray->vx = kp[0];
        ray->vy = kp[1];
        ray->vz = kp[2];
    }
    // The kind is set even when the reflection was worked out on the sphere.
    ray->kind = wave_kind::extraordinary_in_crystal;
    if (ray->in_group == 0) toggle_ray_reversal(ray);
    ray->gamma = t / no;
    if (ray->mode != trace_mode::path) ray->ref_radius = -1.0;
    ray->medium_state = 0;
    return 0;
}

bool polarization_trace_on()
{
    return lens.polarization_params && lens.polarization_params->pzrt != 0;
}

}  // namespace

void extraordinary_ray_direction(const double u[3], double no, double ne, const double a[3],
                                 double K[3])
{
    const double ua = dot(u, a);
    // The ray follows no^2 u + (ne^2 - no^2)(u.a) a, so it parts from the wave only when u is
    // oblique to the axis. With no = 1.5, ne = 1.6 and u at 45 degrees to the axis, the components
    // across and along it stand as 2.25 to 2.56 and the ray lies at about 41.3 degrees. u must be
    // a unit vector, as must a.
    for (int i = 0; i < 3; ++i) K[i] = no * no * u[i] + (ne * ne - no * no) * ua * a[i];
    const double kk = dot(K, K);
    if (kk != 1.0) {
        const double l = std::sqrt(kk);
        for (int i = 0; i < 3; ++i) K[i] /= l;
    }
}

namespace {

double wavelength_um(int w)
{
    // An unknown wavelength gives 0, for which add_diffraction_path avoids its division.
    return wavelengths && w >= 0 && w < max_wavelengths() ? wavelengths[w].wavelength : 0.0;
}

// V = f gt, the tangential part of g times f; false when g is not zero but has no tangential
// part.
bool tangential(const double N[3], const double g[3], double f, double V[3])
{
    V[0] = V[1] = V[2] = 0.0;
    if (g[0] == 0.0 && g[1] == 0.0 && g[2] == 0.0) return true;
    const double gn = dot(g, N);
    double gt[3];
    for (int i = 0; i < 3; ++i) gt[i] = g[i] - gn * N[i];
    // A gradient along the normal has nothing to turn the ray with and is refused, as is NaN. A
    // zero gradient was accepted above with V = 0.
    if (!(dot(gt, gt) > 0.0)) return false;
    for (int i = 0; i < 3; ++i) V[i] = f * gt[i];
    return true;
}

// The diffraction vector V and the phase term of a diffracting surface; 0 or a ray error.
int diffraction_term(const surface_record* s, const ray_record* ray, const double N[3],
                     int phase_given, double phase, double dphase_dx, double dphase_dy, double V[3],
                     double* phi)
{
    const double lam = wavelength_um(ray->wvn);
    *phi = 0.0;
    V[0] = V[1] = V[2] = 0.0;
    // Grating, hologram, diffractive surface and given phase are tried in this order, and the
    // first one present is used alone. A grating leaves *phi at 0, since add_diffraction_path
    // works out its path from the ray's y.
    if (s->gsp != 0.0) {
        if (!(N[2] > 1e-40)) return msg_ray_evanescent_order;
        const double sq = std::sqrt(N[2] * N[2] + N[0] * N[0]);
        // The unit vector in the tangent plane that lies closest to y: for N = (0, 0, 1) it is (0,
        // 1, 0).
        const double G[3] = {-N[0] * N[1] / sq, sq, -N[2] * N[1] / sq};
        const double period = grating_period(s->gsp, N[0], N[1], N[2]);
        // The period is in lens units and the wavelength in micrometres, hence the 1000 and
        // lens.uni. Order 1, wavelength 0.5, period 0.01 and uni 1 give f = 0.05.
        const double f = s->dor * lam / (lens.uni * period * 1000.0);
        for (int i = 0; i < 3; ++i) V[i] = G[i] * f;
        return 0;
    }
    if (s->hologram) {
        const hologram_record& h = *s->hologram;
        const double P[3] = {ray->x, ray->y, ray->z};
        // unit_from divides by the z distance to each source point, and g by hwv, so none of them
        // may be zero.
        if (h.hwv == 0.0 || std::fabs(ray->z - h.hz1) < 1e-40 || std::fabs(ray->z - h.hz2) < 1e-40)
            return msg_ray_misses_surface;
        const double s1 = h.hv1 ? -1.0 : 1.0, s2 = h.hv2 ? -1.0 : 1.0;
        auto unit_from = [&](double px, double py, double pz, double sign, double u[3]) {
            const double dz = ray->z - pz;
            const double a = (ray->x - px) / dz, b = (ray->y - py) / dz;
            // Makes u the unit vector from the source point to the hit, turned round when sign is
            // -1. A source at (0, 0, -4) and a hit at (3, 0, 0) give a = 0.75, f = 0.8 and u =
            // (0.6, 0, 0.8).
            const double f = sign * (dz < 0 ? -1.0 : 1.0) / std::sqrt(a * a + b * b + 1.0);
            u[0] = a * f;
            u[1] = b * f;
            u[2] = f;
        };
        double u1[3], u2[3];
        unit_from(h.hx1, h.hy1, h.hz1, s1, u1);
        unit_from(h.hx2, h.hy2, h.hz2, s2, u2);
        const double g[3] = {(u1[0] - u2[0]) / h.hwv, (u1[1] - u2[1]) / h.hwv,
                             (u1[2] - u2[2]) / h.hwv};
        if (!tangential(N, g, lam * h.hor, V)) return msg_ray_diffraction_failed;
        *phi = h.hor * hologram_phase(&h, P) / h.hwv;
        return 0;
    }
    if (s->diffractive) {
        double p, gx, gy;
        // Inside a group sfc still names the entry surface, so the member number is added.
        const int sfc = ray->sfc + (ray->grp_member >= 1 ? ray->grp_member : 0);
        if (doe_phase(s, sfc, ray->x, ray->y, ray->z, &p, &gx, &gy) != 0)
            return msg_ray_diffraction_failed;
        const double dwv = s->diffractive->dwv;
        // Division by the design wavelength makes the effect scale with the ray's own: at order 1
        // and wavelength dwv, V is the tangential part of the phase gradient itself.
        const double g[3] = {gx / dwv, gy / dwv, 0.0};
        if (!tangential(N, g, lam * s->dor, V)) return msg_ray_diffraction_failed;
        *phi = s->dor * p / dwv;
        return 0;
    }
    if (phase_given) {
        const double g[3] = {dphase_dx, dphase_dy, 0.0};
        if (!tangential(N, g, lam * 0.001 / lens.uni, V)) return msg_ray_diffraction_failed;
        *phi = phase * 0.001 / lens.uni;
    }
    return 0;
}

// The optical path the diffracting structure adds once the direction is found.
void add_diffraction_path(const surface_record* s, ray_record* ray, double phi)
{
    const double lam = wavelength_um(ray->wvn);
    if (s->gsp != 0.0) {
        const double delta = s->dor * lam * ray->y / (1000.0 * lens.uni * s->gsp);
        ray->pth += delta;
        // The chromatic path is the same delta taken at the difference of wavelengths 1 and 2.
        if (lens.numw > 2 && lam != 0.0)
            ray->cpth += (wavelength_um(1) - wavelength_um(2)) * delta / lam;
        return;
    }
    ray->pth += phi * lam;
    if (lens.numw > 2) ray->cpth += (wavelength_um(1) - wavelength_um(2)) * phi;
}

}  // namespace

namespace {

// Both forms: the medium behind s is that of surface j (s itself for the ordinary form).
void crystal_refraction(const surface_record* s, ray_record* ray, int ordinary_only, int j,
                        bool into, int phase_given, double phase, double dphase_dx,
                        double dphase_dy)
{
    crystal_step c{};
    c.s = s;
    c.ray = ray;
    c.current = ray->sfc + (ray->grp_member >= 1 ? ray->grp_member : 0);
    c.entry = into ? j : c.current;
    c.ordinary_only = into ? 0 : ordinary_only;
    const surface_record& medium = surfaces[j];
    if (ray->in_group == 1) {
        // For a member these fields hold the medium its action chose, which may be another
        // member's.
        c.medium_kind = s->nsq_medium_kind;
        c.index = s->nsq_rn;
    } else {
        c.medium_kind = s->gltyp;
        c.index = medium.rn;
    }
    c.crystal = medium.birefringence;
    if (c.crystal) axis_in_current_frame(j, c.current, c.axis);
    // The passes assume a unit normal, and cosi was formed with the unscaled one, so both take the
    // same factor: nn = 4 halves them.
    if (ray->nn != 1.0) {
        const double f = 1.0 / std::sqrt(ray->nn);
        ray->nx *= f;
        ray->ny *= f;
        ray->nz *= f;
        ray->cosi *= f;
        ray->nn = 1.0;
    }
    c.N[0] = ray->nx;
    c.N[1] = ray->ny;
    c.N[2] = ray->nz;
    double phi = 0.0;
    if (has_special_refraction(s) || phase_given) {
        c.diffracting = true;
        const int r =
            diffraction_term(s, ray, c.N, phase_given, phase, dphase_dx, dphase_dy, c.V, &phi);
        // A failed diffraction term ends the refraction before a pass runs, so the ray keeps its
        // direction.
        if (r != 0) {
            set_ray_error(ray, r);
            return;
        }
    }
    const int w = ray->wvn;
    if (ray->medium_state == propagation_state::index_in_nloc) {
        c.n1 = ray->nloc;
        saved_incident_index = ray->nloc;
    } else {
        c.n1 = ray->rnl ? ray->rnl[w] : 1.0;
    }
    if (medium.grin) {
        saved_incident_index = ray->nloc;
        ray->medium_state = propagation_state::gradient_after;
        double p[3] = {ray->x, ray->y, ray->z};
        if (j != c.current) {
            // The index of a gradient medium depends on the place in the frame of surface j, so
            // the hit point is first carried there.
            compute_global_coordinates(lens.imsnbr);
            transform_point_between_surfaces(p, c.current, j, 1);
        }
        grin_index_at_point(j, w, p[0], p[1], p[2], &c.np);
    } else {
        c.np = c.index ? c.index[w] : 1.0;
    }
    // A ray that is not extraordinary, with no active crystal behind, gets pass 0 alone; otherwise
    // pass 1 runs. Both run when polarization is traced, so that the ordinary direction is known
    // too, but not for the reference ray or in path mode, nor for the form into another surface's
    // medium unless the ray is in a group and nothing diffracts.
    const bool in_play = extraordinary(ray->kind) || (c.crystal && c.crystal->bry);
    const int last = in_play ? 1 : 0;
    const bool both = in_play && polarization_trace_on() && !tracing_reference &&
                      ray->mode != trace_mode::path && (!into || ray->in_group == 1) &&
                      !(into && c.diffracting);
    const int first = both ? 0 : last;
    // Keeps the incoming wave or ray direction in dxt, dyt and daux. Path mode is left out because
    // there dxt is the count of path points that keep_polyline reads.
    if (ray->mode != trace_mode::path) {
        if (extraordinary(ray->kind)) {
            ray->dxt = ray->vx;
            ray->dyt = ray->vy;
            ray->daux = ray->vz;
        } else {
            ray->dxt = ray->k;
            ray->dyt = ray->l;
            ray->daux = ray->m;
        }
        ray->ref_radius = 1.0;
    }
    const double K0[3] = {ray->k, ray->l, ray->m};
    for (int p = first; p <= last; ++p) {
        if (p == 1 && first == 0) {
            // The direction found by pass 0, kept beside the one that pass 1 is about to find. If
            // pass 0 failed, c.K is still the incoming direction.
            ray->dx = c.K[0];
            ray->dy = c.K[1];
            ray->dz = c.K[2];
        }
        // Each pass starts from the incoming direction, since the one before may have replaced
        // c.K.
        for (int i = 0; i < 3; ++i) c.K[i] = K0[i];
        const bool is_last = p == last;
        const int r = extraordinary(ray->kind) ? extraordinary_incident(c, p, is_last)
                                               : ordinary_incident(c, p, is_last);
        if (r != 0) {
            // An error counts in the last pass alone; a first pass that finds no wave does not
            // stop the second.
            if (is_last) {
                if (into && !c.diffracting) ray->err = r;
                else set_ray_error(ray, r);
                return;
            }
            continue;
        }
        if (is_last) {
            ray->k = c.K[0];
            ray->l = c.K[1];
            ray->m = c.K[2];
        }
    }
    // Reached only when the last pass succeeded, so a failed ray gets no diffraction path.
    if (c.diffracting) add_diffraction_path(s, ray, phi);
}

}  // namespace

void refract_crystal(const surface_record* s, ray_record* ray, int ordinary_only, int phase_given,
                     double phase, double dphase_dx, double dphase_dy)
{
    // s must be an element of the surfaces table, since its number is taken from its address.
    crystal_refraction(s, ray, ordinary_only, static_cast<int>(s - surfaces), false, phase_given,
                       phase, dphase_dx, dphase_dy);
}

void refract_crystal_into(const surface_record* s, ray_record* ray, int j, int phase_given,
                          double phase, double dphase_dx, double dphase_dy)
{
    // With an invalid j the ray is left as it came and no error is set.
    if (!surface_index_valid(j)) return;
    crystal_refraction(s, ray, 0, j, true, phase_given, phase, dphase_dx, dphase_dy);
}
