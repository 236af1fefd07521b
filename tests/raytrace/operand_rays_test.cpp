// The rays of ray-based operands: each quantity against the same ray traced on its own, closed
// forms of refraction, a perfect lens, and the bookkeeping of failed rays and the chain.
#include "raytrace/evaluation/operand_rays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "command_output.h"
#include "lens/lens_data.h"
#include "lens/surface_extras.h"
#include "lens_fixture.h"
#include "operand_chain_fixture.h"
#include "paraxial_setup.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/geometry/global_coords.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"
#include "raytrace/trace_drivers.h"
#include "runtime/preferences.h"

namespace {

// Checks trace_operand_rays by running small chains of requests through it and comparing the
// stored values with rays traced separately or with closed formulas. A typical test installs a
// test_lens, calls paraxial_setup for the starting values, fills an operand_chain_fixture, starts
// it, traces, and reads the components back. The lens comes first because both the paraxial values
// and the derived indices are computed from it. Other tests cover the chain itself: the index
// formula, failed rays, a surface past the image and a failed allocation.
class OperandRays : public command_output::CommandOutput {};

// A singlet (radii 40 and -60, 6 thick, index 1.5) 50 behind an object of height 3, stop on
// surface 1, image plane 60 behind it.
void make_singlet(test_lens& t)
{
    t.build().object_distance(50).surfaces({
        {.radius = 40, .th = 6, .n = 1.5, .ap = 10, .stop = true},
        {.radius = -60, .th = 60, .ap = 10},
    });
    // paraxial_setup reads the stop number from lens.rfs, so it has to be set before that call.
    lens.rfs = 1;
    lens.wrsp = 1;
    // With the stop on surface 1 the chief ray crosses that surface at height 0. Its slope is -3 /
    // 50 = -0.06, the entrance pupil lies at position 0, and its radius is (0 + 50) * 4 / 50 = 4.
    paraxial_setup(4.0, 3.0);
}

// The same relative ray traced on its own from the reference ray's object point.
ray_record own_relative_ray(double fy, double fx)
{
    ray_record r{};
    r.fbx = reference_ray.fbx;
    r.fby = reference_ray.fby;
    r.fbz = reference_ray.fbz;
    r.fy = fy;
    r.fx = fx;
    r.mode = trace_mode::operand;
    return r;
}

}  // namespace

TEST_F(OperandRays, PositionsAndDirectionsAreThoseOfTheRayTracedAlone)
{
    test_lens t(4);
    make_singlet(t);
    operand_chain_fixture chain;
    const int f = chain.add_field_point(1.0);
    const int r = chain.add_ray(0.7, 0.2);
    for (int k = 1; k <= 6; ++k) {
        chain.ask(k, 0, f, r, 1);
        chain.ask(k, 0, f, r, 0);  // the image surface
    }
    for (int k = 17; k <= 19; ++k) chain.ask(k, 0, f, r, 2);
    chain.ask(1, 0, f, r, 2);
    chain.ask(2, 0, f, r, 2);
    chain.ask(3, 0, f, r, 2);
    chain.start();
    trace_operand_rays();
    EXPECT_EQ(chain.cursor, -1);

    // The helper copies the object point out of the global reference_ray, so it is called after
    // the chain has been traced.
    ray_record alone = own_relative_ray(0.7, 0.2);
    trace_ray_to_image(&alone);
    ASSERT_EQ(alone.err, 0);
    const double image[6] = {alone.x, alone.y, alone.z, alone.k, alone.l, alone.m};
    ray_record step = own_relative_ray(0.7, 0.2);
    start_ray_at_object(&step, nullptr);
    // One step from the object leaves the ray on surface 1, which gives the expected values for
    // the components asked there.
    trace_to_next_surface(&step, nullptr);
    const double first[6] = {step.x, step.y, step.z, step.k, step.l, step.m};
    for (int k = 1; k <= 6; ++k) {
        // The components asked on surface 0 are found as surface 3, the image surface of this
        // lens.
        EXPECT_NEAR(chain.find(k, 0, f, r, 3).value, image[k - 1], 1e-12) << k;
        EXPECT_NEAR(chain.find(k, 0, f, r, 1).value, first[k - 1], 1e-12) << k;
        EXPECT_FALSE(chain.find(k, 0, f, r, 3).failed);
    }
    // Global coordinates of surface 2's point: its vertex lies 6 behind surface 1.
    compute_global_coordinates(-1);
    double g[3];
    surface_xyz_to_global(chain.find(1, 0, f, r, 2).value, chain.find(2, 0, f, r, 2).value,
                          chain.find(3, 0, f, r, 2).value, &surfaces[2], g);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(chain.find(17 + k, 0, f, r, 2).value, g[k], 1e-12);
    EXPECT_NEAR(g[2] - chain.find(3, 0, f, r, 2).value, 6.0, 1e-12);
}

