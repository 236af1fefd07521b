// The channel frames of a drawn lens array.
#include "drawing/array_channels.h"

#include <algorithm>
#include <cmath>

#include "drawing/drawing_state.h"
#include "lens/lens_data.h"
#include "lens/surface_extras.h"
#include "lens/surface_record.h"
#include "numeric/rotation.h"
#include "raytrace/apertures.h"
#include "raytrace/geometry/global_coords.h"
#include "raytrace/geometry/sag_normal.h"

namespace {

bool channel_open(const surface_record& r, double x, double y)
{
    // An ap of zero or less sets no circular limit, and a point exactly on the rim passes.
    if (r.ap > 0 && std::hypot(x, y) > r.ap) return false;
    const int a = check_special_apertures(&r, x, y);
    return a != aperture_obstructed && a != aperture_outside;
}

// The origin lies on the surface at (x, y) and the rotation comes from the normal there. The
// channel field holds the surface number s, not a channel index; channel_dir_to_global relies on
// that.
ray_record channel_frame(int s, double x, double y)
{
    ray_record f{};
    f.channel = int16_t(s);
    f.cofs[0] = x, f.cofs[1] = y;
    sag_normal_result q{};
    surface_sag_normal(&surfaces[s], x, y, &q);
    f.cofs[2] = q.z;
    f.cmode = uint8_t(rotation_from_direction(q.nx, q.ny, q.nz, f.cmat));
    return f;
}

}  // namespace

bool drawn_array_start(int s)
{
    if (s < 1 || s >= lens.imsnbr) return false;
    const surface_record& r = surfaces[s];
    // The pointer test must come before ary_dac is read.
    return r.array_mark == array_bracket::starts && r.lens_array && r.lens_array->ary_dac;
}

int drawn_array_end(int s)
{
    // The first closing mark after s wins; without one the array ends at its own start.
    for (int e = s + 1; e <= lens.imsnbr; ++e)
        if (surfaces[e].array_mark == array_bracket::ends) return e;
    return s;
}

void array_half_sizes(const surface_record& r, double* ax, double* ay)
{
    *ax = *ay = std::fabs(r.ap);
    // A single aperture replaces the ap circle. The larger edge magnitude covers an off-centre
    // opening: edges -3 and 5 give 5.
    if (const special_aperture_entry* e = surface_single_aperture(r, false)) {
        *ax = std::max(std::fabs(e->ax1), std::fabs(e->ax2));
        *ay = std::max(std::fabs(e->ay1), std::fabs(e->ay2));
    }
}

std::vector<ray_record> lens_array_channel_frames(int s)
{
    std::vector<ray_record> out;
    if (!drawn_array_start(s)) return out;
    const surface_record& r = surfaces[s];
    const lens_array_record& a = *r.lens_array;
    if (a.ary_typ == 1) {
        double ax = 0, ay = 0;
        array_half_sizes(r, &ax, &ay);
        const double sx = a.ary_xspac, sy = a.ary_yspac;
        // A half size of 10 at spacing 4 gives 3 + 1 = 4 steps, reaching 12; channel_open drops
        // what lies outside. Zero spacing leaves one column and avoids the division.
        const int kx = sx == 0 ? 1 : int(std::ceil(ax / std::fabs(sx))) + 1;
        const int ky = sy == 0 ? 1 : int(std::ceil(ay / std::fabs(sy))) + 1;
        for (int i = 0; i < kx; ++i)
            for (int j = 0; j < ky; ++j)
                for (int sign_x : {1, -1}) {
                    // Zero has no mirror image; without this test and the one for j, centre
                    // channels would appear twice.
                    if (i == 0 && sign_x < 0) continue;
                    for (int sign_y : {1, -1}) {
                        if (j == 0 && sign_y < 0) continue;
                        const double x = sign_x * i * sx;
                        // Columns at +i and -i share the parity of i, so both take the same
                        // offset.
                        const double y = sign_y * j * sy + (i % 2 == 1 ? a.ary_yoff : 0.0);
                        if (channel_open(r, x, y)) out.push_back(channel_frame(s, x, y));
                    }
                }
    } else if (a.ary_typ == 2 && a.channels) {
        for (int i = 0; i < a.ary_numchn; ++i) {
            const lens_array_channel& c = a.channels[i];
            if (!c.on || !channel_open(r, c.ary_xc, c.ary_yc)) continue;
            ray_record f{};
            f.channel = int16_t(s);
            sag_normal_result q{};
            surface_sag_normal(&r, c.ary_xc, c.ary_yc, &q);
            // A listed channel's own z is added to the sag, and its rotation comes from its tilt
            // angles instead of the normal.
            f.cofs[0] = c.ary_xc, f.cofs[1] = c.ary_yc, f.cofs[2] = c.ary_zc + q.z;
            double twist = c.ary_tlc;
            f.cmode = uint8_t(rotation_from_tilt_angles(c.ary_tla, c.ary_tlb, &twist, f.cmat, 1));
            out.push_back(f);
        }
    }
    return out;
}

void channel_dir_to_global(const ray_record& frame, const double* local, int t, double* out)
{
    // Works on a copy, so the caller's vector stays unchanged. The direction goes from surface t
    // to the array's surface, then through the transposed channel rotation, which is its inverse,
    // and last to global axes.
    double d[3] = {local[0], local[1], local[2]};
    transform_point_between_surfaces(d, t, frame.channel, 0);
    if (frame.cmode != 0) rotate_transposed(frame.cmat, frame.cmode, &d[0], &d[1], &d[2]);
    surface_dir_to_global(d[0], d[1], d[2], &surfaces[frame.channel], out);
}
