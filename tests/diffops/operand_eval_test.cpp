// The diffraction operands of the F/5 paraboloid: the grid, the MTF by pupil autocorrelation,
// the RMS wavefront and the Zernike coefficients, nominal and for a variable, with the
// staleness rules and the thread count.
//
// Independent: a grid ray at pupil (fx, fy) has h = 50 sqrt(fx^2 + fy^2) and the direction
// cosine h / (f + h^2 / 4f) towards the focus. A python3 script of our own enumerates the
// grid loops with the circle test (divisions 17: s = 953, 216 points; 16: s = 1013, 208;
// 33: 848), takes the reference-sphere x of every point, the cut-off (x max - x min) / (lambda
// R) = 299.7772 and the grid half width 0.882407, and sums the overlap of every grid line
// with itself shifted by the frequency: sum over lines of (m Delta - 2 s) / Delta over the
// point count, s = half f / cut-off; that gives 0.873980, 0.684951, 0.374591, 0.133822 at
// 34, 85, 170, 254 c/mm, 0.038477 at 299 and 0 at 300 (divisions 33: 0.875363, 0.688407,
// 0.388675, 0.142879). The closed form (2/pi)(acos nu - nu sqrt(1 - nu^2)) at nu = f/339.5419
// is 0.872718, 0.684622, 0.390259, 0.145924. With the image 0.01 beyond the focus the same
// script gives the path difference delta (1 - cos t) - R0 + sqrt(R0^2 - delta^2 sin^2 t) on the
// sphere of radius R0 = 500.01 and its RMS over the 216 points, 0.0232794 waves; the script's
// line sampling of that wavefront (the margin values, blended parabolas and samples of the
// transfer function, the row's cut-off 299.7712 and half width 0.882407 as its inputs) with the
// exact phase of every sample gives the MTF 0.870240, 0.672769, 0.363364 at 34, 85, 170 c/mm
// (with the phases rounded to whole degrees 0.870244, 0.672928, 0.363222).
#include "tests/diffops/diffops_fixture.h"

#include <cstring>
#include <vector>

#include "diffops/autocorrelation.h"
#include "diffops/grid_trace.h"
#include "diffops/row_setup.h"
#include "diffops/zernike_operand.h"
#include "lens/update.h"
#include "optim/ei_data.h"
#include "raytrace/batch_trace.h"
#include "runtime/flags.h"

namespace {

constexpr double mtf_tolerance = 1e-5;

class OperandEvalTest : public DiffopsTest {};

}  // namespace

TEST_F(OperandEvalTest, GridOfTheDivisions)
{
    const struct {
        double divisions;
        int step, points;
    } cases[] = {{17.0, 953, 216},
                 {16.0, 1013, 208},
                 {33.0, 491, 848},
                 // a half step rounded down: every odd multiple inside the rim, on both sides
                 // of the even count (256: out to 257 s = 16191; 421: to 425 s = 16150).
                 // Independent: the pairs of odd i, j with (i^2 + j^2) s^2 <= 16200^2
                 // counted apart from the program.
                 {256.0, 63, 51908},
                 {421.0, 38, 142780}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.divisions);
        paraboloid();
        spot_sets(1, c.divisions);
        value(3);
        const diffraction_cache_record& r = diffraction_cache_table[0];
        ASSERT_EQ(r.valid, 1);
        EXPECT_EQ(r.wavelength_point_count[0], c.points);
        // lines of constant y, x ascending, from the last odd multiple of s inside the rim
        const int inside = 16200 / c.step, outer = inside % 2 ? inside : inside - 1;
        int lowest = 0, highest = 0;
        for (int i = 0; i < c.points; i++) {
            lowest = std::min(lowest, r.grid_points[i].grid_i);
            highest = std::max(highest, r.grid_points[i].grid_j);
        }
        EXPECT_EQ(lowest, -outer * c.step);
        EXPECT_EQ(highest, outer * c.step);
        EXPECT_EQ(r.grid_has_gaps, 0);
    }
}

