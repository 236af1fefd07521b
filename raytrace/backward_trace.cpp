/*
 * Carries a ray from a point on the stop surface back to the front of surface 1, walking down the
 * table skip_order rather than counting surfaces. reverse_skip_links with a negative sign has to
 * fill that table first, because position lookups read it. reverse_trace_from_stop sets up the
 * ray, then alternates two moves: trace_surface_backward brings it into the local frame of the
 * preceding surface and turns it there, and leave_surface_frame takes it out into the frame the
 * next step starts from. A nonzero ray->err ends the walk.
 */
#include "raytrace/backward_trace.h"

#include <cmath>

#include "lens/surface_record.h"
#include "numeric/memory.h"
#include "numeric/status.h"
#include "raytrace/decenter_tilt.h"
#include "raytrace/general_intersection.h"
#include "raytrace/geometry/sag_normal.h"
#include "raytrace/plain_intersection_inline.h"
#include "raytrace/media/crystal.h"
#include "raytrace/media/grin_model.h"
#include "raytrace/media/grin_trace.h"
#include "raytrace/ray_record.h"
#include "raytrace/refraction.h"
#include "raytrace/refraction_inline.h"
#include "raytrace/surfaces/interferogram_surface.h"
#include "raytrace/surfaces/special_refraction.h"
#include "raytrace/surfaces/user_ray_trace.h"
#include "raytrace/trace_state.h"
#include "runtime/messages.h"
#include "messages/lens.h"
#include "messages/raytrace.h"
#include "messages/runtime_tables.h"

// Shared state: a negative call of reverse_skip_links rebuilds it, and a positive call restores
// the links but leaves the table as it was.
std::vector<int16_t> skip_order;

