// The column starts of the pupil road: the paraxial-plane starts of a block of rays from one
// object point, written straight into the kernel's columns in one loop without a branch, which
// the compiler turns into vector code. One copy per instruction set, chosen when the program
// loads; contraction into fused multiply-adds is off for this file, so every copy rounds as the
// start of a single ray does.
#include "raytrace/batch_kernel.h"
#include "raytrace/plane_start.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VK_START_CLONES \
    __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define VK_START_CLONES
#endif

namespace {

template <bool mapped, bool ref_offset, bool chromatic_path>
[[gnu::always_inline]] inline void start_lanes(const plane_start_setup& setup, double n,
                                               double chromatic, const double* fx, const double* fy,
                                               int stride, int first, int count,
                                               batch::ray_columns& b)
{
    // What the start leaves alike in every lane: as lane 0 holds it.
    const double cosi = b.cosi[0], nx = b.nx[0], ny = b.ny[0], nz = b.nz[0], nn = b.nn[0],
                 gamma = b.gamma[0], rsign = b.rsign[0], check_ap = b.check_ap[0], sfc = b.sfc[0],
                 err = b.err[0];
    for (int i = first; i < count; ++i) {
        b.cosi[i] = cosi;
        b.nx[i] = nx;
        b.ny[i] = ny;
        b.nz[i] = nz;
        b.nn[i] = nn;
        b.gamma[i] = gamma;
        b.rsign[i] = rsign;
        b.check_ap[i] = check_ap;
        b.sfc[i] = sfc;
        b.err[i] = err;
    }
    for (int i = first; i < count; ++i) {
        const plane_start_point s =
            setup.start_of<mapped, ref_offset>(fx[i * stride], fy[i * stride]);
        b.x[i] = s.x;
        b.y[i] = s.y;
        b.z[i] = 0.0;
        b.k[i] = s.k;
        b.l[i] = s.l;
        b.m[i] = s.m;
        b.step[i] = s.step;
        b.pth[i] = n * s.step;
        b.cpth[i] = chromatic_path ? chromatic * s.step : 0.0;
    }
}

}  // namespace

VK_START_CLONES void start_columns_on_road(const plane_road& road, const ray_record& lead,
                                           const double* fx, const double* fy, int stride,
                                           int first, int count, batch::ray_columns& b)
{
    // A copy whose address the call never saw: the loop may keep it in registers.
    const plane_start_setup made = plane_start_setup_on(road, lead);
    const plane_start_setup s = made;
    const double n = index_at(lead.rnr, lead.wvn);
    const double chromatic = start_chromatic_path(lead.rnr, 1.0);
    const bool c = lens.numw > 2 && lead.rnr;
    // Every choice is made here, outside the loop, and every loop inlined into this copy.
    const int at = (s.mapped ? 4 : 0) + (s.has_ref ? 2 : 0) + (c ? 1 : 0);
    switch (at) {
    case 0:
        start_lanes<false, false, false>(s, n, chromatic, fx, fy, stride, first, count, b);
        break;
    case 1:
        start_lanes<false, false, true>(s, n, chromatic, fx, fy, stride, first, count, b);
        break;
    case 2:
        start_lanes<false, true, false>(s, n, chromatic, fx, fy, stride, first, count, b);
        break;
    case 3: start_lanes<false, true, true>(s, n, chromatic, fx, fy, stride, first, count, b); break;
    case 4:
        start_lanes<true, false, false>(s, n, chromatic, fx, fy, stride, first, count, b);
        break;
    case 5: start_lanes<true, false, true>(s, n, chromatic, fx, fy, stride, first, count, b); break;
    case 6: start_lanes<true, true, false>(s, n, chromatic, fx, fy, stride, first, count, b); break;
    default: start_lanes<true, true, true>(s, n, chromatic, fx, fy, stride, first, count, b); break;
    }
}
