// The ray-trace commands run through the command language, their listings read back from the
// text output, against independently computed rays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "command_output.h"
#include "lens_fixture.h"
#include "paraxial_setup.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/evaluation/ray_commands.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "tests/support/ray_list_call.h"
#include "runtime/messages.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/result_codes.h"
#include "runtime/startup.h"
#include "runtime/text_output.h"

using command_output::line_starting;
using command_output::lines;
using command_output::numbers;

namespace {

class RayCommands : public command_output::CommandOutput {
protected:
    void SetUp() override
    {
        CommandOutput::SetUp();
        raytrace_commands_install();
        flag_clear(flag::reference_ray_valid);
        reference_ray = ray_record{};
        trr_fbx = trr_fby = trr_fbz = trr_fxrf = trr_fyrf = 0;
    }
};

// A glass plate (index 1.5, 10 thick) 20 behind an object of height 2, image plane 30 behind it.
void make_plate(test_lens& t)
{
    t.build().object_distance(20).surfaces({
        {.th = 10, .n = 1.5, .ap = 5},
        {.th = 30},
    });
    lens.rfs = 1;
    lens.wrsp = 1;
    paraxial_setup(1.5, 2.0);
}

// The concave paraboloid of focal length 100 with the object at infinity.
void make_paraboloid(test_lens& t, double field)
{
    set_concave_mirror(t, -1.0);
    lens.rfs = 1;
    lens.wrsp = 1;
    lens.fanr = 11;
    paraxial_setup(20, field);
}

}  // namespace

TEST_F(RayCommands, ObjectPointRayThroughAPlate)
{
    test_lens t(4);
    make_plate(t);
    // Object point y = 2, pupil point fy = 1: the ray aims at 2 * chief height + 1.5 on surface 1.
    ASSERT_EQ(run("trace_ray_object(1, 0, 1, 0, 0, 1, 0, 1, 0, 3)"), 0);
    const double y1 = lens.chief_height_1 + 1.5, slope = (y1 - 2.0) / 20;
    const double sin_glass = std::sin(std::atan(slope)) / 1.5,
                 slope_glass = std::tan(std::asin(sin_glass));
    const double y2 = y1 + 10 * slope_glass, y3 = y2 + 30 * slope;
    const std::vector<double> row1 = numbers(line_starting("  1   ")),
                              row2 = numbers(line_starting("  2   ")),
                              row3 = numbers(line_starting("  3   "));
    ASSERT_EQ(row1.size(), 7u);  // number, y, x, z, angle y, angle x, step
    EXPECT_NEAR(row1[1], y1, 1e-6);
    EXPECT_NEAR(row2[1], y2, 1e-6);
    EXPECT_NEAR(row3[1], y3, 1e-6);
    EXPECT_NEAR(row1[4], std::atan(slope_glass) * 57.29577951308232, 1e-6);  // inside the glass
    EXPECT_NEAR(row2[4], std::atan(slope) * 57.29577951308232, 1e-6);        // back in air
    EXPECT_NEAR(row3[6], 30 / std::cos(std::atan(slope)), 1e-6);             // the last step
    // The full row adds the direction cosines and the incidence and refraction angles.
    const std::vector<double> full = numbers(
        lines[std::find(lines.begin(), lines.end(), line_starting("  2   ")) - lines.begin() + 1]);
    ASSERT_EQ(full.size(), 6u);
    EXPECT_NEAR(full[0], std::sin(std::atan(slope)), 1e-6);
    // Angles of incidence and refraction at surface 2, unsigned for a ray crossing along the normal.
    EXPECT_NEAR(full[3], std::fabs(std::atan(slope_glass)) * 57.29577951308232, 1e-6);
    EXPECT_NEAR(full[4], std::fabs(std::atan(slope)) * 57.29577951308232, 1e-6);
    // The summary repeats the object point and the pupil point.
    const std::vector<double> summary = numbers(line_starting("Start"));
    ASSERT_EQ(summary.size(), 5u);
    EXPECT_EQ(summary[0], 1.0);
    EXPECT_EQ(summary[3], 1.0);
}