namespace {

bool carries_wave_normal(const ray_record* ray) { return wave_kind_extraordinary(ray->kind); }

// Position, direction and, for an extraordinary wave, the wave normal must turn together; leaving
// one behind would mix two frames in later dot products.
void rotate_ray_transposed(const decenter_record* dt, ray_record* ray)
{
    dt_rotate_point(dt, &ray->x, &ray->y, &ray->z);
    dt_rotate_point(dt, &ray->k, &ray->l, &ray->m);
    if (carries_wave_normal(ray)) dt_rotate_point(dt, &ray->vx, &ray->vy, &ray->vz);
}

void rotate_ray_forward(const decenter_record* dt, ray_record* ray)
{
    tilt_rotate_vector(dt, &ray->x, &ray->y, &ray->z);
    tilt_rotate_vector(dt, &ray->k, &ray->l, &ray->m);
    if (carries_wave_normal(ray)) tilt_rotate_vector(dt, &ray->vx, &ray->vy, &ray->vz);
}

// The exact inverse of apply_decenter_tilt.
void leave_decenter_tilt(const decenter_record* dt, ray_record* ray)
{
    // The sign of dt->dt says on which side of the rotation the decentre belongs. Here a negative
    // value adds it before rotating back and a positive one after, mirroring a forward order of
    // tilt then decentre, or decentre then tilt. Zero adds no decentre.
    if (dt->dt < 0) {
        ray->x += dt->dcx;
        ray->y += dt->dcy;
        ray->z += dt->dcz;
    }
    if (dt->rotation_kind != 0) {
        rotate_ray_transposed(dt, ray);
        if (dt->tilt_about_offset) {
            ray->x += dt->shift[0];
            ray->y += dt->shift[1];
            ray->z += dt->shift[2];
        }
    }
    if (dt->dt > 0) {
        ray->x += dt->dcx;
        ray->y += dt->dcy;
        ray->z += dt->dcz;
    }
}

// The inverse of undo_decenter_tilt: subtract the decentre, rotate by the record's matrix.
void redo_decenter_tilt(const decenter_record* dt, ray_record* ray)
{
    ray->x -= dt->dcx;
    ray->y -= dt->dcy;
    ray->z -= dt->dcz;
    if (dt->rotation_kind != 0) rotate_ray_forward(dt, ray);
}

// Out of surface n's local frame into the frame it was entered from.
void leave_surface_frame(const surface_record& s, ray_record* ray)
{
    // Without a decenter record the frames coincide, and global_coords is not consulted either.
    if (!s.decenter) return;
    leave_decenter_tilt(s.decenter, ray);
    if (s.global_coords) redo_decenter_tilt(s.global_coords, ray);
}

// Linear search giving the position in the walk, or -1 for a surface the skip links pass over.
int order_position(int surface)
{
    for (size_t i = 0; i < skip_order.size(); ++i)
        if (skip_order[i] == surface) return static_cast<int>(i);
    return -1;
}

// The surface whose medium lies before the entry at position pos of the skip order: walking
// back, the first surface that does not reflect by total internal reflection.
int medium_surface_before(int pos)
{
    // The first entry has nothing before it and stands for itself; a negative position gives
    // surface 0. If every earlier entry reflects totally, the entry at pos is returned instead.
    if (pos <= 0) return pos == 0 ? skip_order[0] : 0;
    for (int i = pos - 1; i >= 0; --i)
        if (!surfaces[skip_order[i]].tir) return skip_order[i];
    return skip_order[pos];
}

// A missing index table counts as index 1, so such a medium adds plain geometric length to the
// path.
double index_at(const double* rn, int w) { return rn ? rn[w] : 1.0; }

// Intersection of the backward ray with the surface in its local frame. False on a miss (err set
// without report).
bool intersect_backward(const surface_record& s, ray_record* ray)
{
    const bool general =
        s.asphere || s.spline ||
        (s.user_surface && s.user_surface->ustyp == user_surface_kind::supplies_sag) ||
        s.toric != toric_kind::none || s.srftyp == surface_type::based_asphere || s.frn;
    // For an x-profile toric the two curvatures trade places: cvx becomes the main one here and cv
    // is passed as c2 below.
    const double c = s.toric == toric_kind::x_profile ? s.cvx : s.cv;
    const double cc = s.toric == toric_kind::x_profile ? s.ccx : s.cc;
    const double kc = cc != 0.0 ? cc * c : 0.0;
    const double x0 = ray->x, y0 = ray->y, z0 = ray->z, k = ray->k, l = ray->l, m = ray->m;
    if (general) {
        // Moves the ray to its point nearest the local vertex, where the search on a general
        // surface starts. The travel goes into ray->step so that this part of the distance is
        // recorded.
        const double t = -(k * x0 + l * y0 + m * z0);
        ray->x += t * k;
        ray->y += t * l;
        ray->z += t * m;
        ray->step = t;
        const double c2 = s.toric == toric_kind::x_profile
                              ? s.cv
                              : (s.toric == toric_kind::y_profile ? s.cvx : 0.0);
        intersect_general_surface(&s, ray, c, c2, kc);
        if (ray->err != 0) {
            ray->err = msg_ray_misses_surface;
            return false;
        }
        // A solution beyond the aperture radius counts as a miss. The relative tolerance keeps rim
        // points: with ap = 10 the limit is 10.00001.
        if (s.apchk && ray->x * ray->x + ray->y * ray->y > (s.ap * 1.000001) * (s.ap * 1.000001)) {
            ray->err = msg_ray_misses_surface;
            return false;
        }
        return true;
    }
    double t;
    // On a plane the normal is (0, 0, 1), so cosi is simply m; a ray almost parallel to the plane
    // is refused before the division.
    if (c == 0.0) {
        if (std::fabs(m) < 1e-8) {
            ray->err = msg_ray_misses_surface;
            return false;
        }
        t = -z0 / m;
        ray->cosi = m;
        ray->nx = ray->ny = 0.0;
        ray->nz = 1.0;
        ray->nn = 1.0;
    } else {
        // The coefficients belong to qa t² - 2 qb t + qc = 0, hence the discriminant without a
        // factor 4. For t = (qb - sd) / qa, the product of direction and unnormalised normal
        // equals sd, which is why cosi takes sd later.
        double qa = c, qb = m - c * (k * x0 + l * y0 + m * z0),
               qc = c * (x0 * x0 + y0 * y0 + z0 * z0) - 2.0 * z0;
        add_conic_terms(kc, m, z0, qa, qb, qc);
        const double disc = qb * qb - qa * qc;
        if (disc < 1e-16) {
            ray->err = msg_ray_misses_surface;
            return false;
        }
        double sd = std::sqrt(disc);
        // The opposite of the forward root choice.
        if ((ray->reversed != 0) == (s.asi != 0)) sd = -sd;
        if (!quadratic_root(qa, qb, qc, sd, t)) {
            ray->err = msg_ray_misses_surface;
            return false;
        }
        ray->cosi = sd;
        const double x = x0 + t * k, y = y0 + t * l, z = z0 + t * m;
        ray->nx = -c * x;
        ray->ny = -c * y;
        ray->nz = 1.0 - c * z;
        finish_conic_normal(ray, kc, z);
    }
    ray->x = x0 + t * k;
    ray->y = y0 + t * l;
    ray->z = z0 + t * m;
    ray->step = t;
    return true;
}

void reflect_backward(ray_record* ray)
{
    // Dividing by nn lets the normal stay unnormalised. With direction (0, 0, -1) and normal (0,
    // 0, 1), cosi is -1, g is -2 and m becomes -1 + 2 = 1.
    const double g = 2.0 * ray->cosi / ray->nn;
    ray->gamma = g;
    toggle_ray_reversal(ray);
    ray->k -= g * ray->nx;
    ray->l -= g * ray->ny;
    ray->m -= g * ray->nz;
}

}  // namespace

