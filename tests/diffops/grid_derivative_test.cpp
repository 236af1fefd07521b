// Closed forms of the grid-wavefront derivative on the spherical mirror and the paraboloid.
//
// Independent (Fermat): a sag change dz at fixed (x, y) of a mirror in air, hit by a ray
// parallel to the axis, changes the path by 2 N_z^2 dz (N_z the unit normal's z component,
// s = sqrt(1 - c^2 r^2) on the sphere). Curvature: dz = r^2 dc / (s (1 + s)), so |D| =
// 2 s r^2 dc / (1 + s); the 4th-order term dz = r^4 dA gives 2 s^2 r^4 dA. An axial shift of a
// paraboloid of focal length f by d changes the path by 2 d N_z^2 = 2 d / (1 + h^2 / 4f^2); a
// shift of the image by d changes it by d (1 - cos t) = 2 d u / (1 + u), u = h^2 / 4f^2: the two
// add up to the constant 2d, so their mean-free parts are opposite. A python3 script of our own
// gives the numbers at the grid points (i s, j s) / 16200 of a beam radius 50, and the RMS of the
// mean-free shift change over the 216 points of divisions 17, 0.0232798561 waves.
#include "tests/diffops/grid_derivative_fixture.h"

#include "diffops/wavefront.h"

namespace {

class GridClosedFormTest : public GridDerivativeTest {
protected:
    // R -1000 sphere, stop on the mirror, image at the paraxial focus.
    static void spherical_mirror()
    {
        lens_new();
        ASSERT_EQ(run({"wv 0.58756", "ebr 50", "nxt", "rd -1000", "rfl", "ast", "py 0", "nxt"}), 0)
            << message_buffer_text();
    }
};

double rms_waves() { return std::sqrt(opd_change_variance(0)); }

}  // namespace

TEST_F(GridClosedFormTest, CurvatureAndFourthOrderOfTheSphericalMirror)
{
    spherical_mirror();
    spot_sets(1, 17.0);
    value(3);
    const struct {
        int i, j;
        double r, curvature, fourth;
    } cases[] = {{1, 1, 4.159708, 1.730310e-6, 5.987893e-10},
                 {15, 1, 44.218307, 1.954302e-4, 7.631123e-6},
                 {7, 7, 29.117959, 8.476757e-5, 1.436499e-6}};
    const std::vector<double> d1 = derivative(1, 1, 0, 1e-7);
    const std::vector<double> d9 = derivative(9, 1, 0, 1e-12);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.i * 100 + c.j);
        const int k = point_at(c.i, c.j);
        ASSERT_GE(k, 0);
        EXPECT_NEAR(pupil_radius(c.i, c.j), c.r, 1e-6);
        EXPECT_NEAR(std::fabs(d1[k]), c.curvature, 1e-6 * c.curvature);
        EXPECT_NEAR(std::fabs(d9[k]), c.fourth, 1e-6 * c.fourth);
    }
    for (size_t k = 1; k < d1.size(); k++) {
        EXPECT_GE(d1[k] * d1[0], 0.0) << k;
        EXPECT_GE(d9[k] * d9[0], 0.0) << k;
    }
}

TEST_F(GridClosedFormTest, AxialShiftOfTheMirrorAndOfTheImage)
{
    paraboloid();
    spot_sets(1, 17.0);
    value(3);
    const std::vector<double> d15 = derivative(15, 1, 0, 0.01);
    const int a = point_at(1, 1), b = point_at(15, 1);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NEAR(std::fabs(d15[a]), 0.01999965, 1e-6 * 0.02);
    EXPECT_NEAR(std::fabs(d15[b]), 0.01996097, 1e-6 * 0.02);
    double mean = 0.0;
    for (const double d : d15) mean += d / static_cast<double>(d15.size());
    EXPECT_NEAR(rms_waves(), 0.0232798561, 1e-6 * 0.0232799);

    grid_reference_shift shift;
    const std::vector<double> d3 = derivative(3, 1, 0, 0.01, {}, &shift);
    EXPECT_EQ(shift.moved, 1);
    double sum = 0.0;
    for (const double d : d3) sum += d;
    EXPECT_LT(std::fabs(sum), 1e-15);
    EXPECT_NEAR(rms_waves(), 0.0232798561, 1e-6 * 0.0232799);
    EXPECT_NEAR(rms_waves(), 0.0232794, 2e-6);
    double plus = 0.0, minus = 0.0;
    for (size_t k = 0; k < d3.size(); k++) {
        plus = std::max(plus, std::fabs(d15[k] - mean + d3[k]));
        minus = std::max(minus, std::fabs(d15[k] - mean - d3[k]));
    }
    EXPECT_LT(std::min(plus, minus), 1e-15) << plus << " " << minus;
}
