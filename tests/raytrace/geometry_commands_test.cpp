// The geometry commands against hand-computed sags, normals, distances and frames.
#include "raytrace/geometry/geometry_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "command_output.h"
#include "lens/lens_data.h"
#include "raytrace/update_trace_bridge.h"
#include "lens_fixture.h"
#include "raytrace/evaluation/ray_commands.h"

using namespace command_output;

namespace {

// SetUp runs the base fixture's set-up first and then installs the ray-trace commands. The tests
// reach them in two ways: by typing a command line through run(), or by calling a handler directly
// while a handler_args object holds its arguments.
class GeometryCommands : public CommandOutput {
protected:
    void SetUp() override
    {
        CommandOutput::SetUp();
        raytrace_commands_install();
    }
};

// A singlet of radii 50 and -50, 5 thick, in air.
void make_singlet(test_lens& t)
{
    // Needs a test_lens made with 4 surfaces: 0 is the object, 1 and 2 are the two faces and 3 is
    // the image. The global origin is surface 1, so the object lies at z -100 and the second
    // vertex at z 5.
    t.build().object_distance(100).surfaces({
        {.radius = 50, .th = 5, .n = 1.5, .ap = 10},
        {.radius = -50, .th = 40, .ap = 10},
    });
}

// The sag of a sphere of radius R at height h.
double sphere_sag(double R, double h)
{
    // The root is chosen by the sign of R so that the sag is 0 at h = 0 for both signs. For R =
    // 50, h = 5 it is 50 - 49.749372 = 0.250628; for R = -50, h = -3 it is -50 + 49.909919 =
    // -0.090081. The sign of h drops out, and h beyond the radius gives NaN.
    return R > 0 ? R - std::sqrt(R * R - h * h) : R + std::sqrt(R * R - h * h);
}

}  // namespace

TEST_F(GeometryCommands, SagAndNormalOfASphereAreListedYFirst)
{
    test_lens t(3);
    t.build().object_distance(100).surfaces({{.cv = 0.1, .th = 10, .ap = 6}});
    // The arguments are surface, y, x, so the point is y = 4, x = 3.
    ASSERT_EQ(run("sag_normal 1 4 3"), 0);
    const std::vector<std::vector<double>> rows = number_rows();
    ASSERT_EQ(rows.size(), 1u);
    // The six columns are y, x, sag, then the normal as y, x, z. With c = 0.1 the normal has y =
    // -0.1 * 4 = -0.4 and x = -0.1 * 3 = -0.3.
    ASSERT_EQ(rows[0].size(), 6u);
    // Radius 10 at r = 5: z = 10 - sqrt(75); normal (-c x, -c y, sqrt(1 - c^2 r^2)), y first.
    const double expected[6] = {4, 3, 10 - std::sqrt(75.0), -0.4, -0.3, std::sqrt(0.75)};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(rows[0][k], expected[k], 1e-6) << k;  // six decimals
}

TEST_F(GeometryCommands, DistanceBetweenPointsOnTheTwoFacesOfASinglet)
{
    test_lens t(4);
    make_singlet(t);
    // After the two surface numbers come both y heights and then both x values: y 5 on surface 1,
    // y -3 on surface 2, x 0 on both.
    ASSERT_EQ(run("surface_distance 1 2 5 -3 0 0"), 0);
    const double z1 = sphere_sag(50, 5), z2 = sphere_sag(-50, -3);
    EXPECT_NEAR(z1, 0.250628, 1e-6);
    EXPECT_NEAR(z2, -0.090081, 1e-6);
    const std::vector<double> points = numbers(line_starting("Points"));
    ASSERT_EQ(points.size(), 6u);
    // The last two numbers are local sags, measured from each surface's own vertex, so the
    // thickness does not enter here.
    EXPECT_NEAR(points[4], z1, 1e-6);
    EXPECT_NEAR(points[5], z2, 1e-6);
    const std::vector<double> d = numbers(line_starting("Difference"));
    ASSERT_EQ(d.size(), 4u);
    // The second vertex lies 5 behind the first, so dz = 5 - 0.090081 - 0.250628 = 4.659291.
    // Differences are second point minus first, which makes dy = -3 - 5 = -8, and the length is
    // sqrt(64 + 21.709) = 9.257915.
    const double dz = 5 + z2 - z1;
    EXPECT_NEAR(d[0], 0.0, 1e-12);
    EXPECT_NEAR(d[1], -8.0, 1e-9);
    EXPECT_NEAR(d[2], dz, 1e-6);
    EXPECT_NEAR(d[2], 4.659291, 1e-6);
    EXPECT_NEAR(d[3], std::hypot(8.0, dz), 1e-6);
    EXPECT_NEAR(d[3], 9.257915, 1e-6);
    // The two points stay for the drawing, in global coordinates.
    EXPECT_NEAR(outline_points[0][1], 5.0, 1e-12);
    EXPECT_NEAR(outline_points[1][2] - outline_points[0][2], dz, 1e-9);
}

