// The solved surface pair against its own definition: after the profiles are fitted, every ray
// of the axial pencil leaves the pair along its image-side ray through the axial image point.
#include "raytrace/evaluation/surface_pair.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "command_output.h"
#include "lens/lens_data.h"
#include "lens/special_data.h"
#include "lens/spline_surface.h"
#include "lens_fixture.h"
#include "paraxial_setup.h"
#include "raytrace/ray_start.h"
#include "raytrace/trace_drivers.h"

namespace {

class SurfacePair : public command_output::CommandOutput {
protected:
    spline_pair_record pair{};
    // The test's lens lives until TearDown, so that the profiles the pair made are freed while
    // its surfaces are still installed.
    std::optional<test_lens> held;
    test_lens& hold(int n_surfaces) { return held.emplace(n_surfaces); }
    void TearDown() override
    {
        if (held)
            for (int s = 1; s <= 2; ++s)
                if (surfaces[s].spline) {
                    spline_record_free(surfaces[s].spline);
                    surfaces[s].spline = nullptr;
                }
        lens.spline_pair = nullptr;
        held.reset();
        CommandOutput::TearDown();
    }
    // Object at infinity, beam radius 10, surfaces 1 and 2 with index 1.5 between them (5
    // thick), image 45 behind in air; the pair asks for the image-side sine 0.2 at the rim.
    void make_pair_lens(test_lens& t, int points)
    {
        t.build().object_distance(1e10).surfaces({
            {.th = 5, .n = 1.5, .ap = 12, .stop = true},
            {.th = 45, .ap = 12},
        });
        lens.rfs = 1;
        paraxial_setup(10.0, 0.0);
        pair = spline_pair_record{};
        pair.beam_radius = 10.0;
        pair.finite_object = 0;
        pair.mode = spline_pair_mode::focal;
        pair.value2 = 0.2;
        pair.point_count = points;
        lens.spline_pair = &pair;
        t[1].cvtyp = curvature_kind::spline_pair_first;
        t[2].cvtyp = curvature_kind::spline_pair_second;
    }
    // What the lens update does with the new profiles.
    static void fit_profiles()
    {
        for (int s = 1; s <= 2; ++s) {
            spline_record* sp = surfaces[s].spline;
            sp->curvature[0] = surfaces[s].cv;
            ASSERT_EQ(spline_profile_fit(sp), 0);
            surfaces[s].srftyp = surface_type::spline;
        }
    }
};

}  // namespace

TEST_F(SurfacePair, PointCountZeroGivesSixtyRisingPointsAndTheFocalLength)
{
    test_lens& t = hold(4);
    make_pair_lens(t, 0);
    ASSERT_EQ(ode_surface_pair(1), 0) << message_buffer;
    // Point count 0: 60 points, heights rising on both surfaces.
    for (int s = 1; s <= 2; ++s) {
        const spline_record* sp = surfaces[s].spline;
        ASSERT_NE(sp, nullptr);
        EXPECT_EQ(sp->point_count, 60);
        EXPECT_EQ(sp->kind, spline_kind::solved_profile);
        for (int i = 1; i < 60; ++i) EXPECT_GT(sp->sh[i], sp->sh[i - 1]) << s << " " << i;
    }
    EXPECT_EQ(ode_pair_rays_per_evaluation, 4);
    fit_profiles();
    // Paraxially, by a hand y-nu trace with the vertex curvatures: f = ebr / 0.2 = 50.
    const double c1 = surfaces[1].cv, c2 = surfaces[2].cv;
    double y = 1.0, nu = 0.0;
    nu -= y * c1 * (1.5 - 1.0);
    y += 5 * nu / 1.5;
    nu -= y * c2 * (1.0 - 1.5);
    EXPECT_NEAR(-1.0 / nu, 50.0, 1e-3);
}

TEST_F(SurfacePair, ThePencilRaysThroughTheFittedProfilesMeetTheImagePointWithTheirSine)
{
    // The profile is steep towards the rim (slope 2.2 at the edge of surface 1): a dense
    // profile keeps the spline between the points close to the integrated one.
    test_lens& t = hold(4);
    make_pair_lens(t, 240);
    ASSERT_EQ(ode_surface_pair(1), 0) << message_buffer;
    fit_profiles();
    for (double fy : {0.2, 0.4, 0.6, 0.8}) {
        ray_record r{};
        r.fy = fy;
        r.mode = trace_mode::auxiliary;
        trace_ray_to_image(&r);
        ASSERT_EQ(r.err, 0) << fy;
        EXPECT_NEAR(r.y, 0.0, 1e-6) << fy;
        EXPECT_NEAR(r.l, -0.2 * fy, 1e-7) << fy;
    }
}

TEST_F(SurfacePair, RefusalsLeaveBothSurfacesAsTheyWere)
{
    test_lens& t = hold(4);
    make_pair_lens(t, 3);
    EXPECT_EQ(ode_surface_pair(1), -9998);  // fewer than 4 points
    EXPECT_NE(std::string(message_buffer).find("3"), std::string::npos);
    EXPECT_EQ(surfaces[1].spline, nullptr);
    pair.point_count = 20;
    EXPECT_EQ(ode_surface_pair(2), -9998);  // the pair would end on the image surface
    EXPECT_EQ(ode_surface_pair(0), -9998);
}

TEST_F(SurfacePair, APencilRayMissingASurfaceFailsAndKeepsBothShapes)
{
    // Behind the pair a sphere of radius 2 that the backward rays (height 8 there) miss.
    test_lens& t = hold(5);
    make_pair_lens(t, 20);
    t.build().surface().surface().surface().curvature(0.5).thickness(40).aperture(12);
    t[2].th = 5;
    asphere_record keep{};
    t[1].asphere = &keep;
    t[1].cv = t[2].cv = 0.01;
    EXPECT_EQ(ode_surface_pair(1), -9998);
    EXPECT_NE(std::string(message_buffer).find("surface 3"), std::string::npos) << message_buffer;
    EXPECT_EQ(t[1].asphere, &keep);  // only a success frees the aspheric record
    EXPECT_EQ(t[1].spline, nullptr);
    EXPECT_DOUBLE_EQ(t[1].cv, 0.01);
    EXPECT_DOUBLE_EQ(t[2].cv, 0.01);
    t[1].asphere = nullptr;
}

TEST_F(SurfacePair, AnAfocalPairSendsThePencilOutParallelAtItsHeights)
{
    // A beam of radius 10 reduced to radius 8 by a block 50 thick: the rays leave parallel to
    // the axis at 0.8 of their entrance height.
    test_lens& t = hold(4);
    make_pair_lens(t, 120);
    t[1].th = 50;
    t[2].th = 20;
    lens.afo = 1;
    pair.mode = spline_pair_mode::afocal;
    pair.value1 = 8.0;
    ASSERT_EQ(ode_surface_pair(1), 0) << message_buffer;
    fit_profiles();
    for (double fy : {0.2, 0.5, 0.8}) {
        ray_record r{};
        r.fy = fy;
        r.mode = trace_mode::auxiliary;
        trace_ray_to_image(&r);
        ASSERT_EQ(r.err, 0) << fy;
        EXPECT_NEAR(r.l, 0.0, 1e-7) << fy;
        EXPECT_NEAR(r.y, 8.0 * fy, 1e-6) << fy;
    }
}