TEST_F(RayCommands, SurfaceRangeRules)
{
    test_lens t(4);
    make_plate(t);
    struct range_case {
        const char* command;
        std::vector<std::string> rows;
    } cases[] = {
        {"trace_ray_object(0, 0, 0, 0, 0, 0.5, 0, 1, 0, 0)", {"  3   "}},
        {"trace_ray_object(0, 0, 0, 0, 0, 0.5, 0, 1, 0, 2)", {"  0   ", "  1   ", "  2   "}},
        {"trace_ray_object(0, 0, 0, 0, 0, 0.5, 0, 1, 3, 1)", {"  3   "}},
    };
    for (const range_case& c : cases) {
        lines.clear();
        ASSERT_EQ(run(c.command), 0);
        std::vector<std::string> rows;
        for (const std::string& l : lines)
            if (l.size() > 6 && l[0] == ' ' && l[1] == ' ' &&
                std::isdigit(static_cast<unsigned char>(l[2])))
                rows.push_back(l.substr(0, 6));
        EXPECT_EQ(rows, c.rows) << c.command;
    }
}

TEST_F(RayCommands, ReferenceRayListing)
{
    test_lens t(3);
    const double a = 3 * 0.017453292519943295;
    make_paraboloid(t, a);
    ASSERT_EQ(run("reference_ray(0, 1, 0, 0, 0, 0)"), 0);
    EXPECT_TRUE(flag_test(flag::reference_ray_valid));
    EXPECT_EQ(trr_fby, 1.0);
    const std::vector<double> object = numbers(line_starting("Object point"));
    ASSERT_EQ(object.size(), 3u);
    EXPECT_EQ(object[0], 1.0);
    // The chief ray reflects at the vertex: image height 100 tan a, path 100 / cos a, and the
    // exit pupil on the mirror, 100 / cos a from the image point.
    const std::vector<double> image = numbers(line_starting("Image point"));
    ASSERT_EQ(image.size(), 6u);
    EXPECT_NEAR(image[0], 100 * std::tan(a), 1e-6);
    EXPECT_NEAR(image[1], 0.0, 1e-9);
    EXPECT_NEAR(image[4], 100 / std::cos(a), 1e-6);
    EXPECT_NEAR(std::fabs(image[5]), 100 / std::cos(a), 1e-4);
    const std::vector<double> stop = numbers(line_starting("Stop target"));
    ASSERT_EQ(stop.size(), 4u);
    EXPECT_EQ(stop[0], 0.0);
}

TEST_F(RayCommands, RayFanOfAParaboloid)
{
    test_lens t(3);
    make_paraboloid(t, 0.01);
    ASSERT_EQ(run("reference_ray(0, 0, 0, 0, 0, 0)"), 0);
    lines.clear();
    // y fan, extended list, 5 rays from fy 1 down to -1.
    ASSERT_EQ(run("ray_fan(0, 1, 5, -1, 1, 0)"), 0);
    std::vector<std::vector<double>> rows;
    for (const std::string& l : lines)
        if (l.size() > 3 && std::isdigit(static_cast<unsigned char>(l[2])) && l[0] == ' ')
            rows.push_back(numbers(l));
    ASSERT_EQ(rows.size(), 5u);
    const double fy[5] = {1, 0.5, 0, -0.5, -1};
    for (int i = 0; i < 5; ++i) {
        const std::vector<double>& r = rows[i];
        ASSERT_EQ(r.size(), 8u);  // i, pupil, stop height, d(L/M), d(K/M), OPD, CPD, sine condition
        EXPECT_EQ(r[0], i + 1);
        EXPECT_NEAR(r[1], fy[i], 1e-12);
        EXPECT_NEAR(r[2], fy[i], 1e-6);
        // Every ray goes to the focus: L/M = h / (100 + z), z the paraboloid's sag at h.
        const double h = 20 * fy[i], z = -h * h / 400;
        EXPECT_NEAR(r[3], h / (100 + z), 1e-6);
        EXPECT_NEAR(r[4], 0.0, 1e-9);
        EXPECT_NEAR(r[5], 0.0, 1e-6);
    }
    EXPECT_EQ(rows[2][7], 0.0);  // the pupil centre has no sine-condition value
    // Offence against the sine condition of a paraboloid: the marginal ray from height h meets
    // the focus at f + h^2 / 4f, so h / sin U' / f - 1 = h^2 / 4f^2.
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(rows[i][7], std::pow(20 * fy[i], 2) / (4 * 100.0 * 100.0), 2e-6) << fy[i];
    // The x fan with no count and no lower end: fanr 11 gives 5 rays from hi down to 0.
    lines.clear();
    ASSERT_EQ(run("ray_fan(1, 0, 0, , 1, 0)"), 0);
    int count = 0;
    for (const std::string& l : lines)
        if (l.size() > 3 && l[0] == ' ' && std::isdigit(static_cast<unsigned char>(l[2]))) ++count;
    EXPECT_EQ(count, 5);
}