TEST_F(GeometryCommands, DistanceFollowsTheReferenceSurfaceAndStaysInOneFrame)
{
    test_lens t(4);
    make_singlet(t);
    double zi, zj, dx, dy, dz, d_global, d;
    // Measured in the frame of surface 2 the differences are the same (no tilts), the
    // distance too.
    ASSERT_EQ(
        distance_between_surface_points(1, 2, 5, -3, 0, 0, &zi, &zj, &dx, &dy, &dz, &d_global), 0);
    // Choosing surface 2 as the reference moves the origin by 5 along z. Both points must move
    // together; if one stayed in the old frame, the distance would change.
    lens.gcs = 2;
    ASSERT_EQ(distance_between_surface_points(1, 2, 5, -3, 0, 0, &zi, &zj, &dx, &dy, &dz, &d), 0);
    EXPECT_NEAR(d, d_global, 1e-12);
    EXPECT_NEAR(outline_points[1][2], zj, 1e-12);  // surface 2's point in its own frame
    // Two points of one surface: no thickness between them.
    ASSERT_EQ(distance_between_surface_points(1, 1, 5, -5, 0, 0, &zi, &zj, &dx, &dy, &dz, &d), 0);
    // Heights 5 and -5 have the same sag, so it cancels and the distance is 10. Adding the
    // thickness of surface 1 by mistake would give sqrt(100 + 25) = 11.18.
    EXPECT_NEAR(dz, 0.0, 1e-15);
    EXPECT_NEAR(d, 10.0, 1e-12);
}

TEST_F(GeometryCommands, SagTableRows)
{
    test_lens t(4);
    make_singlet(t);
    // One run of the table: the range typed and the heights expected in the first column. An empty
    // list means that the command succeeds but prints no rows.
    struct table_case {
        const char* what;
        double start, end, step;
        std::vector<double> heights;
    } cases[] = {
        {"0 to 10 by 3", 0, 10, 3, {0, 3, 6, 9}},
        {"end 0 runs to the aperture", 0, 0, 5, {0, 5, 10}},
        {"start above end", 10, 4, 3, {4, 7, 10}},
        {"step 0: a tenth of the span", 0, 10, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"start equal to end, step 0", 2, 2, 0, {2}},
        {"negative step", 0, 10, -1, {}},
    };
    for (const table_case& c : cases) {
        // The printed lines pile up across calls, so they are cleared before each case; otherwise
        // number_rows() would also count the rows of the case before.
        lines.clear();
        handler_args a({0, 1, c.start, c.end, c.step, 0.5}, {0, 1});
        ASSERT_EQ(sag_table_cmd(), 0) << c.what;
        const std::vector<std::vector<double>> rows = number_rows();
        ASSERT_EQ(rows.size(), c.heights.size()) << c.what;
        for (size_t k = 0; k < rows.size(); ++k) {
            const double y = c.heights[k];
            EXPECT_NEAR(rows[k][0], y, 1e-9) << c.what;
            EXPECT_NEAR(rows[k][1], 0.5, 1e-12) << c.what;
            // The fixed x of 0.5 adds to the radius: at y = 3 the sag is taken at r = sqrt(9.25),
            // not at 3.
            EXPECT_NEAR(rows[k][2], sphere_sag(50, std::hypot(y, 0.5)), 1e-6) << c.what;
        }
    }
    // Direction nonzero varies x with y fixed.
    lines.clear();
    // Here x runs 0, 5, 10 with y held at 2. The columns stay y first, so the last row begins 2,
    // 10.
    handler_args a({1, 1, 0, 10, 5, 2}, {0, 1});
    ASSERT_EQ(sag_table_cmd(), 0);
    const std::vector<std::vector<double>> rows = number_rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_NEAR(rows[2][0], 2.0, 1e-12);
    EXPECT_NEAR(rows[2][1], 10.0, 1e-12);
}

TEST_F(GeometryCommands, SagTableWithATinyStepIsRefused)
{
    test_lens t(4);
    make_singlet(t);
    // A step of 1e-12 over a span of 10 would ask for about 1e13 rows. The handler must refuse
    // before printing anything, and its message names the limit of 10000.
    handler_args a({0, 1, 0, 10, 1e-12, 0}, {0, 1});
    EXPECT_EQ(sag_table_cmd(), -9998);
    EXPECT_TRUE(number_rows().empty());
    EXPECT_NE(std::string(message_buffer).find("10000"), std::string::npos) << message_buffer;
}

