// The vignetted pupil on the reference sphere and the inverse ray search, on a paraboloid of
// focal length 500 at F/5 with the image at its focus (stop and exit pupil on the mirror, so
// the reference sphere of radius 500 about the focus passes the mirror's vertex).
//
// Independent numbers: the ray entering at height h meets the mirror at distance
// f + h^2/(4f) from the focus, so it crosses the sphere at y = h / (1 + h^2/(4 f^2)); its
// amplitude, the square root of the area ratio between the entrance pupil and the sphere, is
// 1 + h^2/(4 f^2).
#include "tests/analysis/spot_fixture.h"

#include <cmath>

#include "analysis/pupil_rays.h"
#include "raytrace/evaluation/aiming.h"
#include "lens/lens_data.h"
#include "raytrace/ray_record.h"
#include "messages/pupil_rays.h"

namespace {

constexpr double f = 500.0, beam = 50.0;

double sphere_height(double h) { return h / (1.0 + h * h / (4 * f * f)); }
double entrance_height(double y)  // the inverse of sphere_height
{
    const double a = 1.0 / (4 * f * f);
    return (1.0 - std::sqrt(1.0 - 4 * a * y * y)) / (2 * a * y);
}

class PupilRaysTest : public SpotTest {
protected:
    // The paraboloid; `extra` adds lens data on the mirror (an aperture).
    static void paraboloid(const char* extra = nullptr)
    {
        lens_new();
        ASSERT_EQ(run({"wv 0.58756", "ebr 50", "nxt", "rd -1000", "cc -1", "rfl"}), 0);
        if (extra) {
            ASSERT_EQ(run1(extra), 0) << message_buffer_text();
        }
        ASSERT_EQ(run({"th -500", "nxt"}), 0) << message_buffer_text();
        ASSERT_EQ(retrace_stored_ray(), 0);
        ASSERT_NEAR(reference_ray.ref_radius, f, 1e-9);
    }
    struct limits {
        double yc = 7, xc = 7, H = 7, height = 7, width = 7;
        int result = 0;
    };
    static limits find_limits()
    {
        limits l;
        l.result = pupil_limits(0, &l.yc, &l.xc, &l.H, &l.height, &l.width);
        return l;
    }
};

}  // namespace

TEST_F(PupilRaysTest, LimitsOfAnOpenAndOfAVignettedPupil)
{
    struct row {
        const char* aperture;
        bool symmetric;  // the lens-wide symmetry flag (the rim scan only without it)
        double edge;     // independent: the sphere height of the scan ray, pushed to the rim
    };
    // With a clear radius of 40 the scans along the axes pass first at 0.8 of the pupil; the
    // height found there is extrapolated linearly to the full aperture.
    const row rows[] = {
        {nullptr, true, sphere_height(beam)},
        {nullptr, false, sphere_height(beam)},
        {"ap chk 40", true, sphere_height(40.0) / 0.8},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.aperture ? r.aperture : "open");
        paraboloid(r.aperture);
        lens.lensym = r.symmetric;
        const limits l = find_limits();
        ASSERT_EQ(l.result, 0);
        EXPECT_NEAR(l.yc, 0.0, 1e-12);
        EXPECT_NEAR(l.xc, 0.0, 1e-12);
        EXPECT_NEAR(l.H, r.edge, 1e-9);
        EXPECT_NEAR(l.height, 2 * r.edge, 2e-9);
        EXPECT_NEAR(l.width, 2 * r.edge, 2e-9);
    }
}

TEST_F(PupilRaysTest, AnEdgeWithoutRaysLeavesTheOutputsAlone)
{
    // A clear radius of 1 stops every scan ray (the nearest lies 5 from the axis).
    paraboloid("ap chk 1");
    const limits l = find_limits();
    EXPECT_EQ(l.result, msg_pupil_edge_without_ray);
    EXPECT_EQ(l.yc, 7.0);
    EXPECT_EQ(l.H, 7.0);
    EXPECT_EQ(l.width, 7.0);
}

TEST_F(PupilRaysTest, TheRayThroughASpherePointIsFound)
{
    paraboloid();
    const limits l = find_limits();
    ASSERT_EQ(l.result, 0);
    struct row {
        double py, px;
    };
    const row rows[] = {{0.0, 0.0}, {30.0, 0.0}, {0.0, -45.0}, {-20.0, 35.0}, {49.0, 0.0}};
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "py " << r.py << " px " << r.px);
        double fy = 9, fx = 9, g = 9;
        ASSERT_EQ(trace_pupil_ray(0, r.py, r.px, l.yc, l.xc, l.H, &fy, &fx, &g), 0);
        // The mapping is radial: the entrance height of the radius, in the same direction.
        const double y = std::hypot(r.py, r.px);
        const double h = y > 0 ? entrance_height(y) : 0.0;
        const double scale = y > 0 ? h / y / beam : 1.0 / beam;
        EXPECT_NEAR(fy, r.py * scale, 1e-9);
        EXPECT_NEAR(fx, r.px * scale, 1e-9);
        // The finite-difference Jacobian is good to about its step.
        EXPECT_NEAR(g, 1.0 + h * h / (4 * f * f), 1e-5);
    }
}

TEST_F(PupilRaysTest, APointOutsideThePupilHasNoRay)
{
    // With a clear radius of 40 no ray reaches the sphere 45 from its centre; the search
    // gives up with the first guess and amplitude 1.
    paraboloid("ap chk 40");
    const limits l = find_limits();
    ASSERT_EQ(l.result, 0);
    double fy = 9, fx = 9, g = 9;
    EXPECT_EQ(trace_pupil_ray(0, 45.0, 0.0, l.yc, l.xc, l.H, &fy, &fx, &g), 1);
    EXPECT_DOUBLE_EQ(fy, (45.0 - l.yc) / l.H);
    EXPECT_DOUBLE_EQ(fx, -l.xc / l.H);
    EXPECT_EQ(g, 1.0);
}