TEST_F(RayCommands, TraceRelativeToTheReferenceRay)
{
    test_lens t(3);
    make_paraboloid(t, 0.01);
    trr_fby = 0;
    // trace_ray retraces the stored reference ray itself (flag clear) and ends with the OPD.
    ASSERT_EQ(run("trace_ray(0, 0, 1, 0, 0.6, 0, 0, 0, 0, 0, 0)"), 0);
    EXPECT_TRUE(flag_test(flag::reference_ray_valid));
    const std::string summary = line_starting("Pupil");
    ASSERT_FALSE(summary.empty());
    EXPECT_NE(summary.find("not aimed"), std::string::npos);
    const std::vector<double> v = numbers(summary.substr(0, summary.find("not aimed")));
    ASSERT_GE(v.size(), 2u);
    EXPECT_EQ(v[0], 0.6);
    const std::vector<double> opd = numbers(summary.substr(summary.find("not aimed")));
    ASSERT_EQ(opd.size(), 1u);
    EXPECT_NEAR(opd[0], 0.0, 1e-6);
    // The image row: every paraboloid ray meets the focus.
    const std::vector<double> image = numbers(line_starting("  2   "));
    ASSERT_EQ(image.size(), 7u);
    EXPECT_NEAR(image[1], 0.0, 1e-6);
}

TEST_F(RayCommands, DerivativeLinesOfTheReferenceRay)
{
    test_lens t(3);
    const double a = 2 * 0.017453292519943295;
    make_paraboloid(t, a);
    for (int road = 0; road < 2; ++road) {
        lens.plain_lens = static_cast<uint8_t>(road);
        lines.clear();
        ASSERT_EQ(run("reference_ray_derivatives(0, 0, 0, 0, 0, 0)"), 0);
        const std::vector<double> pupil = numbers(line_starting("Derivatives       dY/dFY"));
        const std::vector<double> object = numbers(line_starting("Derivatives       dY/dFBY"));
        ASSERT_EQ(pupil.size(), 4u);
        ASSERT_EQ(object.size(), 4u);
        // The paraboloid images every pupil ray into the focus; the field moves the image by
        // 100 tan(a) per unit of fby, and nothing in x.
        for (double v : pupil) EXPECT_NEAR(v, 0.0, 1e-5) << road;
        EXPECT_NEAR(object[0], 100 * std::tan(a), 1e-4) << road;
        EXPECT_NEAR(object[1], 0.0, 1e-6);
        EXPECT_NEAR(object[3], 100 * std::tan(a), 1e-4);
    }
}

