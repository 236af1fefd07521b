// The transfer-function terms of the image-quality tolerancing on the focused paraboloid: a
// nominal pass keeps every sample's phasor, an item pass returns the terms of an OPD change.
//
// Independent: the change D_i = 0.02 / (1 + h_i^2 / 4 f^2) (mean removed) is the path
// difference of a small defocus, so the second-order model 0.684951 + t3 must come close to
// the MTF of the grid with the change added (0.672769, the sampling of the defocused grid with
// exact phases, see operand_eval_test.cpp); the second-order term scales with the
// square of the change (a fifth: 1/25 of it), and a constant change (a piston) has no terms.
#include "tests/diffops/diffops_fixture.h"

#include <vector>

#include "diffops/autocorrelation.h"
#include "diffops/grid_trace.h"
#include "diffops/row_setup.h"
#include "diffops/diffraction_cache.h"

namespace {

class TolerancingTermsTest : public DiffopsTest {
protected:
    void SetUp() override
    {
        DiffopsTest::SetUp();
        paraboloid();
        tol_surface_slot_count = lens.imsnbr + 1;
        ASSERT_EQ(diffraction_cache_init_tol(1, 0, 1, 17.0, 0, 1, 1, 0, nullptr, nullptr), 0);
        ASSERT_EQ(reference_ray_setup(0, 0, 0, 0, 0, 0, 0, -1), 0);
        ASSERT_EQ(pupil_grid_trace(0, -1, 1, -1, 1, 1, 1), 0);
        wavelength_fit_sums_build(0);
        pupil_extent_measure(0);
    }
    void TearDown() override
    {
        tol_surface_slot_count = 0;
        DiffopsTest::TearDown();
    }
    static int points() { return diffraction_cache_table[0].wavelength_point_count[0]; }
    // The change of the defocus-like item, times scale, mean removed.
    static void defocus_change(double scale, double constant = 0.0)
    {
        const diffraction_cache_record& r = diffraction_cache_table[0];
        double mean = 0.0;
        for (int i = 0; i < points(); i++) {
            const double fx = r.grid_points[i].grid_i * pupil_grid_quantum,
                         fy = r.grid_points[i].grid_j * pupil_grid_quantum;
            const double h2 = 2500.0 * (fx * fx + fy * fy);
            diffraction_work_buffer[i] =
                constant != 0.0 ? constant : scale * 0.02 / (1.0 + h2 / (4.0 * 500.0 * 500.0));
            mean += diffraction_work_buffer[i] / points();
        }
        if (constant == 0.0)
            for (int i = 0; i < points(); i++) diffraction_work_buffer[i] -= mean;
    }
    struct pass {
        double re[5], im[5], t[4][5];
        int status, samples;
    };
    static pass run_pass(double f, bool item)
    {
        pass p{};
        otf_request q;
        q.row = 0;
        q.fmax = q.fstep = f;
        q.re = p.re;
        q.im = p.im;
        q.with_terms = item ? 1 : 0;
        for (int j = 0; j < 4; j++) q.terms[j] = p.t[j];
        q.tolerance_mode = 1;
        p.status = otf_by_pupil_autocorrelation(q, 0);
        p.samples = otf_last_sample_count;
        return p;
    }
};

}  // namespace

TEST_F(TolerancingTermsTest, SecondOrderTermOfADefocus)
{
    const struct {
        double f, t3;
        int samples;
    } cases[] = {{85, -0.0122503, 152}, {34, -0.00374382, 200}, {170, -0.0113297, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.f);
        const pass nominal = run_pass(c.f, false);
        ASSERT_EQ(nominal.status, 0);
        if (c.samples > 0) {
            EXPECT_EQ(nominal.samples, c.samples);
        }
        defocus_change(1.0);
        const pass item = run_pass(c.f, true);
        ASSERT_EQ(item.status, 0);
        EXPECT_EQ(item.samples, nominal.samples);
        EXPECT_LT(std::fabs(item.t[0][1]), 1e-12);
        // the sine terms are those of the focused grid's rounding-level wavefront (its
        // phases are not rounded to whole degrees): of that order, not exactly 0
        EXPECT_LT(std::fabs(item.t[1][1]), 1e-10);
        EXPECT_NEAR(item.t[2][1], c.t3, 2e-6);
        EXPECT_NEAR(item.re[1], nominal.re[1], 1e-15);  // the nominal transfer function
    }
    // The model against a nominal pass over the changed grid at 85 c/mm.
    run_pass(85, false);
    defocus_change(1.0);
    const pass item = run_pass(85, true);
    const double model = item.re[1] + item.t[0][1] + item.t[2][1];
    EXPECT_NEAR(model, 0.672701, 2e-6);
    diffraction_cache_record& r = diffraction_cache_table[0];
    for (int i = 0; i < points(); i++) r.grid_points[i].opd += diffraction_work_buffer[i];
    const pass changed = run_pass(85, false);
    EXPECT_NEAR(std::hypot(changed.re[1], changed.im[1]), 0.672769, 2e-5);
}

TEST_F(TolerancingTermsTest, TermsScaleWithTheChange)
{
    run_pass(85, false);
    defocus_change(0.2);
    EXPECT_NEAR(run_pass(85, true).t[2][1], -4.90012e-4, 1e-8);
    defocus_change(0.0, 0.7);  // a piston: zero but for the rounding of the interpolants
    const pass p = run_pass(85, true);
    for (int j = 0; j < 4; j++) EXPECT_LT(std::fabs(p.t[j][1]), 1e-10) << j;
}

TEST_F(TolerancingTermsTest, MixedTermsOfEvaluatedItems)
{
    run_pass(85, false);
    const uint8_t evaluated[2] = {1, 0};
    tol_item_evaluated[1] = evaluated;
    double pa[2], pb[2];
    auto item_pass = [&](int j) {
        pass p{};
        otf_request q;
        q.row = 0;
        q.fmax = q.fstep = 85;
        q.re = p.re;
        q.im = p.im;
        q.with_terms = 1;
        for (int k = 0; k < 4; k++) q.terms[k] = p.t[k];
        q.item = j;
        q.pair_a = pa;
        q.pair_b = pb;
        q.tolerance_mode = 1;
        EXPECT_EQ(otf_by_pupil_autocorrelation(q, 0), 0);
        return p;
    };
    defocus_change(1.0);
    const pass first = item_pass(0);
    defocus_change(1.0);
    item_pass(1);
    // the same change twice: the mixed term is twice the second-order term
    EXPECT_NEAR(pa[0], 2.0 * first.t[2][1], 1e-6);
    defocus_change(1.0);
    item_pass(1);
    tol_item_evaluated[1] = nullptr;
}