TEST_F(OperandRays, AnglesOfIncidenceAndExitAtAPlane)
{
    test_lens t(3);
    t.build().object_distance(1e10).surfaces({{.th = 20, .n = 1.5, .ap = 50, .stop = true}});
    lens.rfs = 1;
    // The object distance of 1e10 is above the 1e8 limit in paraxial_setup, so the second argument
    // is a field angle in radians, here 30 degrees. The operands themselves are compared in
    // degrees.
    paraxial_setup(5.0, 30 * 0.017453292519943295);
    operand_chain_fixture chain;
    const int f = chain.add_field_point(1.0);
    const int r = chain.add_ray(0.0);
    chain.ask(31, 0, f, r, 1);
    chain.ask(32, 0, f, r, 1);
    chain.start();
    trace_operand_rays();
    EXPECT_NEAR(chain.find(31, 0, f, r, 1).value, 30.0, 1e-9);
    // Refraction at the plane: sin 30 / 1.5 = 0.3333, whose arcsine is 19.47 degrees.
    EXPECT_NEAR(chain.find(32, 0, f, r, 1).value, std::asin(0.5 / 1.5) * 57.29577951308232, 1e-9);
    EXPECT_NEAR(chain.find(32, 0, f, r, 1).value, 19.47122, 1e-5);
}

TEST_F(OperandRays, AFailedRayStillReachesEveryComponent)
{
    // Ten surfaces: plates, then on surface 3 a sphere of radius 2 that a ray at height 4 misses.
    test_lens t(11);
    test_lens_builder b = t.build();
    b.object_distance(1e10);
    for (int s = 1; s <= 9; ++s) {
        b.surface().thickness(2).index(s % 2 ? 1.5 : 1.0).aperture(20);
        if (s == 1) b.stop();
    }
    // Curvature 0.5 is the radius of 2. The plates before it are flat and the ray runs parallel to
    // the axis, so it arrives still at height 4 and cannot meet the sphere.
    t.set_curvature(3, 0.5);
    lens.rfs = 1;
    paraxial_setup(4.0, 0.0);
    operand_chain_fixture chain;
    const int f = chain.add_field_point(0.0);
    const int r = chain.add_ray(1.0);
    // Surface 10 is the image surface, so the chain has components before, at and after the
    // failure.
    for (int s = 1; s <= 10; ++s) chain.ask(2, 0, f, r, s);
    chain.start();
    trace_operand_rays();
    // The cursor at -1 shows that the trace went on through the remaining components after the
    // miss instead of stopping at surface 3.
    EXPECT_EQ(chain.cursor, -1);
    for (int s = 1; s <= 2; ++s) {
        EXPECT_NEAR(chain.find(2, 0, f, r, s).value, 4.0, 1e-9) << s;
        EXPECT_FALSE(chain.find(2, 0, f, r, s).failed) << s;
    }
    for (int s = 3; s <= 10; ++s) {
        // From the failing surface onward the stored value is 1e20 and the component is marked as
        // not served; surfaces 1 and 2 keep their good values.
        EXPECT_EQ(chain.find(2, 0, f, r, s).value, 1e20) << s;
        EXPECT_TRUE(chain.find(2, 0, f, r, s).failed) << s;
    }
}

TEST_F(OperandRays, DerivedIndexIsTheBaseOfTheRayPlusTheSurface)
{
    test_lens t(6);
    operand_chain_fixture chain(5, 30);
    const int MS = preference_int(PREF_MAX_SURFACES), MW = preference_int(PREF_MAX_WAVELENGTHS);
    // The fixed seed makes the 200 index combinations the same on each run.
    std::mt19937 gen(7);
    for (int i = 0; i < 200; ++i) {
        const int w = int(gen() % 25), f = int(gen() % 5), r = int(gen() % 30),
                  s = 1 + int(gen() % 5);
        // The factors 5 and 30 are the capacities given to the fixture, not the number of points
        // or rays added, which is zero here. For w = 1, f = 2, r = 3 the base is (7 * 30 + 3 + MW)
        // * MS.
        const int base = ((5 * w + f) * 30 + r + MW) * MS;
        EXPECT_EQ(ray_operand_index(w, f, r, s), base + s);
        // Surface 0 and below count back from the image surface.
        EXPECT_EQ(ray_operand_index(w, f, r, s - lens.imsnbr), base + s);
    }
}

