// The indices the polarization step takes where the ray trace leaves them outside the index
// arrays: the entry into and the exit from a gradient-index medium, an extraordinary wave
// leaving a crystal, and a total reflection at the side wall of a rod. Each ray record is set
// up by hand as the trace leaves it after the step.
//
// Independent: the Fresnel amplitude coefficients of a bare interface (Born & Wolf 1.5.2),
// rs = (n1 cos i - n2 cos t) / (n1 cos i + n2 cos t), rp = (n2 cos i - n1 cos t) / (n2 cos i +
// n1 cos t), evaluated in python3 (cmath); for total reflection the closed form of the
// retardance, tan(ds/2) = sqrt(sin^2 i - n^2) / cos i and tan(dp/2) = sqrt(sin^2 i - n^2) /
// (n^2 cos i) with n = n2/n1, gives the same sin(dp - ds).
#include "tests/polar/polar_fixture.h"

#include <cmath>

#include "polar/trace/surface_jones.h"
#include "raytrace/media/grin_trace.h"
#include "raytrace/rod_wall.h"

namespace {

const double unpolarized[4] = {1, 0, 0, 0};

// A ray on plane surface s at normal incidence, the index arrays those of the lens.
ray_record normal_ray(int s)
{
    ray_record r{};
    r.sfc = s;
    r.grp_member = -1;
    r.rnl = surfaces[s - 1].rn;
    r.rnr = surfaces[s].rn;
    r.nz = r.nn = 1;
    r.m = r.cosi = 1;
    r.gamma = 0.1;  // some deviation: not a reflection, not a pass
    r.step = 10;
    r.mode = trace_mode::spot;
    return r;
}

}  // namespace

TEST_F(PolarTest, GradientIndexEntryAndExitTakeTheLocalIndex)
{
    glass_block();  // the base index 1.5 of the arrays is not what the ray meets
    // Entry from air into a gradient medium whose index at the point is 1.6.
    // Independent: 4 n1 n2 / (n1 + n2)^2 = 1 - (0.6 / 2.6)^2.
    const double T = 0.9467455621301775;
    const double kept = saved_incident_index;
    {
        ray_record r = normal_ray(1);
        r.medium_state = propagation_state::gradient_after;
        saved_incident_index = 1.0;
        r.nloc = 1.6;
        polarization_state st = arriving(0, unpolarized);
        surface_jones_matrix(st, &r, 0);
        EXPECT_NEAR(st.stokes[0], T, 1e-12);
    }
    // Exit from the medium (index 1.6 at the point) into air.
    {
        ray_record r = normal_ray(2);
        r.medium_state = propagation_state::finished;
        saved_incident_index = 1.5;
        r.nloc = 1.6;
        polarization_state st = arriving(0, unpolarized);
        surface_jones_matrix(st, &r, 0);
        EXPECT_NEAR(st.stokes[0], T, 1e-12);
    }
    saved_incident_index = kept;
}

TEST_F(PolarTest, AnExtraordinaryWaveLeavesTheCrystalWithItsOwnIndex)
{
    glass_block();  // surface 2: the crystal's ordinary index 1.5 before it, air after it
    // The wave inside has the index 1.6 and meets the surface at 20 degrees; it leaves into
    // air at asin(1.6 sin 20). Independent: Ts = 0.9188996418520031, Tp = 0.9692711115804837.
    const double a = 20 * M_PI / 180, out = std::asin(1.6 * std::sin(a));
    ray_record r = normal_ray(2);
    r.kind = 8;  // from an extraordinary wave into an isotropic medium
    r.nloc = 1.6;
    r.ref_radius = 1;
    r.dxt = 0, r.dyt = std::sin(a), r.daux = std::cos(a);  // the incident wave kept by the trace
    r.k = 0, r.l = std::sin(out), r.m = std::cos(out);
    r.cosi = std::cos(a);
    const double S_s[4] = {1, 1, 0, 0}, S_p[4] = {1, -1, 0, 0};
    const double expected[2] = {0.9188996418520031, 0.9692711115804837};
    const double* light[2] = {S_s, S_p};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k == 0 ? "s light" : "p light");
        polarization_state st = arriving(20, light[k]);
        // The incoming frame with x along s (the plane of incidence is y-z).
        st.ray_x[0] = 1, st.ray_x[1] = st.ray_x[2] = 0;
        st.ray_y[0] = 0, st.ray_y[1] = -std::cos(a), st.ray_y[2] = std::sin(a);
        ray_record ray = r;
        surface_jones_matrix(st, &ray, 0);
        EXPECT_NEAR(st.stokes[0], expected[k], 1e-9);
    }
}

TEST_F(PolarTest, TotalReflectionAtARodWallKeepsTheEnergyAndRetards)
{
    glass_block();
    // At the wall of the rod after surface 1 (index 1.5 inside, air outside), 60 degrees from
    // the wall's normal (0, 1, 0): totally reflected. The trace keeps the rod's index after
    // the surface and the outside index before it.
    const double c = std::cos(M_PI / 3), s = std::sin(M_PI / 3);
    ray_record r{};
    r.sfc = 1;
    r.grp_member = -1;
    r.rod_state = rod_phase::inside;
    r.rnr = surfaces[1].rn;
    r.rnl = surfaces[0].rn;
    r.ny = r.nn = 1;
    r.cosi = c;
    r.gamma = 2 * c;
    r.k = 0, r.l = c - 2 * c, r.m = s;
    r.step = 3;
    r.mode = trace_mode::spot;
    // Linear light at 45 degrees to the plane of incidence, in the frame x = s.
    const double S45[4] = {1, 0, 1, 0};
    polarization_state st = arriving(0, S45);
    st.ray_x[0] = 1, st.ray_x[1] = st.ray_x[2] = 0;
    st.ray_y[0] = 0, st.ray_y[1] = -s, st.ray_y[2] = c;
    surface_jones_matrix(st, &r, 0);
    // Independent: |rs| = |rp| = 1 and sin(dp - ds) = 0.6489048502869261 for n = 1/1.5.
    EXPECT_NEAR(st.stokes[0], 1.0, 1e-12);
    EXPECT_NEAR(st.stokes[1], 0.0, 1e-12);
    EXPECT_NEAR(std::fabs(st.stokes[3]), 0.6489048502869261, 1e-12);
    EXPECT_NEAR(std::hypot(st.stokes[2], st.stokes[3]), 1.0, 1e-12);
    // The wall event's medium is the rod's, the one that surface 2 ends.
    EXPECT_EQ(crossed_medium_index(&r), 2);
}
