/*
 * Records the failure of a ray and turns points and directions between a lens array's frame and
 * the frame of one channel. The two rotations are inverses for an orthogonal matrix, and both
 * leave x alone in the y-z form. ray_frame_transform and ray_to_channel_frame undo each other for
 * a point.
 */
#include "raytrace/ray_record.h"

#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "messages/raytrace.h"

ray_record reference_ray{};
uint8_t reverse_trace_active = 0;

void set_ray_error(ray_record* ray, int32_t code)
{
    ray->err = code;
    // Rods, silent mode 4 and misses inside a group (the group walk tries other members) keep
    // their results untouched.
    if (ray->rod_state != 0 || ray->mode == trace_mode::spot ||
        (ray->in_group == 1 && code == msg_ray_misses_surface))
        return;
    if (ray->mode == trace_mode::printed && !reverse_trace_active) {
        int surface = ray->sfc;
        // A positive member number is added to the group's surface: surface 5 with member 2 is
        // reported as 7, while -1 and 0 add nothing.
        if (ray->grp_member >= 1) surface += ray->grp_member;
        print_message(code, surface);
        print_newline();
    }
    // In path mode dx, dy and dz hold the object point, which must outlast the error.
    if (ray->mode != trace_mode::path) {
        ray->dx = ray->dy = ray->dz = 0.0;
        ray->dxt = ray->dyt = ray->daux = 0.0;
    }
}

void rotate_transposed(const double* m, int form, double* px, double* py, double* pz)
{
    const double x = *px, y = *py, z = *pz;
    if (form >= 2) {
        *px = m[0] * x + m[3] * y + m[6] * z;
        *py = m[1] * x + m[4] * y + m[7] * z;
        *pz = m[2] * x + m[5] * y + m[8] * z;
    } else {
        *py = m[4] * y + m[7] * z;
        *pz = m[5] * y + m[8] * z;
    }
}

void ray_frame_transform(const ray_record* ray, double* px, double* py, double* pz, int add_offset)
{
    if (ray->cmode != 0) rotate_transposed(ray->cmat, ray->cmode, px, py, pz);
    if (add_offset) {
        *px += ray->cofs[0];
        *py += ray->cofs[1];
        *pz += ray->cofs[2];
    }
}

void rotate_untransposed(const double* m, int cmode, double& x, double& y, double& z)
{
    if (cmode == 0) return;
    const double a = x, b = y, c = z;
    if (cmode >= 2) {
        x = m[0] * a + m[1] * b + m[2] * c;
        y = m[3] * a + m[4] * b + m[5] * c;
        z = m[6] * a + m[7] * b + m[8] * c;
    } else {
        y = m[4] * b + m[5] * c;
        z = m[7] * b + m[8] * c;
    }
}

void ray_to_channel_frame(ray_record* ray)
{
    // The origin comes off before the rotation, the reverse order of ray_frame_transform; the
    // direction has no origin and is just rotated.
    ray->x -= ray->cofs[0];
    ray->y -= ray->cofs[1];
    ray->z -= ray->cofs[2];
    if (ray->cmode != 0) {
        rotate_untransposed(ray->cmat, ray->cmode, ray->x, ray->y, ray->z);
        rotate_untransposed(ray->cmat, ray->cmode, ray->k, ray->l, ray->m);
    }
}