int reverse_medium_surface(int n)
{
    const int pos = order_position(n);
    if (pos < 0) return n;
    return medium_surface_before(pos);
}

int reverse_skip_links(int sign)
{
    const int last = lens.imsnbr;
    if (!surfaces || last < 0) return msg_lens_tables_missing;
    if (sign < 0) {
        try {
            skip_order.clear();
            skip_order.reserve(static_cast<size_t>(last) + 1);
        } catch (...) {
            show_error(msg_no_memory);
            return msg_no_memory;
        }
        // Only the end of a chain of links is entered: if surface 2 skips to 5, the table reads 0,
        // 1, 5, 6 and so on, without 2. This must run before the links are turned, because it
        // follows only links to higher numbers.
        for (int i = 0; i <= last; ++i) {
            int guard = 0;
            while (surfaces[i].skp != 0 && surfaces[i].skp <= last && surfaces[i].skp > i &&
                   guard++ <= last)
                i = surfaces[i].skp;
            skip_order.push_back(static_cast<int16_t>(i));
        }
        // Going downwards moves a surface's own link away before a lower surface writes into it.
        // For 2 to 5 to 7, surface 7 first receives 5, then surface 5 receives 2.
        for (int i = last; i >= 0; --i) {
            const int j = surfaces[i].skp;
            if (j > i && j <= last) {
                surfaces[j].skp = i;
                surfaces[i].skp = 0;
            }
        }
    } else {
        // Upwards for the same reason: surface 5 hands its link back to 2 before 7 writes a new
        // one into 5.
        for (int i = 0; i <= last; ++i) {
            const int j = surfaces[i].skp;
            if (j != 0 && j < i) {
                surfaces[j].skp = i;
                surfaces[i].skp = 0;
            }
        }
    }
    return 0;
}

