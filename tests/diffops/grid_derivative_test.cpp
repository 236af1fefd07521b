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
#include "lens/config_select.h"
#include "lens/update.h"
#include "optim/lens_items.h"
#include "raytrace/batch_trace.h"
#include "editing/lens_entry.h"
#include "runtime/flags.h"
#include "runtime/preferences.h"
#include "tests/support/sample_lens_lines.h"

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

namespace {

class GridDerivativeCasesTest : public GridDerivativeTest {
protected:
    static void triplet_row(int threads = 0)
    {
        lens_new();
        ASSERT_EQ(run({"wv 0.58756 0.48613 0.65627", "ebr 6.25", "ang 20.0"}), 0);
        ASSERT_EQ(run(cooke_triplet_surface_lines()), 0) << message_buffer_text();
        ASSERT_EQ(lens_update(nullptr), 0);
        set_trace_thread_count(threads);
        spot_sets(1, 17.0, 0.5, 3);
        value(3);
    }
};

double largest(const std::vector<double>& d)
{
    double m = 0.0;
    for (const double v : d) m = std::max(m, std::fabs(v));
    return m;
}

}  // namespace

TEST_F(GridDerivativeCasesTest, PlaneSurfaceAndStepRule)
{
    paraboloid("th -500", "th 100");
    spot_sets(1, 17.0);
    value(3);
    const std::vector<double> d13 = derivative(13, 1, 0, 0.01);
    const std::vector<double> d15 = derivative(15, 1, 0, 0.01);
    const grid_ray_state* st = diffraction_cache_table[0].ray_states;
    for (size_t k = 0; k < d13.size(); k++) {
        EXPECT_EQ(d13[k], 0.0);
        EXPECT_EQ(d15[k], -0.01 * st[k].path_term) << k;
    }
    // a step below 1e-40 is 1e-4
    EXPECT_TRUE(bitwise_equal(derivative(15, 1, 0, 1e-41), derivative(15, 1, 0, 1e-4)));
}

TEST_F(GridDerivativeCasesTest, PivotOfATiltIsADecentreAndAShift)
{
    triplet_row();
    const double step = 0.01, turn = step * 0.017453292519943295, d2 = 1.5, d3 = -2.0;
    grid_motion about;
    about.pivot[1] = d2;
    about.pivot[2] = d3;
    const std::vector<double> pivoted = derivative(16, 3, 0, step, about);
    const std::vector<double> vertex = derivative(16, 3, 0, step);
    const std::vector<double> shift = derivative(15, 3, 0, d2 * turn);
    const std::vector<double> sideways = derivative(14, 3, 0, -d3 * turn);
    for (size_t k = 0; k < vertex.size(); k++)
        EXPECT_NEAR(pivoted[k], vertex[k] + shift[k] + sideways[k], 1e-15) << k;
    grid_motion along_z;
    along_z.pivot[2] = d3;
    EXPECT_TRUE(bitwise_equal(derivative(18, 3, 0, step, along_z), derivative(18, 3, 0, step)));
    EXPECT_GT(largest(vertex), 1e-7);
}

TEST_F(GridDerivativeCasesTest, MediaOfTheStoredAndOfTheSteppedPaths)
{
    triplet_row();
    // the index and the dispersion behind 3 step the same rays
    const std::vector<double> d5 = derivative(5, 3, 0, 1e-3);
    EXPECT_TRUE(bitwise_equal(d5, derivative(6, 3, 0, 1e-3)));
    EXPECT_GT(largest(d5), 1e-4);
    // dispersion of N-SK16 in front of 2 from the stored steps: the first wavelength keeps its
    // path, the others -(omega kappa f) s
    const std::vector<double> d = derivative(-6, 2, 0, 10.0);
    const diffraction_cache_record& r = diffraction_cache_table[0];
    const double l1 = wavelengths[0].wavelength;
    const auto omega = [&](double l) { return (l - l1) / (1.0 + 2.5 * (l - l1)); };
    const double* n = surfaces[1].rn;
    const double kappa =
        (n[1] - n[2]) / (omega(wavelengths[2].wavelength) - omega(wavelengths[1].wavelength));
    const double f = 0.1 / 1.1;
    for (int w = 0, i = 0; w < 3; w++)
        for (int k = 0; k < r.wavelength_point_count[w]; k++, i++) {
            const double expected =
                w == 0 ? 0.0
                       : -(omega(wavelengths[w].wavelength) * kappa * f) * r.ray_states[i].step;
            EXPECT_NEAR(d[static_cast<size_t>(i)], expected, 1e-15 + 1e-13 * std::fabs(expected))
                << i;
        }
}