TEST_F(OperandEvalTest, MtfOfTheAberrationFreeParaboloid)
{
    paraboloid();
    spot_sets(2, 17.0);
    spot_set_table[1].grid_size = 33.0;
    diffraction_cache_init();
    const struct {
        int f;
        double mtf17, mtf33;
    } cases[] = {{34, 0.873980, 0.875363},
                 {85, 0.684951, 0.688407},
                 {170, 0.374591, 0.388675},
                 {254, 0.133822, 0.142879}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.f);
        EXPECT_NEAR(value(1, c.f), c.mtf17, mtf_tolerance);
        EXPECT_EQ(value(2, c.f), value(1, c.f));  // the pupil is round
        EXPECT_NEAR(value(1, c.f, 1), c.mtf33, mtf_tolerance);
    }
    EXPECT_NEAR(value(1, 299), 0.038477, mtf_tolerance);
    EXPECT_EQ(value(1, 300), 0.0);  // beyond the grid's cut-off
    const diffraction_cache_record& r = diffraction_cache_table[0];
    EXPECT_NEAR(r.cutoff_frequency_x[0], 299.7772, 1e-3);
    EXPECT_NEAR(r.grid_half_width_x[0], 0.882407, 1e-6);
    EXPECT_NEAR(std::fabs(r.ref_ray.ref_radius), 500.0, 1e-6);
}

TEST_F(OperandEvalTest, RmsOfADefocus)
{
    paraboloid();
    spot_sets(1, 17.0);
    EXPECT_LT(value(3), 1e-9);
    paraboloid("th -500.01");
    spot_sets(1, 17.0);
    EXPECT_NEAR(value(3), 0.0232794, 2e-6);
    // an outside reproduction of the sampling with exact phases
    EXPECT_NEAR(value(1, 34), 0.870240, 2e-6);
    EXPECT_NEAR(value(1, 85), 0.672769, 2e-6);
    EXPECT_NEAR(value(1, 170), 0.363364, 2e-6);
}

TEST_F(OperandEvalTest, ZernikeOfADefocus)
{
    paraboloid("th -500.01");
    spot_sets(1, 17.0);
    const long fits = zernike_operand_fit_count;
    const double z3 = value(4, 3), z8 = value(4, 8), z0 = value(4, 0);
    EXPECT_EQ(zernike_operand_fit_count, fits + 1);  // one fit serves the row
    EXPECT_NEAR(std::fabs(z3), 0.042488, 2e-6);
    EXPECT_NEAR(std::fabs(z0), 0.042453, 2e-6);
    EXPECT_NEAR(std::fabs(z8), 3.5e-5, 2e-6);
    EXPECT_GT(z3 * z8, 0.0);
    EXPECT_GT(z3 * z0, 0.0);
    EXPECT_EQ(value(4, 15), 0.0);
    EXPECT_EQ(value(4, 37), 0.0);
    // The row traced again for another component: the kept fit is not the lens's any more.
    surfaces[1].th = -500.0;
    ASSERT_EQ(lens_update(nullptr), 0);
    value(3);
    EXPECT_EQ(value(4, 3), 0.0);
}

TEST_F(OperandEvalTest, BadComponentsGiveTheErrorByte)
{
    paraboloid();
    spot_sets(1, 17.0);
    const struct {
        int subcode, parameter, set;
    } cases[] = {{1, 0, 0}, {2, -3, 0}, {4, 40, 0}, {4, -1, 0}, {3, 0, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subcode * 100 + c.parameter);
        bool failed = false;
        const double v = value(c.subcode, c.parameter, c.set, &failed);
        EXPECT_TRUE(failed);
        EXPECT_EQ(v, undefined_value);
    }
    // an undefined spot set
    spot_set_table[0].field_point = -10000;
    diffraction_cache_init();
    bool failed = false;
    EXPECT_EQ(value(3, 0, 0, &failed), undefined_value);
    EXPECT_TRUE(failed);
}

TEST_F(OperandEvalTest, AFailedReferenceRayKeepsTheRowInvalid)
{
    paraboloid();
    spot_sets(1, 17.0);
    field_point_table[0].fby = undefined_value;  // a blank field point
    bool failed = false;
    EXPECT_EQ(value(1, 34, 0, &failed), undefined_value);
    EXPECT_TRUE(failed);
    EXPECT_EQ(diffraction_cache_table[0].valid, 0);
    field_point_table[0].fby = 0.0;
    EXPECT_NEAR(value(1, 34, 0, &failed), 0.873980, mtf_tolerance);  // retried
    EXPECT_FALSE(failed);
}