void trace_surface_backward(ray_record* ray)
{
    settle_pending_ray_state(ray);
    const int pos = order_position(ray->sfc);
    // At the first entry, or off the table, sfc stays unchanged; the calling loop recognises this
    // and stops.
    if (pos <= 0) return;
    const int next = ray->sfc;
    ray->sfc = skip_order[pos - 1];
    if (ray->sfc < 1) return;
    const surface_record& s = surfaces[ray->sfc];
    // Shifts the origin from the following surface to this one: a point at z = 0 there lies at z =
    // s.th here. The coordinate changes below come after it.
    ray->z += s.th;
    if (s.return_coords) {
        redo_decenter_tilt(s.return_coords, ray);
        if (s.th > 0 && surfaces[next].vertex_z > s.vertex_z) ray->reversed = 0;
    } else if (s.ben && s.decenter) {
        rotate_ray_transposed(s.decenter, ray);
    }
    if (s.user_surface && s.user_surface->ustyp != user_surface_kind::supplies_sag) {
        // The procedure carries the ray across the surface into the medium before it.
        ray->rnl = ray->rnr;
        ray->medl = ray->medr;
        ray->rnr = surfaces[ray->sfc - 1].rn;
        ray->medr = nullptr;
        user_ray_trace(&s, ray);
        if (utr.err != 0) ray->err = msg_ray_user_procedure;
        return;
    }
    if (ray->mode == trace_mode::path) ray->dxt = ray->daux = 0.0;
    if (ray->medium_state != 0) {
        // Through the gradient medium to this surface, and out of it into the one before.
        const uint8_t reversed = ray->reversed;
        // Cleared beforehand so that a nonzero value afterwards stems from this propagation; an
        // error already set on the ray takes precedence.
        grin_user_error = 0;
        reverse_trace_active = 1;
        grin_propagate(&s, ray);
        reverse_trace_active = 0;
        if (ray->medium_state != propagation_state::gradient_continues &&
            ray->medium_state != propagation_state::gradient_after && ray->reversed == reversed)
            ray->medium_state = propagation_state::finished;
        if (ray->err == 0 && grin_user_error != 0) ray->err = msg_ray_user_procedure;
        return;
    }
    if (!intersect_backward(s, ray)) return;

    // The medium just crossed becomes the left one. rnr still refers to it until a branch below
    // replaces it, so the path is added here, before any turn.
    ray->rnl = ray->rnr;
    ray->medl = ray->medr;
    if (carries_wave_normal(ray)) {
        // An extraordinary wave: its phase index along the wave normal, as in the forward trace.
        ray->pth +=
            (ray->vx * ray->k + ray->vy * ray->l + ray->vz * ray->m) * ray->step * ray->nloc;
    } else {
        ray->pth += index_at(ray->rnr, ray->wvn) * ray->step;
    }

    const int j = medium_surface_before(pos - 1);
    // Crystal handling is needed on either side: for a ray that is still a crystal wave, or when
    // the medium ahead is birefringent.
    if (ray->kind != wave_kind::isotropic || surfaces[j].birefringence) {
        refract_crystal_into(&s, ray, j, 0, 0.0, 0.0, 0.0);
        return;
    }
    if (surfaces[j].grin) {
        grin_enter_backward(&s, ray, j);
        return;
    }
    if (has_special_refraction(&s)) {
        // Failures are stored without report while the backward flag is set.
        reverse_trace_active = 1;
        refract_special(&s, ray);
        reverse_trace_active = 0;
        if (ray->err != 0) return;
    } else if (s.gltyp == medium_kind::mirror || s.tir) {
        // A mirror or total reflection keeps the ray in the same medium, so rnr is not replaced.
        reflect_backward(ray);
    } else {
        ray->rnr = surfaces[j].rn;
        ray->medr = nullptr;
        const double n_old = index_at(ray->rnl, ray->wvn), n_new = index_at(ray->rnr, ray->wvn);
        // Equal indices leave the direction untouched, and gamma = 0 records that no multiple of
        // the normal was added.
        if (n_old == n_new) {
            ray->gamma = 0.0;
            return;
        }
        const double mu = n_old / n_new, q = ray->nn, c = ray->cosi;
        // Snell's law for a normal of squared length q. From 1.5 into 1 with c = -0.7 and q = 1,
        // mu is 1.5 and disc = (0.49 - 1) * 2.25 + 1 = -0.1475, so no refracted ray exists.
        const double disc = (c * c - q) * mu * mu + q;
        if (disc < 1e-16) {
            ray->err = msg_ray_total_reflection;
            return;
        }
        double root = std::sqrt(disc);
        // The root takes the sign of mu * c, so that the ray continues through the surface instead
        // of turning back.
        if (mu * c < 0) root = -root;
        const double g = (root - mu * c) / q;
        ray->k = mu * ray->k + g * ray->nx;
        ray->l = mu * ray->l + g * ray->ny;
        ray->m = mu * ray->m + g * ray->nz;
        ray->gamma = g;
    }
    renormalise_direction(ray);
}

