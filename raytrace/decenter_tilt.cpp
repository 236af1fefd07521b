/*
 * Carries points, directions and whole rays into and out of the decentred, tilted frame of a
 * surface, and picks the lens-array channel a ray falls on. Going in uses the rotation R, coming
 * out its transpose, which for a rotation is also its inverse. On the way in, the sign of the
 * order word dt puts the decentre before or after the tilt, and zero leaves it out. Results go
 * straight into the ray or the coordinates passed in, and nothing is kept between calls.
 */
#include "raytrace/decenter_tilt.h"

#include <cmath>

#include "lens/surface_record.h"
#include "numeric/rotation.h"
#include "raytrace/geometry/sag_normal.h"
#include "raytrace/ray_record.h"

namespace {

bool carries_wave_normal(const ray_record* ray) { return wave_kind_extraordinary(ray->kind); }

void rotate_all(const decenter_record* dt, ray_record* ray, bool transposed)
{
    auto turn = [&](double& a, double& b, double& c) {
        if (transposed) dt_rotate_point(dt, &a, &b, &c);
        else tilt_rotate_vector(dt, &a, &b, &c);
    };
    turn(ray->x, ray->y, ray->z);
    turn(ray->k, ray->l, ray->m);
    if (carries_wave_normal(ray)) turn(ray->vx, ray->vy, ray->vz);
}

// Multiple of pitch nearest to v >= 0 (the upper one only when strictly nearer).
double nearest_multiple(double v, double pitch)
{
    const double n = std::floor(v / pitch);
    return (std::fabs((n + 1) * pitch - v) < std::fabs(v - n * pitch) ? n + 1 : n) * pitch;
}

void set_identity3(double* m)
{
    for (int i = 0; i < 9; ++i) m[i] = (i % 4 == 0) ? 1.0 : 0.0;
}

}  // namespace

void dt_rotate_point(const decenter_record* dt, double* px, double* py, double* pz)
{
    rotate_transposed(dt->rotation, dt->rotation_kind, px, py, pz);
}

void tilt_rotate_vector(const decenter_record* dt, double* px, double* py, double* pz)
{
    const double* r = dt->rotation;
    // The inputs are copied first because the outputs overwrite them one after the other; without
    // the copies the second row would use an x that is already turned.
    const double x = *px, y = *py, z = *pz;
    if (dt->rotation_kind >= 2) {
        *px = r[0] * x + r[1] * y + r[2] * z;
        *py = r[3] * x + r[4] * y + r[5] * z;
        *pz = r[6] * x + r[7] * y + r[8] * z;
    } else {
        *py = r[4] * y + r[5] * z;
        *pz = r[7] * y + r[8] * z;
    }
}

void apply_decenter_tilt(const decenter_record* dt, ray_record* ray, int)
{
    if (dt->dt > 0) {
        ray->x -= dt->dcx;
        ray->y -= dt->dcy;
        ray->z -= dt->dcz;
    }
    if (dt->rotation_kind != 0) {
        // The tilt origin is subtracted and not added back, so it becomes the origin of the new
        // frame: with shift (0, 0, 5) a point at z = 5 goes to 0 and the rotation leaves it there.
        if (dt->tilt_about_offset) {
            ray->x -= dt->shift[0];
            ray->y -= dt->shift[1];
            ray->z -= dt->shift[2];
        }
        rotate_all(dt, ray, false);
    }
    if (dt->dt < 0) {
        ray->x -= dt->dcx;
        ray->y -= dt->dcy;
        ray->z -= dt->dcz;
    }
}

void undo_decenter_tilt(const decenter_record* dt, ray_record* ray, int)
{
    if (dt->rotation_kind != 0) rotate_all(dt, ray, true);
    ray->x += dt->dcx;
    ray->y += dt->dcy;
    ray->z += dt->dcz;
}

void apply_tilt_only(const decenter_record* dt, ray_record* ray, int)
{
    if (dt && dt->rotation_kind != 0) rotate_all(dt, ray, false);
}

