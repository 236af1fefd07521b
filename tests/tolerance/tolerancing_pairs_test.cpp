// The mixed terms of the image-quality tolerancing from kept changes, on rows filled with
// changes of a known form: D_s(k) = c_s x_k + d_s over 37 points of one wavelength.
//
// Independent: the variance of D_i + D_e is (c_i + c_e)^2 var(x) whatever the offsets, and the
// mean product of D_j and D_e is c_j c_e mean(x^2) (offsets 0), both times the square of the
// waves per lens unit. Each pair's value is its own: taken with other slots or alone, it is
// the same to the last bit.
#include "tests/diffops/diffops_fixture.h"

#include <cmath>
#include <vector>

#include "tolerance/iq/tol_diffraction_eval.h"
#include "tolerance/iq/tol_diffraction_fields.h"
#include "diffops/wavefront.h"
#include "diffops/diffraction_cache.h"

namespace {

constexpr int points = 37;
constexpr double c[8] = {0.0, 0.01, -0.02, 0.03, 0.005, -0.04, 0.015, 0.025};
constexpr double d[8] = {0.0, 0.5, -0.25, 1.0, 0.0, 2.0, -1.5, 0.125};

double x_of(int k) { return std::sin(0.7 * k + 0.3); }

class TolerancingPairsTest : public DiffopsTest {
protected:
    void SetUp() override
    {
        DiffopsTest::SetUp();
        paraboloid();
        tol_surface_slot_count = lens.imsnbr + 1;
    }
    void TearDown() override
    {
        tol_surface_slot_count = 0;
        DiffopsTest::TearDown();
    }
    static void one_wavelength_of(diffraction_cache_record& r)
    {
        for (int w = 0; w < lens.numw; w++) r.wavelength_point_count[w] = w == 0 ? points : 0;
        r.first_wavelength = 0;
        r.wavelength_count = 1;
    }
    static double variance_of_x()
    {
        double m = 0.0, q = 0.0;
        for (int k = 0; k < points; k++) m += x_of(k) / points;
        for (int k = 0; k < points; k++) q += (x_of(k) - m) * (x_of(k) - m) / points;
        return q;
    }
    static double mean_square_of_x()
    {
        double q = 0.0;
        for (int k = 0; k < points; k++) q += x_of(k) * x_of(k) / points;
        return q;
    }
};

}  // namespace

TEST_F(TolerancingPairsTest, RmsPairVariancesOfKeptChanges)
{
    ASSERT_EQ(diffraction_cache_init_tol(1, 0, 1, 17.0, 1, 0, 0, 0, nullptr, nullptr), 0);
    diffraction_cache_record& r = diffraction_cache_table[0];
    ASSERT_TRUE(r.item_opd_change);
    ASSERT_GT(r.item_slot_count, 7);
    ASSERT_GE(r.grid_capacity, points);
    one_wavelength_of(r);
    for (int s = 1; s < 8; s++)
        for (int k = 0; k < points; k++) r.item_opd_change[s][k] = c[s] * x_of(k) + d[s];
    const double s2 = waves_per_unit(0) * waves_per_unit(0);
    const int others[6] = {1, 2, 3, 4, 5, 6};
    double together[6];
    tol_rms_pair_variances_of(7, others, 6, together);
    for (int q = 0; q < 6; q++) {
        const int i = others[q];
        const double expected = (c[i] + c[7]) * (c[i] + c[7]) * variance_of_x() * s2;
        EXPECT_NEAR(together[q], expected, 1e-12 * expected) << "slot " << i;
        double alone = 0.0;
        tol_rms_pair_variances_of(7, &i, 1, &alone);
        EXPECT_EQ(alone, together[q]) << "slot " << i;
    }
    // the form over every earlier slot: the slots not evaluated get 0
    const uint8_t evaluated[7] = {0, 1, 0, 1, 1, 0, 1};
    double out[7];
    for (double& v : out) v = -1.0;
    tol_rms_pair_variances(7, evaluated, out);
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(out[i], evaluated[i] ? together[i - 1] : 0.0) << "slot " << i;
}

TEST_F(TolerancingPairsTest, PairProductsOfSinglePrecisionCopies)
{
    const int state = 1, surfaces = lens.imsnbr + 1;
    ASSERT_EQ(diffraction_cache_init_tol(1, 0, 1, 17.0, 1, 0, 0, 1, &state, &surfaces), 0);
    diffraction_cache_record& r = diffraction_cache_table[0];
    ASSERT_TRUE(r.item_opd_single);
    ASSERT_GT(r.item_slot_count, 8);
    one_wavelength_of(r);
    r.grid_capacity = points;
    // slots 1..7 kept; slot 8 pairs with them
    double ce[9] = {};
    for (int s = 1; s < 9; s++) {
        ce[s] = s < 8 ? c[s] : 0.035;
        auto* f = static_cast<float*>(diffraction_alloc(points, sizeof(float)));
        ASSERT_TRUE(f);
        for (int k = 0; k < points; k++) f[k] = static_cast<float>(ce[s] * x_of(k));
        r.item_opd_single[s] = f;
    }
    const double s2 = waves_per_unit(0) * waves_per_unit(0);
    // slot 4 not present: its value stays as it was
    const uint8_t present[8] = {0, 1, 1, 1, 0, 1, 1, 1};
    double together[8];
    for (double& v : together) v = -7.0;
    tol_compensated_rms_pairs(0, 8, present, 0, 8, together);
    // the same values when the earlier slots are cut into ranges (as the threads take them)
    double split[8];
    for (double& v : split) v = -7.0;
    tol_compensated_rms_pairs(0, 8, present, 5, 8, split);
    tol_compensated_rms_pairs(0, 8, present, 0, 2, split);
    tol_compensated_rms_pairs(0, 8, present, 2, 5, split);
    for (int j = 0; j < 8; j++) EXPECT_EQ(split[j], together[j]) << "slot " << j;
    EXPECT_EQ(together[0], -7.0);
    EXPECT_EQ(together[4], -7.0);
    for (int j = 1; j < 8; j++) {
        if (!present[j]) continue;
        const double expected = ce[j] * ce[8] * mean_square_of_x() * s2;
        EXPECT_NEAR(together[j], expected, 1e-6 * std::fabs(expected)) << "slot " << j;
        // alone: only j present
        uint8_t only[8] = {};
        only[j] = 1;
        double alone[8] = {};
        tol_compensated_rms_pairs(0, 8, only, 0, 8, alone);
        EXPECT_EQ(alone[j], together[j]) << "slot " << j;
    }
}
