/*
 * Works out, once per lens state and wavelength, which surface steps are plain and the constants
 * each of them needs. build_plan walks the surfaces in order and carries the medium along, since
 * the index in front of a surface depends on what the earlier ones did to the ray.
 * current_trace_plan looks for a matching plan, else rebuilds a stale one in place, else appends a
 * new one. Invalidation only advances a generation counter, so the rebuilding waits for the next
 * request.
 */
#include "raytrace/trace_plan.h"

#include <cstdint>
#include <deque>
#include <limits>

#include "lens/surface_record.h"
#include "raytrace/refraction.h"

namespace {

unsigned plan_generation = 1;
std::deque<trace_plan> plans;  // a deque keeps the plans handed out in place

constexpr double aperture_factor = 1.000001;

// The surface half of the single-ray plain step: no coordinate change from p to s, and s a
// plane, sphere or conic without special data.
bool plain_surfaces(const surface_record& p, const surface_record& s)
{
    const bool special = p.return_coords || s.decenter || s.asphere || s.spline || s.user_surface ||
                         s.interferogram || s.birefringence || s.grin || s.diffractive ||
                         s.hologram || s.eikonal_data || s.profile || s.special_apertures;
    return !special && p.ben == 0 && s.toric == 0 && s.frn == 0 && s.rod == 0 && s.skp == 0 &&
           s.srftyp <= 4 && s.array_mark != 1 && s.grptype != 1 && s.gsp == 0.0;
}

// Surfaces whose single-ray step reaches shared state (user procedures, non-sequential groups,
// lens arrays and the media with their own propagation) keep the whole trace on one thread.
bool thread_safe_surface(const surface_record& s)
{
    // One surface that fails this test, the object surface included, clears thread_safe for the
    // whole plan.
    return !s.user_surface && s.grptype != 1 && s.array_mark == 0 && !s.grin && !s.birefringence &&
           !s.eikonal_data && !s.hologram && !s.diffractive && !s.interferogram && s.rod == 0;
}

bool plan_matches(const trace_plan& p, int wvn)
{
    // The generation catches updates that change surface data while the pointer and the counts
    // compared here stay the same.
    return p.generation == plan_generation && p.surfaces == surfaces && p.imsnbr == lens.imsnbr &&
           p.cfg == lens.cfg && p.wvn == wvn && p.numw == lens.numw && p.afo == lens.afo &&
           p.xarm == lens.xarm;
}

void build_plan(trace_plan& plan, int wvn)
{
    const int n = lens.imsnbr;
    plan = trace_plan{};
    plan.surfaces = surfaces;
    plan.imsnbr = n;
    plan.cfg = lens.cfg;
    plan.wvn = wvn;
    plan.numw = lens.numw;
    plan.afo = lens.afo;
    plan.xarm = lens.xarm;
    plan.generation = plan_generation;
    plan.plain.assign(n + 1, 0);
    plan.run_end.assign(n + 1, 0);
    plan.steps.assign(n + 1, batch::plain_step_constants{});
    plan.medium.assign(n + 1, nullptr);
    // Without surfaces the plan keeps its zeroed plain flags, so no step is offered as plain.
    if (!surfaces || n < 1) return;

    plan.medium[0] = surfaces[0].rn;
    for (int j = 0; j <= n; ++j)
        if (!thread_safe_surface(surfaces[j])) plan.thread_safe = false;

    for (int j = 1; j <= n; ++j) {
        const surface_record& p = surfaces[j - 1];
        const surface_record& s = surfaces[j];
        const double* before = plan.medium[j - 1];
        const double n1 = before ? before[wvn] : 1.0;

        // The medium after j on the usual path of the single-ray step.
        const double* after = before;
        int turn = batch::turn_none;
        double mu = 1.0;
        if (j < n) {
            if (s.gltyp == medium_kind::mirror) {
                turn = batch::turn_mirror;
            } else if (!s.rn) {
                turn = batch::turn_pass;
            } else if (n1 == s.rn[wvn]) {
                // The indices agree at this wavelength, so the direction is unchanged, but the
                // medium still becomes s.rn because its entries at other wavelengths, used for
                // chrom, may differ.
                turn = batch::turn_pass;
                after = s.rn;
            } else if (s.tir) {
                // The medium stays the one in front of the surface, because a reflected ray
                // remains in it.
                turn = batch::turn_tir;  // the rays that go on are reflected
                mu = n1 / s.rn[wvn];
            } else {
                turn = batch::turn_refract;
                mu = n1 / s.rn[wvn];
                after = s.rn;
            }
        }
        // Stored before the plain test, so the chain of media also continues across surfaces that
        // are not plain.
        plan.medium[j] = after;

        plan.plain[j] = plain_surfaces(p, s) ? 1 : 0;
        if (!plan.plain[j]) continue;
        batch::plain_step_constants& st = plan.steps[j];
        st.from = j - 1;
        // The step onto surface 1 takes no thickness shift and sets keep_entry instead.
        st.shift = j >= 2 ? p.th : 0.0;
        st.shift_image = j >= 2 && j == n && !lens.afo ? s.th : 0.0;
        st.keep_entry = j == 1 ? 1.0 : 0.0;
        st.c = s.cv;
        st.kc = s.cc != 0.0 ? s.cc * s.cv : 0.0;
        st.shape = st.c == 0.0    ? batch::shape_plane
                   : st.kc != 0.0 ? batch::shape_conic
                                  : batch::shape_sphere;
        st.asi_sign = s.asi ? -1.0 : 1.0;
        // The factor widens the limit slightly, so a ray on the rim is not lost to rounding: ap 10
        // gives about 100.0002. Without an aperture check the limit is infinite.
        st.ap2 = s.apchk ? (s.ap * aperture_factor) * (s.ap * aperture_factor)
                         : std::numeric_limits<double>::infinity();
        st.far_check = lens.xarm ? 1.0 : 0.0;
        st.far_ap = s.ap > 0 ? 1.0 : 0.0;
        // c + kc equals cv * (1 + cc), so its sign is opposite to that of c when cc is below -1.
        // With cv 0.01 and cc -2 the sum is -0.01 and far_pos is set.
        st.far_neg = st.c < 0 && st.c + st.kc > 0 ? 1.0 : 0.0;
        st.far_pos = st.c > 0 && st.c + st.kc < 0 ? 1.0 : 0.0;
        st.has_path = before ? 1.0 : 0.0;
        st.n_path = before ? before[wvn] : 0.0;
        st.has_chrom = before && lens.numw > 2 ? 1.0 : 0.0;
        st.chrom = before && lens.numw > 2 ? before[1] - before[2] : 0.0;
        st.mu = mu;
        st.turn = turn;
    }
    // Runs backward because each entry takes its end from the next surface. Plain flags 1, 1, 0, 1
    // for surfaces 1 to 4 give run ends 2, 2, 0, 4.
    for (int j = n; j >= 1; --j)
        plan.run_end[j] =
            !plan.plain[j] ? 0 : (j < n && plan.plain[j + 1] ? plan.run_end[j + 1] : j);
}

}  // namespace

const trace_plan& current_trace_plan(int wvn)
{
    for (const trace_plan& p : plans)
        if (plan_matches(p, wvn)) return p;
    // Plans of another lens state are of no further use.
    for (trace_plan& p : plans)
        if (p.generation != plan_generation || p.surfaces != surfaces || p.imsnbr != lens.imsnbr) {
            // The slot is overwritten, so a reference obtained before the lens changed now shows
            // the new plan. Plans that differ only in configuration or wavelength are kept side by
            // side.
            build_plan(p, wvn);
            return p;
        }
    plans.emplace_back();
    build_plan(plans.back(), wvn);
    return plans.back();
}

void trace_plan_invalidate() { ++plan_generation; }
