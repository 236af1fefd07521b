// The Gaussian beam along the reference ray: on the axis of a singlet a round beam is the
// paraxial beam of the surface table; the input beam's orientation, defaults and the lens left
// as it was.
#include <sstream>

#include "paraxial/gaussian_beam.h"
#include "paraxial/gaussian_beam_algebra.h"
#include "paraxial/skew_beam.h"
#include "paraxial_fixture.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/ray_record.h"
#include "runtime/flags.h"
#include "messages/gaussian_beam.h"

namespace {

constexpr double n_bk7 = 1.5150891983370924;  // N-BK7 at 0.6328

class SkewBeamTest : public ParaxialTest {
protected:
    void SetUp() override
    {
        ParaxialTest::SetUp();
        lens.uni = 1.0;
        build().wavelengths(1).beam_radius(5.0).object_at_infinity().surfaces({
            {.radius = 100.0, .th = 5.0, .n = n_bk7, .stop = true},
            {.radius = -100.0, .th = 90.0, .marginal_height = 0.0},
        });
        wavelengths[0].wavelength = 0.6328;
        lens.media_changed = 1;
        update();
        // the axial reference ray
        trr_fbx = trr_fby = trr_fbz = trr_fxrf = trr_fyrf = 0.0;
        flag_clear(flag::reference_ray_valid);
    }
    // waists, whole lens, w1, w2, R1, R2, theta, first, last, M2
    static int skew(int waists, double w1, double w2, double R1, double R2, double theta,
                    double m2 = 1.0)
    {
        printed_lines().clear();
        return run_handler(skew_gaussian_beam, 0,
                           {int_arg(waists), int_arg(1), real_arg(w1), real_arg(w2), real_arg(R1),
                            real_arg(R2), real_arg(theta), int_arg(0), int_arg(0), real_arg(m2)});
    }
    // The numbers of the printed row that starts with the surface number s.
    static std::vector<double> row(int s)
    {
        char label[8];
        std::snprintf(label, sizeof label, "%3d   ", s);
        for (const std::string& l : printed_lines()) {
            if (l.rfind(label, 0) != 0) continue;
            // a zero is printed as "--"
            std::istringstream in(l.substr(6));
            std::vector<double> v;
            for (std::string word; in >> word;) v.push_back(word == "--" ? 0.0 : std::stod(word));
            return v;
        }
        return {};
    }
};

TEST_F(SkewBeamTest, ARoundBeamOnTheAxisIsTheParaxialBeam)
{
    const double ebr = lens.ebr, th0 = surfaces[0].th, ang = lens.ang;
    const int thtyp = surfaces[2].thtyp;
    ASSERT_EQ(skew(1, 1.0, 1.0, 0.0, 0.0, 0.0), 0) << error_texts().size();

    // the paraxial beam of the same waist on surface 1
    gaussian_beam_settings.reset = 1;
    gaussian_beam_reset();
    ASSERT_EQ(gaussian_beam_input_case(gaussian_beam_current(), gaussian_beam_solutions[1]), 0);
    std::vector<gaussian_beam_step> steps(lens.imsnbr + 1);
    int count = 0;
    ASSERT_EQ(gaussian_beam_steps(0, steps.data(), static_cast<int>(steps.size()), &count), 0);
    for (int s = 1; s <= lens.imsnbr; s++) {
        SCOPED_TRACE(s);
        const std::vector<double> v = row(s);
        ASSERT_GE(v.size(), 6u);
        EXPECT_NEAR(v[0], steps[s].w, 1e-6);  // size y
        EXPECT_NEAR(v[1], steps[s].w, 1e-6);  // size x
        EXPECT_EQ(v[2], 0.0);                 // orientation
        EXPECT_EQ(v[5], 0.0);
    }
    EXPECT_NEAR(row(3)[0], 0.019720192213420824, 1e-6);
    EXPECT_EQ(beam_object().t.re, 0.0);

    // the lens at infinity is back as it was
    EXPECT_EQ(surfaces[0].th, th0);
    EXPECT_EQ(lens.ebr, ebr);
    EXPECT_EQ(lens.ang, ang);
    EXPECT_EQ(lens.apspec, 0);
    EXPECT_EQ(surfaces[2].thtyp, thtyp);
}

TEST_F(SkewBeamTest, AnAstigmaticBeamAlongItsAxesIsTwoParaxialBeams)
{
    // y section waist 1, x section waist 0.5, both on surface 1; turned by 90 degrees the
    // sections change places.
    for (double theta : {0.0, 90.0}) {
        SCOPED_TRACE(theta);
        ASSERT_EQ(skew(0, 1.0, 0.5, 0.0, 0.0, theta), 0);
        std::vector<double> rows[4];
        for (int s = 1; s <= lens.imsnbr; s++) rows[s] = row(s);
        for (int k = 0; k < 2; k++) {
            gaussian_beam_settings.reset = 1;
            gaussian_beam_reset();
            gaussian_beam_current().waist_radius = k == 0 ? 1.0 : 0.5;
            ASSERT_EQ(gaussian_beam_input_case(gaussian_beam_current(), gaussian_beam_solutions[1]),
                      0);
            std::vector<gaussian_beam_step> steps(lens.imsnbr + 1);
            int count = 0;
            ASSERT_EQ(gaussian_beam_steps(0, steps.data(), static_cast<int>(steps.size()), &count),
                      0);
            const int column = (k == 0) == (theta == 0.0) ? 0 : 1;  // size y, size x
            for (int s = 1; s <= lens.imsnbr; s++) {
                ASSERT_GE(rows[s].size(), 6u);
                EXPECT_NEAR(rows[s][column], steps[s].w, 1e-6) << s;
            }
        }
    }
}

TEST_F(SkewBeamTest, AnObliqueBeamFollowsCoddingtonsEquations)
{
    // One sphere R 50 into glass of 1.5, the image inside it; the reference ray of a field of
    // 10 degrees meets the vertex (stop on surface 1) at incidence I = 10 degrees.
    const double I = 10.0 / 57.29577951308232, n2 = 1.5, R = 50.0;
    build().wavelengths(1).beam_radius(5.0).object_at_infinity().field_angle(I).surfaces({
        {.radius = R, .th = 200.0, .n = n2, .stop = true},
    });
    lens.fldspec = 1;
    wavelengths[0].wavelength = 0.6328;
    lens.media_changed = 1;
    update();
    trr_fby = 1.0;
    flag_clear(flag::reference_ray_valid);
    ASSERT_EQ(skew(0, 2.0, 2.0, 0.0, 0.0, 0.0), 0);
    const std::vector<double> v = row(1);
    ASSERT_GE(v.size(), 6u);
    // A plane wave refracted at the vertex: tangential and sagittal foci along the ray.
    const double Ip = std::asin(std::sin(I) / n2);
    const double power = (n2 * std::cos(Ip) - std::cos(I)) / R;
    const double t = n2 * std::cos(Ip) * std::cos(Ip) / power;
    const double sag = n2 / power;
    EXPECT_NEAR(v[3], t, 1e-5 * t);      // radius y: the tangential section
    EXPECT_NEAR(v[4], sag, 1e-5 * sag);  // radius x: the sagittal section
    // The footprint of a round beam of 2 on the surface is stretched in the tangential plane.
    EXPECT_NEAR(v[0], 2.0 / std::cos(I), 1e-6);
    EXPECT_NEAR(v[1], 2.0, 1e-6);
    EXPECT_EQ(v[2], 0.0);
    EXPECT_EQ(v[5], 0.0);
}

TEST_F(SkewBeamTest, AtTheImageOfTheObjectPointTheBeamStepsFromTheSurfaceBefore)
{
    // A finite object 300 in front: the image surface is the image of the object point, where
    // the rays from the object point meet again and the cumulative matrix cannot be inverted.
    build().wavelengths(1).beam_radius(5.0).object_distance(300.0).surfaces({
        {.radius = 100.0, .th = 5.0, .n = n_bk7, .stop = true},
        {.radius = -100.0, .th = 90.0, .marginal_height = 0.0},
    });
    wavelengths[0].wavelength = 0.6328;
    lens.media_changed = 1;
    update();
    flag_clear(flag::reference_ray_valid);
    ASSERT_EQ(skew(0, 0.2, 0.2, 0.0, 0.0, 0.0), 0);

    gaussian_beam_settings.reset = 1;
    gaussian_beam_reset();
    gaussian_beam_current().waist_radius = 0.2;  // the waist on the object
    ASSERT_EQ(gaussian_beam_input_case(gaussian_beam_current(), gaussian_beam_solutions[1]), 0);
    std::vector<gaussian_beam_step> steps(lens.imsnbr + 1);
    int count = 0;
    ASSERT_EQ(gaussian_beam_steps(0, steps.data(), static_cast<int>(steps.size()), &count), 0);
    for (int s = 1; s <= lens.imsnbr; s++) {
        SCOPED_TRACE(s);
        const std::vector<double> v = row(s);
        ASSERT_GE(v.size(), 6u);
        EXPECT_NEAR(v[0], steps[s].w, 1e-6 * std::max(1.0, steps[s].w));
        EXPECT_NEAR(v[1], steps[s].w, 1e-6 * std::max(1.0, steps[s].w));
    }
}

TEST_F(SkewBeamTest, ATinyEntranceBeamStillGivesTheBeam)
{
    // The parabasal displacement follows the entrance beam radius; at 1e-12 it would vanish.
    lens.ebr = 1e-12;
    lens.lens_changed = 1;
    update();
    ASSERT_EQ(skew(0, 1.0, 1.0, 0.0, 0.0, 0.0), 0);
    const std::vector<double> image = row(lens.imsnbr);
    ASSERT_GE(image.size(), 6u);
    EXPECT_NEAR(image[0], 0.019720192213420824, 1e-6);
    EXPECT_NEAR(image[1], 0.019720192213420824, 1e-6);
}

TEST_F(SkewBeamTest, InputDefaultsAndOrientation)
{
    EXPECT_EQ(skew(0, 0.0, 1.0, 0.0, 0.0, 0.0), msg_skew_beam_no_size);

    // w2 0 is w1, M2 below 1 is 1; the object row repeats the input
    ASSERT_EQ(skew(0, 0.8, 0.0, 0.0, 0.0, 0.0, 0.5), 0);
    bool m2_shown = false;
    for (const std::string& l : printed_lines())
        if (l.find("M2") != std::string::npos && l.find("1.000000") != std::string::npos)
            m2_shown = true;
    EXPECT_TRUE(m2_shown);

    // A waist on both sections at the input: w0 = w, z = 0.
    beam_set_medium(0.6328, 1.0);
    double w01, z1, w02, z2;
    ASSERT_EQ(beam_from_input(0.8, 0.0, 0.5, 0.0, 0.0, 1.0, &w01, &z1, &w02, &z2, 0, 0.0), 0);
    EXPECT_NEAR(w01, 0.8, 1e-15);
    EXPECT_NEAR(w02, 0.5, 1e-15);
    EXPECT_EQ(z1, 0.0);
    EXPECT_EQ(z2, 0.0);
    EXPECT_EQ(beam_object().t.re, 0.0);
    // principal axes at 45 degrees (and at 135): the ratio is unbounded
    for (double theta : {45.0, 135.0, -45.0}) {
        SCOPED_TRACE(theta);
        ASSERT_EQ(beam_from_input(0.8, 0.0, 0.5, 0.0, theta, 1.0, &w01, &z1, &w02, &z2, 0, 0.0), 0);
        EXPECT_EQ(std::fabs(beam_object().t.re), 1e10);
    }
    ASSERT_EQ(beam_from_input(0.8, 0.0, 0.5, 0.0, 45.0, 1.0, &w01, &z1, &w02, &z2, 0, 0.0), 0);
    EXPECT_EQ(beam_object().t.re, -1e10);
    // a waist radius w and a wavefront radius R: the waist of the input section
    const double R = 2540.4472163832415;  // w0 0.5 with its waist 1000 beyond (closed form)
    ASSERT_EQ(beam_from_input(0.6420985384864656, R, 0.6420985384864656, R, 0.0, 1.0, &w01, &z1,
                              &w02, &z2, 0, 0.0),
              0);
    EXPECT_NEAR(w01, 0.5, 1e-9);
    EXPECT_NEAR(z1, 1000.0, 1e-6);
}

}  // namespace