void reverse_trace_from_stop(ray_record* ray, int n, double sx, double sy, double gx, double gy,
                             const ray_record* ref)
{
    const uint8_t kept_reversed = ray->reversed, kept_check = ray->check_ap;
    ray->pth = ray->cpth = 0.0;
    ray->sfc = n;
    ray->reversed = 0;
    ray->err = 0;
    ray->check_ap = 0;
    // Each exit has to pass through here: it gives the caller back its reversed and check_ap
    // values and clears the medium and wave states left by the trace.
    auto finish = [&] {
        ray->reversed = kept_reversed;
        ray->check_ap = kept_check;
        ray->medium_state = ray->rod_state = 0;
        ray->kind = wave_kind::isotropic;
    };
    const int pos = order_position(n);
    if (!surfaces || pos < 0) {
        set_ray_error(ray, msg_ray_misses_surface);
        finish();
        return;
    }
    // The parity of the reflecting surfaces ahead of the stop sets the reversal flag a forward ray
    // would arrive with; the walk back toggles it again at each mirror.
    for (int i = 0; i < pos; ++i) {
        const surface_record& s = surfaces[skip_order[i]];
        if (skip_order[i] >= 1 && (s.gltyp == medium_kind::mirror || s.tir))
            toggle_ray_reversal(ray);
    }
    const int j = medium_surface_before(pos);
    // The ray starts already in the medium before the stop, so an ordinary stop surface does not
    // refract it.
    ray->rnr = ray->rnl = surfaces[j].rn;
    ray->medr = ray->medl = nullptr;

    const surface_record& stop = surfaces[n];
    const double ap = stop.ap;
    sag_normal_result sn{};
    surface_sag_normal(&stop, sx * ap, sy * ap, &sn);
    if (sn.outside) {
        set_ray_error(ray, msg_ray_misses_surface);
        finish();
        return;
    }
    ray->x = sx * ap;
    ray->y = sy * ap;
    ray->z = sn.z;
    ray->nx = sn.nx;
    ray->ny = sn.ny;
    ray->nz = sn.nz;
    ray->nn = 1.0;
    // The aim point lies one radius away on the side of the preceding medium's surface. With ap =
    // 5, sy = 1, a flat stop, the other factors 0 and h = -5, the ray runs from (0, 5, 0) to (0,
    // 0, -5), so l = m = -0.7071.
    const double h = surfaces[j].vertex_z <= stop.vertex_z ? -ap : ap;
    double dk = gx * ap - ray->x, dl = gy * ap - ray->y, dm = h - ray->z;
    const double len = std::sqrt(dk * dk + dl * dl + dm * dm);
    // Written as a negation so that a NaN length is refused along with zero.
    if (!(len > 0)) {
        set_ray_error(ray, msg_ray_misses_surface);
        finish();
        return;
    }
    ray->k = dk / len;
    ray->l = dl / len;
    ray->m = dm / len;
    ray->cosi = ray->k * ray->nx + ray->l * ray->ny + ray->m * ray->nz;
    // These media need more than a straight direction, so their own entry routines prepare the ray
    // at the stop.
    if (surfaces[j].grin || surfaces[j].birefringence) {
        if (surfaces[j].grin) grin_enter_backward(&stop, ray, j);
        else refract_crystal_into(&stop, ray, j, 0, 0.0, 0.0, 0.0);
        if (ray->err != 0) {
            finish();
            return;
        }
    }
    // trace_surface_backward expects the entry frame of the current surface, so the stop's own
    // decentre and tilt must be undone before the first step.
    leave_surface_frame(stop, ray);
    while (ray->sfc > 1) {
        const int before = ray->sfc;
        trace_surface_backward(ray);
        if (ray->err != 0 || ray->sfc == before || ray->sfc < 1) break;
        leave_surface_frame(surfaces[ray->sfc], ray);
    }
    if (ray->err == 0 && !tracing_reference && ray->ep_map == 1) {
        apply_entrance_pupil_map(ray, ref);
        if (ray->err == 0) {
            // From the pupil plane on to the vertex plane of surface 1.
            const double t2 = std::fabs(ray->m) < 1e-40 ? 0.0 : -ray->z / ray->m;
            ray->cosi = ray->m;
            ray->x += t2 * ray->k;
            ray->y += t2 * ray->l;
            ray->z += t2 * ray->m;
            ray->step += t2;
            ray->pth += index_at(ray->rnl, ray->wvn) * t2;
        }
    }
    // The walk ran against the light; negating the direction makes the ray point into the lens
    // while its position stays.
    if (ray->err == 0) {
        ray->k = -ray->k;
        ray->l = -ray->l;
        ray->m = -ray->m;
    }
    finish();
}