// Runs the steps of apply_decenter_tilt backwards, each with its sign reversed, so a point taken
// in and out with the same record returns to where it was, up to rounding.
void dt_point_out_of_frame(const decenter_record* dt, double* px, double* py, double* pz)
{
    if (dt->dt < 0) {
        *px += dt->dcx;
        *py += dt->dcy;
        *pz += dt->dcz;
    }
    if (dt->rotation_kind != 0) {
        dt_rotate_point(dt, px, py, pz);
        if (dt->tilt_about_offset) {
            *px += dt->shift[0];
            *py += dt->shift[1];
            *pz += dt->shift[2];
        }
    }
    if (dt->dt > 0) {
        *px += dt->dcx;
        *py += dt->dcy;
        *pz += dt->dcz;
    }
}

void select_array_channel(const surface_record* s, ray_record* ray)
{
    // The channel is reset before the array is looked at, so a surface without one leaves the ray
    // with no offset and an identity matrix, not with the channel of an earlier array.
    ray->cmode = 0;
    set_identity3(ray->cmat);
    ray->cofs[0] = ray->cofs[1] = ray->cofs[2] = 0.0;
    const lens_array_record* ar = s->lens_array;
    if (!ar) return;
    const double x = ray->x, y = ray->y;
    const bool grid = ar->ary_typ == 1;
    if (grid) {
        const double px = ar->ary_xspac, py = ar->ary_yspac;
        if (px == 0 && py == 0) {
            // one channel on the axis
        } else if (px == 0) {
            ray->cofs[1] = std::copysign(nearest_multiple(std::fabs(y), py), y);
        } else if (py == 0) {
            ray->cofs[0] = std::copysign(nearest_multiple(std::fabs(x), px), x);
        } else {
            // Odd columns are shifted in y by ary_yoff, so the nearest column in x need not hold
            // the nearest centre, and both columns around |x| are tried. With both pitches 2,
            // offset 1 and a ray at (1.2, 0.9), column 0 gives a squared distance of 2.25 and
            // column 1 gives 0.65, so the centre is (2, 1). On a tie the inner column stays.
            const double ax = std::fabs(x);
            const double i = std::floor(ax / px);
            double best_d2 = 0, best_x = 0, best_y = 0, best_base = 0;
            for (int pass = 0; pass < 2; ++pass) {
                const double j = i + pass;
                const double base = (static_cast<long long>(j) % 2 != 0) ? ar->ary_yoff : 0.0;
                const double ry = nearest_multiple(std::fabs(y - base), py);
                const double ddx = j * px - ax, ddy = ry - std::fabs(y - base);
                const double d2 = ddx * ddx + ddy * ddy;
                if (pass == 0 || d2 < best_d2) {
                    best_d2 = d2;
                    best_x = j * px;
                    best_y = ry;
                    best_base = base;
                }
            }
            ray->cofs[0] = std::copysign(best_x, x);
            ray->cofs[1] = (y < best_base ? -best_y : best_y) + best_base;
        }
    } else {
        // The channel table; every listed channel takes part.
        int best = -1;
        // Channels 1e5 or more away from the ray in the x-y plane are not taken; if none is
        // nearer, the offsets stay zero before the sag is added.
        double best_d2 = 1e10;
        for (int i = 0; i < ar->ary_numchn && ar->channels; ++i) {
            const lens_array_channel& ch = ar->channels[i];
            const double d2 = (ch.ary_xc - x) * (ch.ary_xc - x) + (ch.ary_yc - y) * (ch.ary_yc - y);
            if (d2 < best_d2) {
                best_d2 = d2;
                best = i;
            }
        }
        if (best >= 0) {
            const lens_array_channel& ch = ar->channels[best];
            ray->cofs[0] = ch.ary_xc;
            ray->cofs[1] = ch.ary_yc;
            ray->cofs[2] = ch.ary_zc;
            double c = ch.ary_tlc;
            ray->cmode = static_cast<uint8_t>(
                rotation_from_tilt_angles(ch.ary_tla, ch.ary_tlb, &c, ray->cmat, 1));
        }
    }
    // The channel sits on the array surface, so the sag at its centre is added to z. A grid
    // channel also takes its orientation from the normal there, while a listed channel keeps the
    // one from its own tilt angles.
    sag_normal_result r{};
    surface_sag_normal(s, ray->cofs[0], ray->cofs[1], &r);
    ray->cofs[2] += r.z;
    if (grid)
        ray->cmode = static_cast<uint8_t>(rotation_from_direction(r.nx, r.ny, r.nz, ray->cmat));
}
