/*
 * Keeps the global aiming scale in step with the lens by tracing one marginal ray up to the stop.
 * Both functions mark the scale valid and the wide cache invalid, and both leave the cross terms
 * at 0; they differ in whether the diagonal factors come from a ray or are plainly 1.
 */
#include "raytrace/aiming_scale.h"

#include <cmath>

#include "runtime/preferences.h"
#include "lens/surface_record.h"
#include "raytrace/geometry/global_coords.h"
#include "raytrace/ray_record.h"
#include "raytrace/surface_step.h"

uint8_t aim_scale_valid = 0;
uint8_t wide_cache_invalid = 1;
double aim_scale_xx = 1.0, aim_scale_yy = 1.0, aim_scale_xy = 0.0, aim_scale_yx = 0.0;

namespace {
constexpr int pref_keep_stop_aperture = 41;
}

void reset_aiming_scale()
{
    aim_scale_valid = 1;
    wide_cache_invalid = 1;
    aim_scale_xx = aim_scale_yy = 1.0;
    aim_scale_xy = aim_scale_yx = 0.0;
}

void trace_marginal_ray_on_update()
{
    bool failed = true;
    const int stop = lens.rfs;
    // A zero object distance would divide by zero in the slope; such a lens counts as failed and
    // gets scale 1.
    if (surfaces && stop >= 1 && stop <= lens.imsnbr && surfaces[0].th != 0.0) {
        const surface_record& obj = surfaces[0];
        const double h = lens.marginal_height_1, t = h / obj.th;
        ray_record r{};
        r.y = h;
        // Normalizes the slope: h = 3 and th = 4 give l = 0.6 and m = 0.8.
        r.l = t / std::sqrt(1.0 + t * t);
        r.m = 1.0 / std::sqrt(1.0 + t * t);
        r.nloc = 1.0;
        r.grp_member = -1;
        r.rnr = r.rnl = obj.rn;
        bool gradient = false;
        while (r.sfc < stop && r.err == 0) {
            trace_to_next_surface(&r, nullptr);
            if (r.sfc >= 0 && r.sfc <= lens.imsnbr && surfaces[r.sfc].grin) gradient = true;
        }
        if (gradient) compute_global_coordinates(-1);
        if (r.err == 0 && r.sfc == stop) {
            failed = false;
            surface_record& s = surfaces[stop];
            if (!preference_flag(pref_keep_stop_aperture) && s.aptyp == aperture_kind::solved)
                s.ap = std::fabs(r.y);
            // Uses s.ap, so the aperture has to be updated first. With y = 10, z = 0, ap = 10 and
            // l / m = 0.1 the scale is 0.9.
            const double scale = std::fabs(r.y) > 1e-40 && std::fabs(r.m) > 1e-40
                                     ? (r.y - (r.z + s.ap) * r.l / r.m) / r.y
                                     : 1.0;
            aim_scale_xx = aim_scale_yy = scale;
        }
    }
    aim_scale_valid = 1;
    if (failed) aim_scale_xx = aim_scale_yy = 1.0;
    wide_cache_invalid = 1;
    aim_scale_xy = aim_scale_yx = 0.0;
}