TEST_F(OperandRays, AComponentPastTheImageGetsUndefinedAndTheCursorMovesOn)
{
    test_lens t(4);
    make_singlet(t);
    operand_chain_fixture chain;
    const int f = chain.add_field_point(0.5);
    const int r = chain.add_ray(0.5);
    // The image is surface 3, so this asks for surface 6, which the ray never reaches.
    chain.ask(2, 0, f, r, lens.imsnbr + 3);
    chain.start();
    trace_operand_rays();
    EXPECT_EQ(chain.cursor, -1);
    EXPECT_EQ(chain.chain[0].value, 1e20);
    EXPECT_TRUE(chain.chain[0].failed);
}

TEST_F(OperandRays, NoMemoryForTheCacheLeavesTheCursor)
{
    test_lens t(4);
    make_singlet(t);
    operand_chain_fixture chain;
    chain.add_field_point(0.5);
    chain.add_ray(0.5);
    chain.ask(2, 0, 0, 0, 1);
    chain.start();
    // Just the count is raised; points still holds four records, so the test relies on the trace
    // giving up before it walks them.
    fptnbr = 20000000;  // rows that cannot be allocated
    trace_operand_rays();
    // The cursor still on component 0 shows that nothing was consumed, and the cache is left empty
    // with capacity 0.
    EXPECT_EQ(chain.cursor, 0);
    EXPECT_EQ(operand_reference_cache, nullptr);
    EXPECT_EQ(operand_reference_capacity, 0);
    fptnbr = 1;
}

TEST_F(OperandRays, ThePerfectLensHasNoDistortion)
{
    // Focal length 50 at magnification -1: object 100 in front, image 100 behind.
    test_lens t(3);
    t.build().object_distance(100).surfaces({{.th = 100, .ap = 30, .stop = true}});
    profile_record p{50.0, -1.0};
    // The surface keeps a pointer to the local p, which is destroyed before t, so the pointer is
    // cleared at the end of the test.
    t[1].profile = &p;
    lens.rfs = 1;
    paraxial_setup(5.0, 10.0);
    operand_chain_fixture chain;
    // Aiming 1 with pupil coordinates (0, 0) sends the ray to the centre of the stop, which makes
    // it the chief ray.
    const int r = chain.add_ray(0.0, 0.0, 1);
    for (double field : {0.3, 0.7, 1.0}) chain.ask(60, 0, chain.add_field_point(field), r, 0);
    chain.start();
    trace_operand_rays();
    for (const auto& c : chain.chain) {
        EXPECT_FALSE(c.failed);
        EXPECT_NEAR(c.value, 0.0, 1e-9);
    }
    t[1].profile = nullptr;
}

TEST_F(OperandRays, ASingletHasDistortionAndItsSignFollowsTheImageHeight)
{
    test_lens t(4);
    make_singlet(t);
    operand_chain_fixture chain;
    const int r = chain.add_ray(0.0, 0.0, 1);
    const int f = chain.add_field_point(1.0);
    chain.ask(60, 0, f, r, 0);
    chain.ask(2, 0, f, r, 0);
    chain.start();
    trace_operand_rays();
    const double d = chain.find(60, 0, f, r, 3).value, y = chain.find(2, 0, f, r, 3).value;
    EXPECT_FALSE(chain.find(60, 0, f, r, 3).failed);
    // The two bounds keep the test from passing on a zero or a wildly wrong distortion.
    EXPECT_GT(std::fabs(d), 1e-6);
    EXPECT_LT(std::fabs(d), 0.1);
    // The linear image height from the axial chief ray's derivative, against the real one.
    const double linear = axial_chief_ray.y + axial_chief_ray.d_fby.dy;
    // Absolute heights make the sign independent of image inversion: a real height of -2.97
    // against a linear -3 gives -0.01.
    EXPECT_NEAR(d, (std::fabs(y) - std::fabs(linear)) / std::fabs(linear), 1e-9);
}