TEST_F(RayCommands, WindowReplaySavesAndRestoresTheRequest)
{
    test_lens t(3);
    make_paraboloid(t, 0.01);
    ASSERT_EQ(run("reference_ray(0, 0.2, 0, 0, 0, 0)"), 0);
    EXPECT_EQ(trr_fby, 0.2);
    flag_set(flag::output_suppressed);
    ASSERT_EQ(run("reference_ray_window(0, 0.9, 0, 0, 0, 0)"), 0);
    EXPECT_EQ(trr_fby, 0.9);  // the window's own request is installed
    ASSERT_EQ(run("reference_ray_window(0, 0.5, 0, 0, 0, 0)"), 0);
    EXPECT_EQ(trr_fby, 0.2);  // and the user's comes back, whatever the arguments say
    EXPECT_EQ(reference_ray.fby, 0.2);
    // Other commands under replay trace but leave the request alone.
    ASSERT_EQ(run("reference_ray(0, 0.7, 0, 0, 0, 0)"), 0);
    EXPECT_EQ(trr_fby, 0.2);
    flag_clear(flag::output_suppressed);
}

TEST_F(RayCommands, RayListIntoArrays)
{
    test_lens t(4);
    make_plate(t);
    constexpr int n = 3;
    int wavelength[n] = {1, 0, 7};
    double x[n] = {0, 0.5, 0}, y[n] = {0, 1, 0}, z[n] = {0, 0, 0};
    double k[n] = {0, 0, 0}, l[n] = {0, 0.1, 0}, m[n] = {1, 1, 1}, intensity[n] = {1, 2, 0};
    double out[7][n];
    double* const in[7] = {x, y, z, k, l, m, intensity};
    double* const outs[7] = {out[0], out[1], out[2], out[3], out[4], out[5], out[6]};
    ray_list_call call(n, wavelength, in, outs);
    ASSERT_EQ(call.run(), 0);
    EXPECT_EQ(dispatcher.result_value.int_value, 0);
    // Ray 0 along the axis; ray 1 tilted by L/M = 0.1 (normalised), through the plate.
    EXPECT_NEAR(out[1][0], 0.0, 1e-15);
    const double s = 0.1 / std::sqrt(1.01), sg = s / 1.5, tg = sg / std::sqrt(1 - sg * sg);
    EXPECT_NEAR(out[1][1], 1 + 20 * 0.1 + 10 * tg + 30 * 0.1, 1e-12);
    EXPECT_NEAR(out[0][1], 0.5, 1e-15);
    EXPECT_NEAR(out[4][1], s, 1e-15);
    EXPECT_EQ(out[6][1], 2.0);   // intensity copied without polarization
    EXPECT_EQ(out[1][2], 1e20);  // zero intensity: not traced
    EXPECT_EQ(out[6][2], 0.0);
    // An array shorter than the count: nothing traced.
    out[1][0] = 7;
    call.v[12].count = 2;
    ASSERT_EQ(call.run(), 0);
    EXPECT_EQ(dispatcher.result_value.int_value, -3205);
    EXPECT_EQ(out[1][0], 7);
    call.v[0].int_value = 0;
    ASSERT_EQ(call.run(), 0);
    EXPECT_EQ(dispatcher.result_value.int_value, -3204);
}

TEST_F(RayCommands, GlobalFrameListing)
{
    test_lens t(4);
    make_plate(t);
    // trace_ray_frame with the global flag sets the listing frame to surface 1 (kept afterwards)
    // and runs as trace_ray: rows 1 to 3 relative to the vertex of surface 1.
    ASSERT_EQ(run("trace_ray_frame(0, 1, 1, 1, 0, 0.5, 0, 0, 0, 0, 0, 0, 0)"), 0);
    EXPECT_EQ(lens.gcs, 1);
    const std::vector<double> row2 = numbers(line_starting("  2   ")),
                              row3 = numbers(line_starting("  3   "));
    ASSERT_EQ(row2.size(), 7u);
    ASSERT_EQ(row3.size(), 7u);
    EXPECT_NEAR(row2[3], 10.0, 1e-12);
    EXPECT_NEAR(row3[3], 40.0, 1e-12);
    // The same ray in each surface's own frame has z = 0 on the planes.
    lines.clear();
    ASSERT_EQ(run("trace_ray(0, 0, 1, 0, 0.5, 0, 0, 0, 0, 0, 0)"), 0);
    EXPECT_NEAR(numbers(line_starting("  3   "))[3], 0.0, 1e-12);
    EXPECT_NEAR(numbers(line_starting("  3   "))[1], row3[1], 1e-12);
}