TEST_F(OperandEvalTest, StaleRowsAreRebuiltOnce)
{
    paraboloid();
    spot_sets(1, 17.0);
    value(3);
    const long built = diffraction_rebuild_count;
    value(1, 85);
    value(3);
    EXPECT_EQ(diffraction_rebuild_count, built);  // a valid row traces nothing
    surfaces[1].th = -500.01;
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_EQ(diffraction_cache_stale(), 1);
    EXPECT_NEAR(value(3), 0.0232794, 2e-6);
    EXPECT_EQ(diffraction_rebuild_count, built + 1);
}

// The value for a variable equals the nominal value of the lens with the datum changed by its
// step: the image distance moves the reference point, exact to first order in the step (the
// defocus halves, the wavefront values agree to a part in 1e5); the lens comes back bitwise and
// flag 76 is clear.
TEST_F(OperandEvalTest, DerivativeIsTheChangedLens)
{
    paraboloid("th -500.01", "th 100");
    ASSERT_EQ(opt_tables_alloc(opt_table_code::variables), 0);
    variable_last = 0;
    variable_record& v = variable_table[0];
    v = variable_record{};
    v.item_code = 3;  // thickness: the image distance, which changes the defocus
    v.surface = 2;
    v.configuration = 1;
    v.increment = 0.005;
    v.chain_next = -1;
    spot_sets(1, 17.0);
    std::vector<double> before;
    for (int s = 0; s <= lens.imsnbr; s++)
        before.insert(before.end(), {surfaces[s].th, surfaces[s].cv, surfaces[s].cc});
    for (const int sub : {1, 3, 4}) {
        SCOPED_TRACE(sub);
        operand_component c = component(sub, sub == 4 ? 3 : 85);
        eval_diffraction_operand(-1, &c);
        eval_diffraction_operand(0, &c);
        ASSERT_EQ(c.component_failed, 0);
        const double derivative_mode = c.value;
        EXPECT_EQ(flag_test(flag::diffraction_operands), 0);
        for (int s = 0; s <= lens.imsnbr; s++) {
            EXPECT_EQ(surfaces[s].th, before[3 * s]) << s;
            EXPECT_EQ(surfaces[s].cv, before[3 * s + 1]) << s;
            EXPECT_EQ(surfaces[s].cc, before[3 * s + 2]) << s;
        }
        const double th = surfaces[2].th;
        surfaces[2].th = th + 0.005;
        ASSERT_EQ(lens_update(nullptr), 0);
        const double changed = value(sub, sub == 4 ? 3 : 85);
        // The MTF keeps the nominal row's cut-off frequency, which the change moves by a part
        // in 1e5.
        EXPECT_NEAR(derivative_mode, changed, sub == 1 ? 1e-5 : 2e-5 * std::fabs(changed));
        surfaces[2].th = th;
        ASSERT_EQ(lens_update(nullptr), 0);
        value(sub, sub == 4 ? 3 : 85);
    }
    variable_last = -1;
}

TEST_F(OperandEvalTest, SameValuesForAnyThreadCount)
{
    paraboloid("th -500.01");
    spot_sets(1, 33.0);
    std::vector<double> per_count[2];
    const int counts[2] = {1, 4};
    for (int k = 0; k < 2; k++) {
        set_trace_thread_count(counts[k]);
        diffraction_cache_init();
        for (const int sub : {1, 2, 3}) per_count[k].push_back(value(sub, 85));
        per_count[k].push_back(value(4, 3));
        const diffraction_cache_record& r = diffraction_cache_table[0];
        for (int i = 0; i < r.wavelength_point_count[0]; i++)
            per_count[k].push_back(r.grid_points[i].opd);
    }
    // A row of three wavelengths, whose transfer function is summed over them.
    paraboloid("th -500.01");
    ASSERT_EQ(run({"wv 0.58756 0.48613 0.65627"}), 0) << message_buffer_text();
    spot_sets(1, 33.0, 0.0, 3);
    for (int k = 0; k < 2; k++) {
        set_trace_thread_count(counts[k]);
        diffraction_cache_init();
        for (const int sub : {1, 2})
            for (const int f : {34, 85, 170}) per_count[k].push_back(value(sub, f));
    }
    set_trace_thread_count(0);
    ASSERT_EQ(per_count[0].size(), per_count[1].size());
    for (size_t i = 0; i < per_count[0].size(); i++)
        EXPECT_EQ(std::memcmp(&per_count[0][i], &per_count[1][i], sizeof(double)), 0) << i;
}