TEST_F(OperandRays, ThePerfectLensForAnObjectAtInfinityMeetsTheSineCondition)
{
    test_lens t(3);
    t.build().object_distance(1e10).surfaces({{.th = 50, .ap = 30, .stop = true}});
    profile_record p{50.0, 0.0};
    t[1].profile = &p;
    lens.rfs = 1;
    paraxial_setup(10.0, 0.0);
    operand_chain_fixture chain;
    const int f = chain.add_field_point(0.0);
    // The beam radius is 10, so the rays enter at heights 3, 7 and 10; dividing by the focal
    // length 50 gives sines 0.06, 0.14 and 0.2.
    for (double fy : {0.3, 0.7, 1.0}) chain.ask(45, 0, f, chain.add_ray(fy), 0);
    chain.start();
    trace_operand_rays();
    for (const auto& c : chain.chain) {
        EXPECT_FALSE(c.failed);
        EXPECT_NEAR(c.value, 0.0, 1e-6);
    }
    t[1].profile = nullptr;
}

TEST_F(OperandRays, LateralColourIsReferredToTheChiefRayOfTheFirstWavelength)
{
    test_lens t(4);
    make_singlet(t);
    // This must follow make_singlet, whose builder fills the whole index array of surface 1 with
    // 1.5.
    t.index[1][1] = 1.52;  // a second wavelength of higher index
    lens.numw = 2;
    // The stop is surface 1 itself: the ray at pupil (0, 0) is the chief ray.
    auto alone = [](double fy, int w) {
        ray_record r{};
        r.fby = 1.0;
        r.fy = fy;
        r.wvn = w;
        r.mode = trace_mode::printed;
        trace_ray_to_image(&r);
        return r.y;
    };
    // With nolc 0 both wavelengths are measured from the chief ray of wavelength 0; with nolc 1
    // each is measured from its own chief ray.
    for (int nolc : {0, 1}) {
        lens.nolc = uint8_t(nolc);
        operand_chain_fixture chain;
        const int f = chain.add_field_point(1.0);
        const int r = chain.add_ray(0.6);
        // Wavelength 1 is asked first on purpose of order: start() sorts by derived index, which
        // puts wavelength 0 ahead.
        chain.ask(38, 1, f, r, 0);
        chain.ask(38, 0, f, r, 0);
        chain.start();
        trace_operand_rays();
        const double chief0 = alone(0.0, 0), chief1 = alone(0.0, 1);
        EXPECT_NEAR(chain.find(38, 0, f, r, 3).value, alone(0.6, 0) - chief0, 1e-9) << nolc;
        EXPECT_NEAR(chain.find(38, 1, f, r, 3).value, alone(0.6, 1) - (nolc ? chief1 : chief0),
                    1e-9)
            << nolc;
        // Without a real difference between the chief rays, both nolc settings would give the same
        // answer and the test would prove nothing.
        EXPECT_GT(std::fabs(chief1 - chief0), 1e-4);  // the colour is there to be referred
    }
}

TEST_F(OperandRays, ThePerfectLensHasNoPathDifferenceAndItsPupilValuesAreTheSines)
{
    // An aplanat of focal length 50 for an object at infinity: every ray of the pencil leaves it
    // with sine h / 50 and meets the reference sphere (radius 50 about the image point) at its
    // own height h.
    test_lens t(3);
    t.build().object_at_infinity().surfaces({{.th = 50, .ap = 30, .stop = true}});
    profile_record p{50.0, 0.0};
    t[1].profile = &p;
    lens.rfs = 1;
    lens.wrsp = 1;
    paraxial_setup(10.0, 0.0);
    operand_chain_fixture chain;
    const int f = chain.add_field_point(0.0);
    for (double fy : {0.3, 0.7, 1.0}) chain.ask(42, 0, f, chain.add_ray(fy), 0);
    chain.start();
    trace_operand_rays();
    for (const auto& c : chain.chain) {
        // Sorting may move components, so the pupil height is looked up through the ray number
        // stored in the component.
        const double fy = chain.rays[size_t(c.ray)].fy;
        EXPECT_FALSE(c.failed);
        EXPECT_NEAR(c.value, 0.0, 1e-9) << fy;
        EXPECT_NEAR(c.pupil[0], 0.0, 1e-12) << fy;
        // For fy = 0.7 the height is 7 and the expected sine 7 / 50 = 0.14. The magnitude is
        // compared, so the test does not fix a sign convention; the other pupil value is 0 because
        // fx is 0.
        EXPECT_NEAR(std::fabs(c.pupil[1]), 10 * fy / 50, 1e-9) << fy;
    }
    t[1].profile = nullptr;
}