TEST_F(GeometryCommands, FrameOfTheObjectSurfaceAndAPointInGlobalCoordinates)
{
    test_lens t(4);
    make_singlet(t);
    {
        // In mode 2 the last value is the surface whose frame is listed, here the object surface.
        handler_args a({2, 0, 0, 0, 0, 0}, {0, 1, 5});
        ASSERT_EQ(list_global_coordinates_cmd(), 0);
    }
    const std::vector<std::vector<double>> rows = number_rows();
    ASSERT_EQ(rows.size(), 3u);
    // Each row holds three rotation entries and then one vertex coordinate. Without tilts the
    // rotation is the identity, and the object lies 100 in front of surface 1.
    const double expected[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -100}};
    for (int r = 0; r < 3; ++r) {
        ASSERT_EQ(rows[r].size(), 4u);
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(rows[r][c], expected[r][c], 1e-12) << r << c;
    }
    // A point of surface 2 lies 5 behind surface 1, the global origin.
    lines.clear();
    {
        handler_args a({3, 0, 1, 2, 0.5, 2}, {0, 1, 5});
        ASSERT_EQ(list_global_coordinates_cmd(), 0);
    }
    const std::vector<double> p = numbers(line_starting("In the reference frame"));
    ASSERT_EQ(p.size(), 3u);
    EXPECT_NEAR(p[0], 1.0, 1e-12);
    EXPECT_NEAR(p[1], 2.0, 1e-12);
    // The vertex of surface 2 at z 5 plus the local z of 0.5. The point is printed x first here,
    // unlike in the sag listings.
    EXPECT_NEAR(p[2], 5.5, 1e-12);
}

TEST_F(GeometryCommands, IndexCommandTakesTheFirstWavelengthForAnInvalidNumber)
{
    test_lens t(4);
    make_singlet(t);
    // 0 lies below the first wavelength number and 2 is also invalid for this lens; both must fall
    // back to wavelength 1 rather than fail.
    for (int w : {0, 2}) {
        lines.clear();
        handler_args a({1, double(w), 0, 0, 1}, {0, 1});
        ASSERT_EQ(grin_index_cmd(), 0);
        EXPECT_NE(line_starting("Gradient index after surface 1 at wavelength 1"), "") << w;
        const std::vector<std::vector<double>> rows = number_rows();
        ASSERT_EQ(rows.size(), 1u);
        // The singlet has no gradient record, so the last column shows the base index 1.5.
        EXPECT_NEAR(rows[0][3], 1.5, 1e-12);
    }
}

TEST_F(GeometryCommands, SurfacesOutsideTheLensAreRefusedByEveryHandler)
{
    test_lens t(4);
    make_singlet(t);
    // The valid numbers are 0 to 3, so these are one below the range, one past its end and one far
    // outside.
    for (int s : {-1, 4, 1000}) {
        lines.clear();
        {
            handler_args a({double(s), 0, 0}, {0});
            EXPECT_EQ(sag_normal_cmd(), -9998) << s;
        }
        {
            handler_args a({double(s), 1, 0, 0, 0, 0}, {0, 1});
            EXPECT_EQ(surface_distance_cmd(), -9998) << s;
        }
        {
            // The second surface number is tested apart from the first, since a check on the first
            // alone would let this call through.
            handler_args a({1, double(s), 0, 0, 0, 0}, {0, 1});
            EXPECT_EQ(surface_distance_cmd(), -9998) << s;
        }
        {
            handler_args a({0, double(s), 0, 10, 1, 0}, {0, 1});
            EXPECT_EQ(sag_table_cmd(), -9998) << s;
        }
        {
            handler_args a({double(s), 1, 0, 0, 0}, {0, 1});
            EXPECT_EQ(grin_index_cmd(), -9998) << s;
        }
        for (int mode : {2, 3}) {
            handler_args a({double(mode), 0, 0, 0, 0, double(s)}, {0, 1, 5});
            EXPECT_EQ(list_global_coordinates_cmd(), -9998) << s;
        }
        // A refusal must come before any output, so none of the calls above may have left a line.
        EXPECT_TRUE(lines.empty()) << s;
        EXPECT_NE(std::string(message_buffer).find(std::to_string(s)), std::string::npos);
    }
}

TEST_F(GeometryCommands, TheLensUpdateMeasuresEdgesThroughTheRayTrace)
{
    test_lens t(4);
    make_singlet(t);
    // The service table is global. The copy is put back at the end so that later tests do not run
    // with the ray-trace functions installed here.
    const lens_update_services saved = lens_update_service;
    lens_update_use_ray_trace();
    ASSERT_NE(lens_update_service.distance_between_surface_points, nullptr);
    double sag1 = 0, sag2 = 0, d = 0;
    EXPECT_EQ(
        lens_update_service.distance_between_surface_points(1, 2, 5, -3, 0, 0, &sag1, &sag2, &d),
        0);
    // These values come back as doubles, not as printed text with six decimals, so the tolerance
    // can be 1e-12.
    EXPECT_NEAR(sag1, sphere_sag(50, 5), 1e-12);
    EXPECT_NEAR(sag2, sphere_sag(-50, -3), 1e-12);
    EXPECT_NEAR(d, std::hypot(8.0, 5 + sag2 - sag1), 1e-12);
    lens_update_service = saved;
}