TEST_F(RayCommands, FanAtTheSecondWavelengthIsReferredToTheFirst)
{
    test_lens t(4);
    make_plate(t);
    t.index[1][1] = 1.52;  // the plate disperses
    lens.numw = 2;
    ASSERT_EQ(run("reference_ray(0, 1, 0, 0, 0, 0, 1, 2)"), 0);
    EXPECT_EQ(lens.wav, 1);
    lines.clear();
    ASSERT_EQ(run("ray_fan(0, 0, 3, -1, 1, 0)"), 0);
    std::vector<std::vector<double>> rows;
    for (const std::string& l : lines)
        if (l.size() > 3 && l[0] == ' ' && std::isdigit(static_cast<unsigned char>(l[2])))
            rows.push_back(numbers(l));
    ASSERT_EQ(rows.size(), 3u);
    auto image_y = [](double y1, double n) {
        const double tan_air = (y1 - 2.0) / 20, s = std::sin(std::atan(tan_air)) / n;
        return y1 + 10 * s / std::sqrt(1 - s * s) + 30 * tan_air;
    };
    const double y0 = image_y(0.0, 1.5);  // the chief ray of the first wavelength
    const double fy[3] = {1, 0, -1};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(rows[i].size(), 8u);
        const double y1 = 1.5 * fy[i];
        EXPECT_NEAR(rows[i][3], y1 / 20, 1e-6) << i;  // slope difference to the first chief ray
        EXPECT_NEAR(rows[i][5], image_y(y1, 1.52) - y0, 1e-6) << i;
    }
    EXPECT_GT(std::fabs(rows[1][5]), 1e-3);  // lateral colour of the chief ray itself
    EXPECT_EQ(lens.wav, 1);
}

// The abort key stops a fan between rays: the rows traced before the poll that found it are
// printed, the closing line of the offset is not, the command ends as the user asked (-9999),
// and the reference ray is left traced at the current wavelength, as after a whole fan.
int fan_polls = 0;
int press_at_third_poll() { return ++fan_polls == 3 ? result_silent_abort : 0; }

TEST_F(RayCommands, TheAbortKeyStopsAFanBetweenRays)
{
    test_lens t(4);
    make_plate(t);
    t.index[1][1] = 1.52;
    lens.numw = 2;
    ASSERT_EQ(run("reference_ray(0, 1, 0, 0, 0, 0, 1, 2)"), 0);
    lines.clear();
    ASSERT_EQ(run("ray_fan(0, 0, 10, -1, 1, 0.1)"), 0);
    EXPECT_NE(line_starting("Offset of the other"), "");
    int (*const saved)() = poll_abort_key;
    fan_polls = 0;
    poll_abort_key = press_at_third_poll;
    lines.clear();
    const int r = run("ray_fan(0, 0, 1000, -1, 1, 0.1)");
    poll_abort_key = saved;
    EXPECT_EQ(r, result_silent_abort);
    EXPECT_EQ(fan_polls, 3);
    int rows = 0;
    for (const std::string& l : lines)
        if (l.size() > 3 && std::isdigit(static_cast<unsigned char>(l[2]))) ++rows;
    EXPECT_EQ(rows, 2 * fan_rays_per_poll);
    EXPECT_EQ(line_starting("Offset of the other"), "");
    EXPECT_EQ(lens.wav, 1);
    EXPECT_EQ(reference_ray.wvn, 1);
}