TEST_F(GridDerivativeCasesTest, ImageSurfaceData)
{
    paraboloid("th -500.01");
    ASSERT_EQ(run({"ang 1.0"}), 0);
    ASSERT_EQ(lens_update(nullptr), 0);
    spot_sets(1, 17.0, 1.0);
    value(3);
    const int image = lens.imsnbr;
    for (const int item : {13, 14, 18}) {
        grid_reference_shift shift;
        shift.moved = 7;
        const std::vector<double> d = derivative(item, image, 0, 0.01, {}, &shift);
        EXPECT_EQ(shift.moved, 0) << item;
        EXPECT_EQ(largest(d), 0.0) << item;
    }
    // a curvature beyond the reference point's height: no axial shift, the lateral fit alone
    surfaces[image].cv = 0.2;
    const double yr = diffraction_cache_table[0].ref_ray.y;
    ASSERT_GE(0.04 * yr * yr, 1.0);
    grid_reference_shift shift;
    const std::vector<double> d = derivative(2, image, 0, 0.01, {}, &shift);
    EXPECT_EQ(shift.moved, 1);
    double X = 0.0, Y = 0.0;
    const double dz = 0.0;
    reference_shift_fit(0, 0, &X, &Y, &dz);
    const diffraction_cache_record& r = diffraction_cache_table[0];
    std::vector<double> e(d.size());
    double mean = 0.0;
    for (size_t k = 0; k < e.size(); k++) {
        e[k] = X * r.grid_points[k].dir_diff[0] + Y * r.grid_points[k].dir_diff[1];
        mean += e[k] / static_cast<double>(e.size());
    }
    for (size_t k = 0; k < e.size(); k++)
        EXPECT_NEAR(std::fabs(d[k]), std::fabs(e[k] - mean), 1e-15);
}

TEST_F(GridDerivativeCasesTest, DataWithoutAClosedFormAreRetraced)
{
    triplet_row();
    for (const int item : {4, 0, 19, 40, -9}) {
        SCOPED_TRACE(item);
        const double value = lens_item_get(item, 3, 0);
        const std::vector<double> d = derivative(item, 3, 0, 0.0);
        variable(item, 3, 0, 0.0);
        EXPECT_EQ(grid_opd_retrace(0, 0), 0);
        EXPECT_TRUE(bitwise_equal(d, buffer()));
        EXPECT_EQ(lens_item_get(item, 3, 0), value);
    }
    // no such variable: zeros and the status
    variable_last = -1;
    grid_reference_shift shift;
    EXPECT_EQ(grid_opd_derivative(0, 4, 0, 1.0, 3, {}, &shift, nullptr), -2868);
    EXPECT_EQ(largest(buffer()), 0.0);
}

// The retrace comes back to configuration 2, the lens bitwise, the current wavelength, flag 76,
// apck and the text output as they were.
TEST_F(GridDerivativeCasesTest, RetraceBookkeeping)
{
    lens_new();
    ASSERT_EQ(run({"wv 0.58756 0.48613 0.65627", "ebr 6.25"}), 0);
    ASSERT_EQ(run(cooke_triplet_surface_lines()), 0) << message_buffer_text();
    ASSERT_EQ(set_current_surface(1), 0);
    ASSERT_EQ(run({"ast"}), 0);
    ASSERT_EQ(lens_update(nullptr), 0);
    spot_sets(1, 17.0, 0.0, 3);
    value(3);
    ASSERT_EQ(config_select(2, nullptr), 0);
    lens.wav = 2;
    lens.apck = 1;
    ASSERT_EQ(preference_set_flag(37, 1), 0);
    std::vector<double> before;
    for (int s = 0; s <= lens.imsnbr; s++)
        before.insert(before.end(), {surfaces[s].cv, surfaces[s].cc, surfaces[s].th, surfaces[s].ap,
                                     surfaces[s].par_ya, surfaces[s].par_ub});
    variable(1, 1, 0, 1.0 / 5.5 - 1.0 / 22.73, 0);
    EXPECT_EQ(grid_opd_retrace(0, 0), 0);
    EXPECT_EQ(lens.cfg, 2);
    EXPECT_EQ(lens.wav, 2);
    EXPECT_EQ(lens.apck, 1);
    EXPECT_EQ(flag_test(flag::diffraction_operands), 0);
    EXPECT_EQ(preference_flag(37), 1);
    std::vector<double> after;
    for (int s = 0; s <= lens.imsnbr; s++)
        after.insert(after.end(), {surfaces[s].cv, surfaces[s].cc, surfaces[s].th, surfaces[s].ap,
                                   surfaces[s].par_ya, surfaces[s].par_ub});
    EXPECT_TRUE(bitwise_equal(before, after));
}

TEST_F(GridDerivativeCasesTest, SameBuffersForAnyThreadCount)
{
    std::vector<double> per[2][2];
    const int counts[2] = {1, 4};
    for (int k = 0; k < 2; k++) {
        triplet_row(counts[k]);
        per[k][0] = derivative(5, 3, 0, 1e-3);
        per[k][1] = retraced(1, 2, 0, 1e-6);
    }
    set_trace_thread_count(0);
    EXPECT_TRUE(bitwise_equal(per[0][0], per[1][0]));
    EXPECT_TRUE(bitwise_equal(per[0][1], per[1][1]));
}