TEST_F(OperandEvalTest, SumsTakenWithTheTraceAreThoseOfTheStoredPoints)
{
    // The rebuild takes the fit sums and the extents while the blocks of rays are traced; a
    // pass over the stored points afterwards must find the same numbers, bit for bit. A plane
    // aperture of radius 30 before the mirror stops the outer rays of the grid, so that the
    // sums pass over positions whose rays did not arrive, and three wavelengths share the trace.
    lens_new();
    ASSERT_EQ(run({"wv 0.58756 0.48613 0.65627", "ebr 50", "nxt", "th 100", "ap chk 30", "nxt",
                   "rd -1000", "cc -1", "rfl", "ast", "ap chk 50", "th -500.01", "nxt"}),
              0)
        << message_buffer_text();
    spot_sets(1, 33.0, 0.0, 3);
    for (const int threads : {1, 4}) {
        set_trace_thread_count(threads);
        diffraction_cache_init();
        value(3);
        diffraction_cache_record& r = diffraction_cache_table[0];
        ASSERT_EQ(r.valid, 1);
        // the aperture stops about two thirds of each wavelength's 848 points
        for (int w = 0; w < 3; w++) EXPECT_LT(r.wavelength_point_count[w], 848 / 2) << w;
        std::vector<double> traced;
        for (int w = 0; w < 3; w++) {
            traced.insert(traced.end(), r.wavelength_sums[w].v, r.wavelength_sums[w].v + 21);
            traced.insert(traced.end(), {r.cutoff_frequency_x[w], r.cutoff_frequency_y[w],
                                         r.grid_half_width_x[w], r.grid_half_width_y[w]});
        }
        grid_reductions_build(0);
        std::vector<double> passed;
        for (int w = 0; w < 3; w++) {
            passed.insert(passed.end(), r.wavelength_sums[w].v, r.wavelength_sums[w].v + 21);
            passed.insert(passed.end(), {r.cutoff_frequency_x[w], r.cutoff_frequency_y[w],
                                         r.grid_half_width_x[w], r.grid_half_width_y[w]});
        }
        ASSERT_EQ(traced.size(), passed.size());
        for (size_t i = 0; i < traced.size(); i++)
            EXPECT_EQ(std::memcmp(&traced[i], &passed[i], sizeof(double)), 0)
                << threads << " threads, entry " << i;
    }
    set_trace_thread_count(0);
}

TEST_F(OperandEvalTest, RimExtentsOfAPlaneAperture)
{
    // Independent: the beam is limited by the plane aperture of radius 40, 100 before the
    // mirror, whose own aperture (50) does not limit it: fractions (+-40 + 100 tan a) / 50.
    lens_new();
    ASSERT_EQ(run({"wv 0.58756", "ebr 50", "ang 0.5", "raim 2", "nxt", "th 100", "ap chk 40", "nxt",
                   "rd -1000", "cc -1", "rfl", "ast", "ap chk 50", "th -500", "nxt"}),
              0)
        << message_buffer_text();
    ASSERT_EQ(lens.raim, aim_mode::pupil_bounds);
    const struct {
        double fby, y_lo, y_hi;
    } cases[] = {{0.0, -0.8, 0.8},
                 {1.0, (-40 + 100 * std::tan(0.5 * M_PI / 180)) / 50,
                  (40 + 100 * std::tan(0.5 * M_PI / 180)) / 50},
                 {-1.0, (-40 - 100 * std::tan(0.5 * M_PI / 180)) / 50,
                  (40 - 100 * std::tan(0.5 * M_PI / 180)) / 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fby);
        spot_sets(1, 17.0, c.fby);
        value(3);
        const double* b = diffraction_cache_table[0].ref_ray.pupil_bounds;
        ASSERT_NE(b, nullptr);
        EXPECT_NEAR(b[0], -0.8, 1e-6);
        EXPECT_NEAR(b[1], 0.8, 1e-6);
        // the sign of the field angle as the lens takes it
        const bool mirrored = std::fabs(b[2] - c.y_lo) > 1e-3;
        EXPECT_NEAR(b[2], mirrored ? -c.y_hi : c.y_lo, 1e-6);
        EXPECT_NEAR(b[3], mirrored ? -c.y_lo : c.y_hi, 1e-6);
    }
}

