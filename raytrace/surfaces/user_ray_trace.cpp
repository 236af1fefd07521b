/*
 * Carries a ray across a user-defined surface by one of two routes. A bound procedure works
 * directly on the ray record and leaves the step length in it. Without one, the ray and surface
 * data are copied into the shared utr variables, the record's text runs as a command and the
 * results are copied back. On success both routes add the step to the optical and the chromatic
 * path, and both report through utr.err.
 */
#include "raytrace/surfaces/user_ray_trace.h"

#include <cstring>

#include "extlib/extlib.h"
#include "lens/surface_record.h"
#include "raytrace/ray_record.h"
#include "raytrace/surfaces/user_command_text.h"
#include "runtime/flags.h"

utr_variables utr{};

namespace {

const char default_trace_text[] = "utrace";

// Clears the user-trace flag when the command fallback leaves, on every path.
struct user_trace_flag {
    user_trace_flag() { flag_set(flag::user_ray_trace_running); }
    ~user_trace_flag() { flag_clear(flag::user_ray_trace_running); }
    user_trace_flag(const user_trace_flag&) = delete;
    user_trace_flag& operator=(const user_trace_flag&) = delete;
};

void add_chromatic(ray_record* ray, double step)
{
    // Entries 1 and 2 are read, so more than two wavelengths are required. With indices 1.52 and
    // 1.51 and a step of 10, cpth grows by 0.1.
    if (lens.numw > 2 && ray->rnl) ray->cpth += (ray->rnl[1] - ray->rnl[2]) * step;
}

}  // namespace

void user_ray_trace(const surface_record* s, ray_record* ray)
{
    user_surface_record* u = s->user_surface;
    const asphere_record* a = s->asphere;
    const int w = ray->wvn;
    if (u->trace_proc) {
        // A procedure that forgets the step must not grow the path by the path itself.
        ray->step = 0.0;
        // The procedure reads the ray through the leading fields of the record.
        reinterpret_cast<utr_proc>(u->trace_proc)(reinterpret_cast<ext_ray_record*>(ray), u->count,
                                                  u->ut, a ? a->asp : 0, a ? a->working_count : 0,
                                                  a ? a->working : nullptr);
        utr.err = ray->err;
        if (ray->err != 0) return;
        ray->pth += (ray->rnl ? ray->rnl[w] : 1.0) * ray->step;
        add_chromatic(ray, ray->step);
        return;
    }

    utr.err = 0;
    utr.rnl = ray->rnl ? ray->rnl[w] : 1.0;
    utr.rnr = ray->rnr ? ray->rnr[w] : 1.0;
    utr.x = ray->x;
    utr.y = ray->y;
    utr.z = ray->z;
    utr.k = ray->k;
    utr.l = ray->l;
    utr.m = ray->m;
    utr.pth = ray->pth;
    utr.wgt = ray->wgt;
    utr.sfc = ray->sfc;
    utr.cv = s->cv;
    utr.cc = s->cc;
    utr.toric = s->toric;
    utr.cvtor = s->cvx;
    utr.cctor = s->ccx;
    utr.nucf = u->count;
    utr.wvn = w;
    utr.wvl = wavelengths ? wavelengths[w].wavelength : 0.0;
    utr.fbx = ray->fbx;
    utr.fby = ray->fby;
    utr.fbz = ray->fbz;
    utr.fx = ray->fx;
    utr.fy = ray->fy;
    utr.ucf = u->ut;
    if (a) {
        utr.pftyp = a->asp;
        utr.npcf = a->working_count;
        utr.pcf = a->working;
    } else {
        utr.pftyp = utr.npcf = 0;
    }
    if (u->proc_name[0] == '\0')
        std::memcpy(u->proc_name, default_trace_text, sizeof default_trace_text);
    {
        user_trace_flag running;
        if (run_user_command_text(u->proc_name, sizeof u->proc_name) != 0) {
            utr.err = -1;
            return;
        }
    }
    // The ray is not written before this point on the command route, so a failed function leaves
    // its position, direction and path as they were.
    if (utr.err != 0) return;
    ray->x = utr.x;
    ray->y = utr.y;
    ray->z = utr.z;
    ray->k = utr.k;
    ray->l = utr.l;
    ray->m = utr.m;
    ray->step = utr.pth;
    ray->wgt = utr.wgt;
    // The returned step is a geometric length, and the index before the surface makes it optical
    // path: a step of 4 in index 1.5 adds 6.
    ray->pth += utr.pth * utr.rnl;
    add_chromatic(ray, utr.pth);
}
