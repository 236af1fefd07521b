// Lens scaling on the bundled samples: a factor scales the focal length and the coefficients
// of every power of length; targets for the focal length, image height and F-number; a run of
// surfaces; the refusals that leave the lens alone.
#include <array>
#include <cmath>

#include "lens/editing_services.h"
#include "lensfile/install.h"
#include "paraxial/first_order.h"
#include "paraxial/lens_scaling.h"
#include "paraxial/paraxial_trace.h"
#include "tests/lensfile/lens_file_fixture.h"
#include "tests/support/sellmeier_glasses.h"
#include "messages/scaling.h"

namespace {

// Focal length of a lens in air from a marginal ray of height 1 from infinity: each entry is
// curvature, index behind the surface, thickness to the next.
double hand_efl(const std::vector<std::array<double, 3>>& s)
{
    double y = 1.0, nu = 0.0, n = 1.0;
    for (size_t k = 0; k < s.size(); k++) {
        nu -= y * (s[k][1] - n) * s[k][0];
        n = s[k][1];
        if (k + 1 < s.size()) y += s[k][2] * nu / n;
    }
    return -1.0 / nu;
}

constexpr double degrees = 57.29577951308232;
constexpr double achromat_efl = 99.9971813538607;  // the sample test's independent trace

class LensScaling : public LensFileTest {
protected:
    static void SetUpTestSuite()
    {
        LensFileTest::SetUpTestSuite();
        lensfile_install();
    }
    void read(const char* file)
    {
        ASSERT_EQ(read_lens_file_named(sample_path(file).c_str(), nullptr), 0) << message_buffer;
        update();
    }
    // The handler's own result for the kind form: kind, BY (1) or TO (0), surfaces, value.
    static int scale(int kind, int by, int first, int last, double value)
    {
        value_record** list = args_scratch_frame();
        const double v[5] = {double(kind), double(by), double(first), double(last), value};
        for (int k = 0; k < 5; k++) {
            value_record& r = *list[k];
            r = value_record{};
            r.given = 1;
            r.kind = k == 4 ? 2 : 1;
            if (k == 4) r.real_value = v[k];
            else r.int_value = static_cast<int>(v[k]);
        }
        dispatcher.arg_list = list;
        dispatcher.arg_count = 5;
        dispatcher.current_command = cmd_scale_kind;
        return scale_lens_cmd();
    }
    static double efl()
    {
        first_order_record fo{};
        first_order_data(0, 0, &fo);
        return fo.v[0];
    }
};

TEST_F(LensScaling, ByAFactorAndBackGivesTheSameFile)
{
    read("achromat.len");
    const std::string before = written();
    ASSERT_EQ(run1("scale_efl by 2"), 0) << message_buffer_text();
    EXPECT_NEAR(efl(), 2.0 * achromat_efl, 1e-9);
    EXPECT_DOUBLE_EQ(lens.ebr, 20.0);
    EXPECT_DOUBLE_EQ(surfaces[1].cv, 1.0 / 122.12);
    EXPECT_DOUBLE_EQ(surfaces[1].th, 12.0);
    ASSERT_EQ(run1("scale_efl by 0.5"), 0) << message_buffer_text();
    EXPECT_EQ(written(), before);
}

TEST_F(LensScaling, TargetsOfFocalLengthFieldAndFNumber)
{
    read("achromat.len");
    ASSERT_EQ(run1("scale_efl to 100"), 0) << message_buffer_text();
    EXPECT_NEAR(efl(), 100.0, 1e-12 * 100);
    EXPECT_NEAR(lens.ebr, 10.0 * 100.0 / achromat_efl, 1e-12);

    // F/8 with the object at infinity: the entrance beam radius becomes EFL / 16.
    read("achromat.len");
    ASSERT_EQ(run1("scale_lens fnb to 0 0 8"), 0) << message_buffer_text();
    EXPECT_NEAR(lens.ebr, achromat_efl / 16.0, 1e-9);
    EXPECT_NEAR(lens.ebr, 6.2498238346162935, 1e-12);
    // every aperture takes the same factor (before a lens update sets them from the rays)
    read("achromat.len");
    const double ap2 = surfaces[2].ap;
    double target = 8.0;
    paraxial_state.wavelength = 0;
    paraxial_trace(0);
    ASSERT_EQ(scale_aperture_to(&target, 0), 0);
    EXPECT_NEAR(1.0 / target, achromat_efl / 160.0, 1e-12);
    EXPECT_NEAR(surfaces[2].ap, ap2 * achromat_efl / 160.0, 1e-12 * ap2);

    // An F-number below 0.5 / n' cannot be reached: the factor is 1.
    read("achromat.len");
    double value = 0.4;
    paraxial_state.wavelength = 0;
    paraxial_trace(0);
    ASSERT_EQ(scale_aperture_to(&value, 0), 0);
    EXPECT_EQ(value, 1.0);
    EXPECT_EQ(lens.ebr, 10.0);

    // Image height 5 at the focus of a lens at infinity: tan(angle) = 5 / EFL.
    read("achromat.len");
    ASSERT_EQ(run1("scale_lens gih to 0 0 5"), 0) << message_buffer_text();
    EXPECT_NEAR(lens.ang * degrees, std::atan(5.0 / achromat_efl) * degrees, 1e-10);
    EXPECT_NEAR(lens.ang * degrees, 2.8624857752731017, 1e-10);

    // The field angle scaled by 2 doubles its tangent.
    read("cooke_triplet.len");
    ASSERT_EQ(run1("scale_lens gih by 0 0 2"), 0) << message_buffer_text();
    EXPECT_NEAR(lens.ang * degrees, std::atan(2.0 * std::tan(20.0 / degrees)) * degrees, 1e-12);
    EXPECT_NEAR(lens.ang * degrees, 36.05238873238791, 1e-10);
}

TEST_F(LensScaling, AsphereCoefficientsFollowTheirPowerOfLength)
{
    read("asphere.len");
    const double e = efl();
    ASSERT_EQ(run1("scale_efl by 2"), 0) << message_buffer_text();
    const asphere_record& a = *surfaces[1].asphere;
    EXPECT_NEAR(a.user[2], 4.0e-6 / 8.0, 1e-22);
    EXPECT_NEAR(a.user[3], -1.3e-9 / 32.0, 1e-25);
    EXPECT_DOUBLE_EQ(surfaces[1].cc, -1.564);
    EXPECT_NEAR(efl(), 2.0 * e, 1e-9);
    EXPECT_NEAR(efl(), 100.001623650926, 1e-9);
}

TEST_F(LensScaling, ARunOfSurfacesKeepsItsLastThicknessAndTheLensWideData)
{
    read("cooke_triplet.len");
    ASSERT_EQ(run1("scale_lens srf by 3 5 2"), 0) << message_buffer_text();
    EXPECT_DOUBLE_EQ(surfaces[3].th, 2.4);
    EXPECT_DOUBLE_EQ(surfaces[4].th, 9.0);
    EXPECT_DOUBLE_EQ(surfaces[5].th, 3.0);
    EXPECT_DOUBLE_EQ(lens.ebr, 6.25);
    const double d = 0.58756, n1 = sellmeier_index("N-SK16", d), n2 = sellmeier_index("F2", d);
    const double expected = hand_efl({{1 / 22.73, n1, 3.5},
                                      {1 / -167.46, 1, 5.0},
                                      {1 / -46.32, n2, 2.4},
                                      {1 / 48.32, 1, 9.0},
                                      {1 / 343.46, n1, 3.0},
                                      {1 / -19.07, 1, 0}});
    EXPECT_NEAR(efl(), expected, 1e-9 * expected);
    EXPECT_NEAR(efl(), 30.704252199013364, 1e-9);
}

TEST_F(LensScaling, RefusalsLeaveTheLensAlone)
{
    read("achromat.len");
    const std::string before = written();
    for (int by : {0, 1}) {
        SCOPED_TRACE(by);
        EXPECT_EQ(scale(scale_kind::efl, by, 0, 0, 0.0), msg_scale_no_factor);
        EXPECT_EQ(scale(scale_kind::efl, by, 0, 0, std::nan("")), msg_scale_no_factor);
        EXPECT_EQ(written(), before);
    }
    EXPECT_NE(run1("scale_efl by 0"), 0);
    EXPECT_EQ(written(), before);
    // No field: no image height to scale to.
    lens.obh = 0.0;
    lens.fldspec = field_spec::obh;
    lens.lens_changed = 1;
    update();
    EXPECT_EQ(scale(scale_kind::efl, 0, 0, 0, 100.0), msg_scale_no_factor);
    EXPECT_DOUBLE_EQ(surfaces[1].cv, 1.0 / 61.06);

    // A gradient-index medium cannot be scaled by any kind.
    read("singlet.len");
    cursnbr = 1;
    ASSERT_EQ(run1("gdt 1"), 0) << message_buffer_text();
    for (int kind : {scale_kind::efl, scale_kind::gih, scale_kind::fnb, scale_kind::surfaces}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(scale(kind, 1, 1, 2, 2.0), msg_scale_refused);
    }
    EXPECT_DOUBLE_EQ(surfaces[1].cv, 1.0 / 50.0);
}

}  // namespace

namespace {

TEST_F(LensScaling, ATargetDependsOnTheFocalLengthOnly)
{
    read("achromat.len");
    ASSERT_EQ(scale(scale_kind::gih, 1, 0, 0, 2.0), 0);
    ASSERT_EQ(scale(scale_kind::efl, 0, 0, 0, 100.0), 0);
    EXPECT_NEAR(efl(), 100.0, 1e-10);
}

}  // namespace