TEST_F(OperandEvalTest, FieldPointPupilMapsReachTheRow)
{
    // Independent: the stop is on the mirror, so the exit pupil is the mirror's vertex and the
    // reference sphere about the focus has its vertex 500 from the image, on the axis. Moving a
    // grid ray along its own line to the entrance-pupil plane and counting that length into its
    // path leaves every optical path as it was: the RMS of the defocus stays 0.0232794 waves.
    const struct {
        bool ei, xi;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "ei " << c.ei << " xi " << c.xi);
        paraboloid("th -500.01");
        spot_sets(1, 17.0);
        field_point_record& p = field_point_table[0];
        if (c.ei) p.ei_record = ei_record_new();
        if (c.xi) p.xi_record = ei_record_new();
        EXPECT_NEAR(value(3), 0.0232794, 2e-6);
        const ray_record& q = diffraction_cache_table[0].ref_ray;
        EXPECT_EQ(q.ep_map, c.ei ? 1 : 0);
        EXPECT_EQ(q.xp_map, c.xi ? 1 : 0);
        if (c.xi) {
            EXPECT_NEAR(q.cofs[0], 0.0, 1e-9);
            EXPECT_NEAR(q.cofs[1], 0.0, 1e-9);
            EXPECT_NEAR(std::fabs(q.cofs[2]), 500.01, 1e-6);
        }
        // the program's own reference ray keeps its bytes
        EXPECT_EQ(reference_ray.ep_map, 0);
        EXPECT_EQ(reference_ray.xp_map, 0);
        field_point_record_free(p.ei_record);
        field_point_record_free(p.xi_record);
    }
}

// The polychromatic transfer function of an operand is the wavelength-weighted sum of the
// wavelengths' own transfer functions, each normalised to its zero-frequency value, the sum
// normalised again: formed here from one call per wavelength, it must be what the operand's
// evaluation gives on one thread and on several, to the bit.
TEST_F(OperandEvalTest, PolychromaticIsTheWeightedSumOfTheWavelengths)
{
    paraboloid("th -500.02");
    ASSERT_EQ(run({"wv 0.58756 0.48613 0.65627", "ww 1.0 2.0 0.5"}), 0) << message_buffer_text();
    spot_sets(1, 33.0, 0.0, 3);
    for (const int threads : {1, 4}) {
        set_trace_thread_count(threads);
        diffraction_cache_stale() = 1;
        value(3);  // the rebuild
        for (const int orientation : {0, 1}) {
            otf_request q;
            q.orientation = orientation;
            q.fmax = q.fstep = 85.0;
            q.shift_x = 2e-4;
            q.shift_y = -1e-4;
            double re[5], im[5];
            q.re = re;
            q.im = im;
            double sum_re[2] = {0, 0}, sum_im[2] = {0, 0};
            for (int w = 0; w < 3; w++) {
                ASSERT_EQ(otf_by_pupil_autocorrelation(q, w), 0);
                const double g = std::sqrt(re[0] * re[0] + im[0] * im[0]) / wavelengths[w].weight;
                const double f = std::fabs(g) < 1e-40 ? 1.0 : 1.0 / g;
                for (int i = 0; i < 2; i++) {
                    sum_re[i] += f * re[i];
                    sum_im[i] += f * im[i];
                }
            }
            const double g = std::sqrt(sum_re[0] * sum_re[0] + sum_im[0] * sum_im[0]);
            const double f = std::fabs(g) < 1e-40 ? 1.0 : 1.0 / g;
            ASSERT_EQ(otf_polychromatic(q), 0);
            EXPECT_EQ(re[1], f * sum_re[1]) << threads << " threads, orientation " << orientation;
            EXPECT_EQ(im[1], f * sum_im[1]) << threads << " threads, orientation " << orientation;
            EXPECT_GT(re[1], 0.5);
        }
    }
    set_trace_thread_count(0);
}

// On axis the paraboloid's grid is symmetric under the exchange of x and y, so the tangential
// lines (the grid's columns) must give the sagittal value.
TEST_F(OperandEvalTest, TangentialEqualsSagittalOnAxis)
{
    paraboloid("th -500.02");
    for (const double divisions : {33.0, 16.0}) {
        spot_sets(1, divisions);
        for (const int f : {34, 85, 170}) EXPECT_NEAR(value(2, f), value(1, f), 1e-12) << f;
    }
}
