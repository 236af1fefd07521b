// Image-quality tolerancing, engine 2 (RMS form), on the focused F/5 paraboloid (f 500, beam
// radius 50, one wavelength 0.58756, divisions 17) with an axial shift dzt 0.01 of the mirror
// and no default block, its field points taken from the ray set.
//
// Independent: a shift dz of a mirror in air changes the path of the ray at height h by
// 2 dz / (1 + h^2 / 4 f^2) (Fermat); with its mean removed over the grid its RMS is
// 0.0232799 waves (the closed form of that path change over the grid), so one record of an on-axis point holds the same
// entry as engine 1. The statistics follow from the uniform law (E x^2 = 1/3, E x^4 = 1/5)
// and the gamma law of shape M^2/S = 1.25, computed by hand in python3 (math.lgamma):
// m = 0.0121896, sigma = 0.0056626, m + 2 sigma = 0.0235148. A shift of a paraboloid is undone
// by a refocus, so a thickness compensator moves by the shift itself, 0.01, and its two-sigma
// travel is 2 sqrt(1/3) 0.01 = 0.0115470. Mode 1 with an allowed rise 0.01 from a perfect
// nominal has the budget (2 W0 + 0.01) 0.01 = 1e-4 of the squared RMS, so the scale is
// sqrt(1e-4 / 0.0232799^2) = 0.42956.
//
// The MTF forms at 85 cycles/mm (numbers computed apart from the program): the shift changes the
// tangential and the sagittal MTF alike by -0.0122503 for either sign, from a nominal 0.684951.
// A change a x^2 of the uniform law has m = a/3 = -0.0040834 and sigma = a sqrt(1/5 - 1/9) =
// 0.0036523, the range m -/+ 2 sigma = -0.0113881 .. 0.0032212, the MTF at two sigma
// 0.684951 + m - 2 sigma = 0.673563, and an allowed fall of 0.01 the scale
// sqrt(0.01 / 0.0122503) = 0.9034965.
#include "tests/diffops/diffops_fixture.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "diffops/install.h"
#include "lens/condition_records.h"
#include "lens/global_access.h"
#include "numeric/memory.h"
#include "lens/tolerance_services.h"
#include "lensfile/lens_reader.h"
#include "optim/install.h"
#include "raytrace/batch_trace.h"
#include "runtime/command_args.h"
#include "runtime/definitions.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/result_codes.h"
#include "tolerance/data/default_block.h"
#include "tolerance/install.h"
#include "tolerance/iq/install.h"
#include "tolerance/iq/iq_derivation.h"
#include "tolerance/iq/iq_engine1.h"
#include "tolerance/iq/iq_engine2.h"
#include "tolerance/data/tolerance_records.h"

namespace {

constexpr int dzt_block = 5;  // code 7

struct point {
    double fby, weight;
};

int answer = 0;
int answer_question(int, const char*) { return answer; }

class IqEngine2 : public DiffopsTest {
protected:
    static void SetUpTestSuite()
    {
        DiffopsTest::SetUpTestSuite();
        optimiser_install();
        tolerance_install();
        tolerance_iq_install();
        diffops_install();
    }
    void SetUp() override
    {
        DiffopsTest::SetUp();
        message_output_service.question_box = answer_question;
        answer = 0;
    }
    void TearDown() override
    {
        message_output_service.question_box = nullptr;
        tol_iq1.alloc_test.fail_after = -1;
        tol_iq2_release();
        tol_iq2.stale = 1;
        DiffopsTest::TearDown();
    }
    // The ray set's field points, each at (fby, 0, 0) with the full pupil.
    static void field_points(const std::vector<point>& points)
    {
        ASSERT_EQ(opt_tables_alloc(opt_table_code::rays_and_field_points), 0);
        while (fptmax < static_cast<int>(points.size()))
            ASSERT_EQ(opt_rayset_insert(rayset_kind::field_point, fptmax), 0);
        fptmax = static_cast<int>(points.size());
        for (size_t i = 0; i < points.size(); i++) {
            field_point_record& p = field_point_table[i];
            p = field_point_record{};
            p.fby = points[i].fby;
            p.pupil_x_min = p.pupil_y_min = -1.0;
            p.pupil_x_max = p.pupil_y_max = 1.0;
            p.weight = points[i].weight;
        }
    }
    static void set_dzt(int surface, double value)
    {
        tolerance_record* t = tol_record_ensure(surface);
        ASSERT_NE(t, nullptr);
        t->values[tol_field::dzt] = value;
        t->modes[tol_field::dzt] = tol_mode::set;
    }
    // The paraboloid with dzt 0.01 on the mirror, no default block and the field points.
    static void shifted_paraboloid(const std::vector<point>& points = {{0.0, 1.0}})
    {
        paraboloid();
        ASSERT_EQ(lens_update(nullptr), 0);
        set_dzt(1, 0.01);
        tol_default_block_free();
        field_points(points);
    }
    // Focused through a plane 100 before the image, whose thickness is the one compensator
    // (increment 0: its step is 0.001 x -100).
    static void refocused_paraboloid(const std::vector<point>& points = {{0.0, 1.0}})
    {
        paraboloid("th -400");
        ASSERT_EQ(run({"th -100", "nxt"}), 0) << message_buffer_text();
        ASSERT_EQ(lens_update(nullptr), 0);
        set_dzt(1, 0.01);
        tol_default_block_free();
        ASSERT_EQ(run({"VAR NEW", "V 1 2 0 TH", "END"}), 0) << message_buffer_text();
        variable_table[0].increment = 0.0;
        field_points(points);
    }
    // The Cooke triplet sample with its class defaults, three field points (0, 0.7, 1) and the
    // last thickness as the one compensator.
    static void triplet_with_focus_compensator()
    {
        lens_new();
        const std::string path = std::string(VK_ROOT_DIR) + "/public/len/cooke_triplet.len";
        ASSERT_EQ(read_lens_file_named(path.c_str(), nullptr), 0) << message_buffer_text();
        ASSERT_EQ(lens_update(nullptr), 0);
        field_points({{0.0, 1.0}, {0.7, 1.0}, {1.0, 1.0}});
        const std::string compensator = "V 1 " + std::to_string(lens.imsnbr - 1) + " 0 TH";
        ASSERT_EQ(run({"VAR NEW", compensator.c_str(), "END"}), 0) << message_buffer_text();
    }
    // The RMS form: mode, tables, detail, code, divisions, threshold, store.
    static int rms(int mode = 0, int tables = 1, int detail = 1, int code = 7,
                   double divisions = 17.0, double threshold = 0.0, int store = 0)
    {
        const std::string line = "iq_tolerance_fields_rms " + std::to_string(mode) + " " +
                                 std::to_string(tables) + " 0 0 " + std::to_string(detail) + " " +
                                 std::to_string(code) + " 0 1 " + std::to_string(divisions) +
                                 " 0.01 " + std::to_string(threshold) + " 0 " +
                                 std::to_string(store) + " 1 0";
        return run1(line.c_str());
    }
    // The RMS form called directly (mode, code, all wavelengths, wavelength, divisions, cross
    // terms), so that a refusal's own number comes back.
    static int direct(int mode, int code, int all = 0, int wavelength = 1, double divisions = 17.0,
                      int cross = 0)
    {
        value_record v[15] = {
            given_int_value(mode),  given_int_value(1),          given_int_value(0),
            given_int_value(0),     given_int_value(0),          given_int_value(code),
            given_int_value(all),   given_int_value(wavelength), given_real_value(divisions),
            given_real_value(0.01), given_real_value(0.0),       given_int_value(cross),
            given_int_value(0),     given_int_value(1),          given_int_value(0)};
        value_record* p[15];
        for (int i = 0; i < 15; i++) p[i] = &v[i];
        return run_as_command(iq2_command::rms, p, 15, tol_iq_engine2);
    }
    // The MTF forms (1 tangential, 2 sagittal, 3 both) called directly, so that a refusal's
    // own number comes back: mode, tables, table form, detail, code, frequency, cross terms.
    static int mtf(int form, int mode = 0, int tables = 1, int table_form = 0, int detail = 1,
                   int code = 7, double frequency = 85.0, int cross = 0, int threads = 0)
    {
        value_record v[16] = {
            given_int_value(mode),  given_int_value(tables), given_int_value(table_form),
            given_int_value(0),     given_int_value(detail), given_int_value(code),
            given_int_value(0),     given_int_value(1),      given_real_value(frequency),
            given_real_value(17.0), given_real_value(0.01),  given_real_value(0.0),
            given_int_value(cross), given_int_value(0),      given_int_value(1),
            given_int_value(0)};
        value_record* p[16];
        for (int i = 0; i < 16; i++) p[i] = &v[i];
        const int before = trace_thread_count();
        if (threads > 0) set_trace_thread_count(threads);
        const int r = run_as_command(iq2_command::rms + form, p, 16, tol_iq_engine2);
        set_trace_thread_count(before);
        return r;
    }
    static std::string printed_text()
    {
        std::string t;
        for (const std::string& l : entry_lines()) t += l + "\n";
        return t;
    }
    static const tol_iq1_entry& entry(int r, int block, int row)
    {
        return tol_iq2_stored.records[r][block * tol_iq1.rows + row];
    }
    static double plus_change(const tol_iq1_entry& e, int r)
    {
        const double V2 = tol_iq2_stored.nominal_square[r];
        return std::sqrt(std::max(0.0, V2 + e.second_order + e.first_order)) -
               std::sqrt(std::max(0.0, V2));
    }
};

TEST_F(IqEngine2, OneRecordEqualsEngine1)
{
    shifted_paraboloid();
    ASSERT_EQ(rms(), 0) << message_buffer_text();
    ASSERT_EQ(tol_iq2_stored.count, 1);
    const tol_iq1_entry e = entry(0, dzt_block, 1);
    ASSERT_TRUE(e.present);
    EXPECT_LT(tol_iq2_stored.nominal_square[0], 1e-12);
    EXPECT_NEAR(plus_change(e, 0), 0.0232799, 2e-6);
    EXPECT_NEAR(e.first_order, 0.0, 1e-12);
    EXPECT_NEAR(e.step, 0.01, 1e-15);
    double m = 0.0, s2 = 0.0;
    tol_iq2_rms_statistics(0, false, &m, &s2);
    EXPECT_NEAR(m, 0.0121896, 2e-6);
    EXPECT_NEAR(std::sqrt(s2), 0.0056626, 2e-6);
    const std::string text = printed_text();
    EXPECT_NE(text.find("  0.023        0.023"), std::string::npos) << text;
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    // Tables off: the tolerance list and the field summary (X = m + 2 sigma, m, sigma).
    entry_lines().clear();
    ASSERT_EQ(rms(0, 0), 0) << message_buffer_text();
    EXPECT_NE(printed_text().find("  0.024     0.012     0.006"), std::string::npos)
        << printed_text();
    // Engine 1 on the same point: the same change of the squared RMS.
    const double a2 = e.second_order;
    ASSERT_EQ(run1("iq_tolerance_rms 0 1 7 0 1 17 0.01 0 0 0 0 0 1 1"), 0) << message_buffer_text();
    ASSERT_EQ(tol_iq1.last_run.rows.size(), 1u);
    EXPECT_NEAR(tol_iq1.last_run.rows[0].values.second_order, a2, 1e-12 * a2);
    EXPECT_EQ(tol_iq2_stored.count, 0) << "engine 1 frees engine 2's results";
}

TEST_F(IqEngine2, ARefocusCompensatesTheShiftOverEqualRows)
{
    // One point, and the same point twice with weights 1 and 3: the weighted least squares of
    // equal rows does not depend on the weights.
    for (const std::vector<point>& points :
         {std::vector<point>{{0.0, 1.0}}, std::vector<point>{{0.0, 1.0}, {0.0, 3.0}}}) {
        SCOPED_TRACE(points.size());
        refocused_paraboloid(points);
        entry_lines().clear();
        ASSERT_EQ(rms(0, 1, 0), 0) << message_buffer_text();
        ASSERT_EQ(tol_iq2_stored.count, static_cast<int>(points.size()));
        for (int r = 0; r < tol_iq2_stored.count; r++) {
            const tol_iq1_entry& e = entry(r, dzt_block, 1);
            ASSERT_TRUE(e.present);
            EXPECT_LT(plus_change(e, r), 1e-6);
            ASSERT_NE(e.compensators, nullptr);
            EXPECT_NEAR(std::fabs(e.compensators[0] * tol_iq1.deriv_steps[0]), 0.01, 1e-7);
        }
        EXPECT_NEAR(
            2.0 * std::sqrt(tol_iq2_compensator_variance(0, 0)) * std::fabs(tol_iq1.deriv_steps[0]),
            0.0115470, 1e-7);
        const std::string text = printed_text();
        EXPECT_NE(text.find("0.011547"), std::string::npos) << text;
        EXPECT_EQ(variable_table[0].item_code, 3) << "the real variable table is back";
    }
}

TEST_F(IqEngine2, ReuseAndRescaling)
{
    shifted_paraboloid();
    ASSERT_EQ(rms(), 0) << message_buffer_text();
    EXPECT_EQ(tol_iq2.stale, 0);
    // A mark in an unused entry survives a run that reuses the stored results.
    tol_iq2_stored.records[0][0].extra_b = 42.0;
    entry_lines().clear();
    ASSERT_EQ(rms(), 0);
    const std::string first = printed_text();
    entry_lines().clear();
    ASSERT_EQ(rms(), 0);
    EXPECT_EQ(printed_text(), first) << "a repeated run prints the same text";
    EXPECT_EQ(tol_iq2_stored.records[0][0].extra_b, 42.0) << "nothing was recomputed";
    // Changing the threshold or the detail reuses; the divisions recompute.
    ASSERT_EQ(rms(0, 1, 0, 7, 17.0, 0.05), 0);
    EXPECT_EQ(tol_iq2_stored.records[0][0].extra_b, 42.0);
    // The tolerance doubled: rescaled, not traced.
    const tol_iq1_entry before = entry(0, dzt_block, 1);
    surfaces[1].tolerances->values[tol_field::dzt] = 0.02;
    ASSERT_EQ(rms(), 0);
    EXPECT_EQ(tol_iq2_stored.records[0][0].extra_b, 42.0);
    const tol_iq1_entry& e = entry(0, dzt_block, 1);
    EXPECT_DOUBLE_EQ(e.second_order, 4.0 * before.second_order);
    EXPECT_NEAR(e.second_order, 2.167807e-3, 2e-8);
    EXPECT_NEAR(plus_change(e, 0), 0.0465598, 4e-6);
    EXPECT_EQ(e.extra_a, 2.0);
    EXPECT_DOUBLE_EQ(e.step, 0.02);
    // Removed everywhere with a tolerance of 0.
    surfaces[1].tolerances->values[tol_field::dzt] = 0.0;
    ASSERT_EQ(rms(), 0);
    EXPECT_FALSE(entry(0, dzt_block, 1).present);
    // Other divisions recompute, and so does a changed field point.
    ASSERT_EQ(rms(0, 1, 1, 7, 15.0), 0);
    EXPECT_EQ(tol_iq2_stored.records[0][0].extra_b, 0.0);
    tol_iq2_stored.records[0][0].extra_b = 42.0;
    field_point_table[0].weight = 2.0;
    ASSERT_EQ(rms(0, 1, 1, 7, 15.0), 0);
    EXPECT_EQ(tol_iq2_stored.records[0][0].extra_b, 0.0);
}

TEST_F(IqEngine2, RescaledCompensatorMotion)
{
    refocused_paraboloid();
    ASSERT_EQ(rms(0, 1, 0), 0) << message_buffer_text();
    surfaces[1].tolerances->values[tol_field::dzt] = 0.02;
    ASSERT_EQ(rms(0, 1, 0), 0) << message_buffer_text();
    const tol_iq1_entry& e = entry(0, dzt_block, 1);
    EXPECT_NEAR(std::fabs(e.compensators[0] * tol_iq1.deriv_steps[0]), 0.02, 2e-7);
}

TEST_F(IqEngine2, DerivedToleranceOfAnAllowedRise)
{
    // Two identical records give the same scale; the default row of the air spaces lets the
    // derived tolerance stand unlimited and unrounded.
    shifted_paraboloid({{0.0, 1.0}, {0.0, 1.0}});
    ASSERT_EQ(tol_default_block_init(), 0);
    double* as = lens.tol_default_block->rows[tol_default_row::as].limits;
    as[0] = 1e-6;
    as[1] = 1.0;
    as[2] = 0.0;
    ASSERT_EQ(rms(1, 1, 1), 0) << message_buffer_text();
    for (int r = 0; r < 2; r++) EXPECT_NEAR(entry(r, dzt_block, 1).extra_a, 0.4295559, 2e-6);
    EXPECT_NE(printed_text().find(" 0.0043 "), std::string::npos) << printed_text();
    EXPECT_DOUBLE_EQ(surfaces[1].tolerances->values[tol_field::dzt], 0.01) << "store off";
}

TEST_F(IqEngine2, ConfigurationsAndWeights)
{
    // Two configurations, the second switched off in its weight record: its records appear
    // nowhere.
    shifted_paraboloid();
    lens.maxcfg = 2;
    lens.config_weights =
        static_cast<config_weight_row*>(mem_alloc_array(3, sizeof(config_weight_row)));
    ASSERT_NE(lens.config_weights, nullptr);
    lens.config_weight_count = 3;
    for (int c = 0; c < 3; c++) lens.config_weights[c] = {1.0, uint8_t(c != 2)};
    entry_lines().clear();
    ASSERT_EQ(rms(), 0) << message_buffer_text();
    ASSERT_EQ(tol_iq2_stored.count, 2);
    EXPECT_TRUE(entry(0, dzt_block, 1).present);
    EXPECT_FALSE(entry(1, dzt_block, 1).present);
    EXPECT_EQ(printed_text().find("Configuration 2"), std::string::npos) << printed_text();
    EXPECT_EQ(lens.cfg, 1);
}

TEST_F(IqEngine2, ACompensatorWithoutRowsGetsNoMotion)
{
    // The second configuration is switched off, so its thickness compensator has no computed
    // row in any used record: LU finds the matrix singular, the pseudo-inverse gives it 0 and
    // the first configuration's refocus still removes the change.
    refocused_paraboloid();
    lens.maxcfg = 2;
    lens.config_weights =
        static_cast<config_weight_row*>(mem_alloc_array(3, sizeof(config_weight_row)));
    ASSERT_NE(lens.config_weights, nullptr);
    lens.config_weight_count = 3;
    for (int c = 0; c < 3; c++) lens.config_weights[c] = {1.0, uint8_t(c != 2)};
    ASSERT_EQ(run({"VAR NEW", "V 1 2 1 TH", "V 2 2 2 TH", "END"}), 0) << message_buffer_text();
    ASSERT_EQ(variable_last, 1);
    variable_table[0].increment = variable_table[1].increment = 0.0;
    ASSERT_EQ(rms(0, 1, 0), 0) << message_buffer_text();
    const tol_iq1_entry& e = entry(0, dzt_block, 1);
    ASSERT_TRUE(e.present);
    EXPECT_LT(plus_change(e, 0), 1e-6);
    EXPECT_NEAR(std::fabs(e.compensators[0] * tol_iq1.deriv_steps[0]), 0.01, 1e-7);
    EXPECT_EQ(e.compensators[1], 0.0);
}

TEST_F(IqEngine2, TheFrontRemembersItsOptions)
{
    shifted_paraboloid();
    int32_t kept_ints[14];
    std::copy(std::begin(iq_option_ints), std::end(iq_option_ints), kept_ints);
    const double kept_delta = iq_option_delta;
    // Form 4 only remembers: tables on, per-field tables, detail 1, code 7, one wavelength.
    entry_lines().clear();
    ASSERT_EQ(run1("image_quality_tolerancing_fields 4 0 1 0 0 1 7 0 1 50 17 0.02 0 0 0 1 0"), 0)
        << message_buffer_text();
    EXPECT_TRUE(printed_text().empty()) << printed_text();
    EXPECT_EQ(tol_iq2_stored.count, 0);
    EXPECT_EQ(iq_option_ints[2], 1);
    EXPECT_EQ(iq_option_ints[6], 7);
    EXPECT_EQ(iq_option_delta, 0.02);
    // Form 0 with everything else left out runs the RMS form with the remembered options.
    ASSERT_EQ(run1("image_quality_tolerancing_fields 0"), 0) << message_buffer_text();
    EXPECT_EQ(iq_option_ints[0], 0);
    ASSERT_EQ(tol_iq2_stored.count, 1);
    EXPECT_TRUE(entry(0, dzt_block, 1).present);
    EXPECT_NE(printed_text().find("Point 1:"), std::string::npos) << printed_text();
    std::copy(std::begin(kept_ints), std::end(kept_ints), iq_option_ints);
    iq_option_delta = kept_delta;
}

TEST_F(IqEngine2, SymmetricFieldsAndBadInput)
{
    // Two points on +y of a lens not marked symmetric: the question; Cancel prints nothing and
    // leaves the results to be recomputed.
    shifted_paraboloid({{0.5, 1.0}, {1.0, 1.0}});
    lens.syms = 2;
    ASSERT_EQ(lens_update(nullptr), 0);
    ASSERT_EQ(lens.lensym, 0);
    answer = result_silent_abort;
    entry_lines().clear();
    EXPECT_EQ(rms(), 0);
    EXPECT_TRUE(printed_text().empty()) << printed_text();
    EXPECT_EQ(tol_iq2.stale, 1);
    answer = 0;
    ASSERT_EQ(rms(), 0) << message_buffer_text();
    EXPECT_EQ(tol_iq2.symmetric_fields, 0);
    // A point below the axis: no question, the mode off.
    field_points({{-1.0, 1.0}});
    answer = result_silent_abort;
    tol_iq2.stale = 1;
    ASSERT_EQ(rms(), 0) << message_buffer_text();
    EXPECT_EQ(tol_iq2.symmetric_fields, 0);
    // No field point at all.
    entry_lines().clear();
    EXPECT_EQ(direct(0, 30), -3336);
    EXPECT_EQ(direct(0, 7, 0, 0), -9998) << "wavelength 0";
    EXPECT_EQ(direct(0, 7, 0, 1, 0.0), -3679) << "divisions 0";
    fptmax = 0;
    EXPECT_EQ(direct(0, 7), -3375);
    EXPECT_TRUE(printed_text().empty()) << printed_text();
}

TEST_F(IqEngine2, EveryFailedAllocationEndsCleanly)
{
    refocused_paraboloid({{0.0, 1.0}, {0.5, 1.0}});
    int failures = 0;
    for (int k = 0; k < 400; k++) {
        SCOPED_TRACE(k);
        tol_iq2.stale = 1;
        tol_iq1.alloc_test.fail_after = k;
        const int r = direct(0, 7);
        tol_iq1.alloc_test.fail_after = -1;
        if (r == 0) break;
        failures++;
        EXPECT_EQ(r, -10);
        EXPECT_EQ(lens.cfg, 1);
        EXPECT_EQ(variable_table[0].item_code, 3);
    }
    EXPECT_GT(failures, 5);
    tol_iq2.stale = 1;
    ASSERT_EQ(rms(0, 1, 0), 0) << message_buffer_text();
}

// Every way out of a run leaves the optimiser's rows of its two spot sets in place and the
// starting configuration current: a finished run, Cancel on the question, each refusal and
// each failed allocation.
TEST_F(IqEngine2, EveryExitLeavesTheOptimisersRows)
{
    shifted_paraboloid({{0.5, 1.0}, {1.0, 1.0}});
    lens.syms = 2;
    ASSERT_EQ(lens_update(nullptr), 0);
    spot_sets(2, 9.0);
    const int rows = (spot_set_last + 1) * std::max(lens.maxcfg, 1);
    ASSERT_EQ(rows, 2);
    const auto expect_rows_back = [&](const char* exit) {
        EXPECT_EQ(diffraction_cache_count, rows) << exit;
        EXPECT_EQ(lens.cfg, 1) << exit;
    };
    ASSERT_EQ(direct(0, 7), 0) << message_buffer_text();
    expect_rows_back("finished");
    answer = result_silent_abort;
    tol_iq2.stale = 1;
    EXPECT_EQ(direct(0, 7), 0);
    expect_rows_back("Cancel on the question");
    answer = 0;
    EXPECT_EQ(direct(0, 7, 0, 0), -9998);
    expect_rows_back("wavelength 0");
    EXPECT_EQ(direct(0, 7, 0, 1, 0.0), -3679);
    expect_rows_back("divisions 0");
    EXPECT_EQ(direct(0, 30), -3336);
    expect_rows_back("code 30");
    int failures = 0;
    for (int k = 0; k < 400; k++) {
        SCOPED_TRACE(k);
        tol_iq2.stale = 1;
        tol_iq1.alloc_test.fail_after = k;
        const int r = direct(0, 7);
        tol_iq1.alloc_test.fail_after = -1;
        expect_rows_back("failed allocation");
        if (r == 0) break;
        EXPECT_EQ(r, -10);
        failures++;
    }
    EXPECT_GT(failures, 2);
    fptmax = 0;
    EXPECT_EQ(direct(0, 7), -3375);
    expect_rows_back("no field point");
}

// Counts the diffraction cache's allocations of one successful run, then runs again with each
// of them failing in turn: every such run ends with -10 and the starting configuration.
void expect_every_cache_failure_ends_out_of_memory(const std::function<int()>& run_once)
{
    constexpr int plenty = 1000000;
    tol_iq2.stale = 1;
    diffraction_alloc_test.fail_after = plenty;
    ASSERT_EQ(run_once(), 0) << message_buffer;
    const int made = plenty - diffraction_alloc_test.fail_after;
    ASSERT_GT(made, 5);
    for (int k = 0; k < made; k++) {
        SCOPED_TRACE(k);
        tol_iq2.stale = 1;
        diffraction_alloc_test.fail_after = k;
        const int r = run_once();
        diffraction_alloc_test.fail_after = -1;
        EXPECT_EQ(r, -10);
        EXPECT_EQ(lens.cfg, 1);
    }
}

TEST_F(IqEngine2, EveryFailedCacheAllocationWithCrossTermsEndsOutOfMemory)
{
    // The cache's own allocations, with cross terms on: the single-precision copies of the
    // compensated changes that the pair products need among them. A run where one failed
    // must not print its statistics as if the pairs were there. Without spot sets no
    // optimiser's cache is rebuilt, so every allocation counted belongs to the run.
    refocused_paraboloid({{0.0, 1.0}, {0.5, 1.0}});
    set_dzt(2, 0.02);
    expect_every_cache_failure_ends_out_of_memory([] { return direct(0, 7, 0, 1, 17.0, 1); });
}

TEST_F(IqEngine2, TheSameTablesOnOneThreadAndOnMany)
{
    // The Cooke triplet with its class defaults, three wavelengths, three field points and the
    // last thickness as a compensator: every code, with cross terms.
    ASSERT_NO_FATAL_FAILURE(triplet_with_focus_compensator());
    const int threads_before = trace_thread_count();
    std::string text[2];
    for (int pass = 0; pass < 2; pass++) {
        set_trace_thread_count(pass == 0 ? 1 : 4);
        tol_iq2.stale = 1;
        entry_lines().clear();
        ASSERT_EQ(run1("iq_tolerance_fields_rms 0 1 0 0 0 29 1 1 9 0.01 0 1 0 1 0"), 0)
            << message_buffer_text();
        text[pass] = printed_text();
    }
    set_trace_thread_count(threads_before);
    EXPECT_EQ(text[0], text[1]);
    EXPECT_EQ(text[0].find("nan"), std::string::npos) << text[0];
    EXPECT_GT(text[0].size(), 2000u);
}

TEST_F(IqEngine2, SevenCompensatorColumns)
{
    // The Cooke triplet with seven compensators and the air spaces' thickness tolerances.
    lens_new();
    const std::string path = std::string(VK_ROOT_DIR) + "/public/len/cooke_triplet.len";
    ASSERT_EQ(read_lens_file_named(path.c_str(), nullptr), 0) << message_buffer_text();
    ASSERT_EQ(lens_update(nullptr), 0);
    field_points({{0.0, 1.0}, {0.7, 1.0}});
    std::vector<std::string> lines = {"VAR NEW", "V 1 6 0 TH"};
    for (int v = 2; v <= 7; v++)
        lines.push_back("V " + std::to_string(v) + " " + std::to_string(8 - v) + " 0 CV");
    lines.push_back("END");
    std::vector<const char*> cmds;
    for (const std::string& l : lines) cmds.push_back(l.c_str());
    for (const char* c : cmds) ASSERT_EQ(run1(c), 0) << c << message_buffer_text();
    ASSERT_EQ(variable_last, 6);
    for (const int form : {0, 1}) {
        SCOPED_TRACE(form);
        entry_lines().clear();
        const std::string line =
            "iq_tolerance_fields_rms 0 1 " + std::to_string(form) + " 0 0 5 1 1 9 0.01 0 0 1 1 0";
        ASSERT_EQ(run1(line.c_str()), 0) << message_buffer_text();
        const std::string text = printed_text();
        EXPECT_NE(text.find("    1/6         2/7          3           4           5\n"),
                  std::string::npos)
            << text;
        // Compensators 6 and 7 continue the first line of an entry on the next one, after 53
        // blanks in the item table of a record; the summary table's second line of an entry
        // (the second record) carries them instead.
        const std::string continuation = "\n" + std::string(form == 0 ? 53 : 58, ' ');
        const size_t at = text.find(continuation);
        if (form == 0) {
            ASSERT_NE(at, std::string::npos) << text;
            const std::string rest = text.substr(at + continuation.size(), 12);
            EXPECT_NE(rest.find_first_of("-0123456789"), std::string::npos) << rest;
            EXPECT_LT(rest.find_first_of("-0123456789"), 6u) << rest;
        } else {
            EXPECT_NE(text.find("\n" + std::string(29, ' ') + "      2  "), std::string::npos)
                << text;
        }
    }
}

TEST_F(IqEngine2, SevenCompensatorColumnsOfBothDirections)
{
    // One field point: every entry has one line per table, so compensators 5 to 7 of the
    // summary table come on a leftover line of 74 blanks in four columns of groups of four.
    lens_new();
    const std::string path = std::string(VK_ROOT_DIR) + "/public/len/cooke_triplet.len";
    ASSERT_EQ(read_lens_file_named(path.c_str(), nullptr), 0) << message_buffer_text();
    ASSERT_EQ(lens_update(nullptr), 0);
    field_points({{0.0, 1.0}});
    std::vector<std::string> lines = {"VAR NEW", "V 1 6 0 TH"};
    for (int v = 2; v <= 7; v++)
        lines.push_back("V " + std::to_string(v) + " " + std::to_string(8 - v) + " 0 CV");
    lines.push_back("END");
    for (const std::string& l : lines) ASSERT_EQ(run1(l.c_str()), 0) << l << message_buffer_text();
    entry_lines().clear();
    ASSERT_EQ(mtf(3, 0, 1, 1, 0, 5, 30.0), 0) << message_buffer_text();
    const std::string text = printed_text();
    EXPECT_NE(text.find("     1/5         2/6         3/7          4\n"), std::string::npos)
        << text;
    const std::string leftover = "\n" + std::string(74, ' ');
    const size_t at = text.find(leftover);
    ASSERT_NE(at, std::string::npos) << text;
    const std::string rest = text.substr(at + leftover.size(), 12);
    EXPECT_LT(rest.find_first_of("-0123456789"), 6u) << rest;
}

TEST_F(IqEngine2, MtfRecordStatisticsStayWithinZeroAndOne)
{
    // One MTF record of nominal 0.95 with an entry a x^2 + b x of the uniform law, a = -0.02,
    // b = 0.07: its changes +0.05 and -0.09 keep the MTF within 0..1, m = a/3 and sigma^2 =
    // (1/5 - 1/9) a^2 + b^2/3 (by hand). The range m + 2 sigma = 0.075 would lift the MTF past
    // 1 and is lowered to 0.05; X = 0.95 + m - 2 sigma.
    tol_iq1.rows = 2;
    ASSERT_EQ(tol_iq2_alloc_entries(1), 0);
    tol_iq2_stored.form = 1;
    tol_iq2_stored.nominal_mtf = static_cast<double*>(mem_alloc_array(1, sizeof(double)));
    ASSERT_NE(tol_iq2_stored.nominal_mtf, nullptr);
    tol_iq2_stored.nominal_mtf[0] = 0.95;
    tol_iq1_entry& e = tol_iq2_stored.records[0][0];
    e.present = 1;
    e.second_order = -0.02;
    e.first_order = 0.07;
    const double m_hand = -0.02 / 3.0;
    const double s_hand = std::sqrt((0.2 - 1.0 / 9.0) * 0.0004 + 0.0049 / 3.0);
    double m = 0.0, s2 = 0.0;
    tol_iq2_mtf_statistics(0, false, &m, &s2);
    EXPECT_NEAR(m, m_hand, 1e-15);
    EXPECT_NEAR(std::sqrt(s2), s_hand, 1e-15);
    EXPECT_FALSE(tol_iq2_out_of_range(0, 0));
    preference_set_flag(65, 1);
    entry_lines().clear();
    tol_iq2_print_record_summary(0, false, false, 0.0);
    tol_iq2_print_record_statistics(0, false, 0.0);
    std::string text = printed_text();
    EXPECT_NE(text.find("-0.088   to  0.050"), std::string::npos) << text;
    EXPECT_NE(text.find("  0.862    -0.007     0.041"), std::string::npos) << text;

    // An entry whose model lifts the MTF past 1 at +t (0.06 + 0.05 = 0.11) is listed and
    // counted as the quadratic through its changes held within range: +0.05 and 0.01, a' =
    // 0.03, b' = 0.02.
    e.second_order = 0.06;
    e.first_order = 0.05;
    double plus = 0.0, minus = 0.0;
    tol_iq2_changes(0, 0, &plus, &minus);
    EXPECT_NEAR(plus, 0.05, 1e-15);
    EXPECT_NEAR(minus, 0.01, 1e-15);
    EXPECT_TRUE(tol_iq2_out_of_range(0, 0));
    tol_iq2_mtf_statistics(0, false, &m, &s2);
    EXPECT_NEAR(m, 0.01, 1e-15);
    EXPECT_NEAR(s2, (0.2 - 1.0 / 9.0) * 0.0009 + 0.0004 / 3.0, 1e-15);

    // Changes far beyond the nominal: each held at -0.95, the quadratic through them a' =
    // -0.95 of mean -0.95/3. Four such entries: the record's expected change is held at -0.95
    // (an MTF of 0) with no spread, as a measure within 0..1 of mean 0 has none.
    for (int k = 0; k < 4; k++) {
        tol_iq1_entry& g = tol_iq2_stored.records[0][k];
        g = tol_iq1_entry{};
        g.present = k == 0 ? 1 : 0;
        g.second_order = -3.0;
        g.first_order = 0.5;
    }
    tol_iq2_changes(0, 0, &plus, &minus);
    EXPECT_DOUBLE_EQ(plus, -0.95);
    EXPECT_DOUBLE_EQ(minus, -0.95);
    tol_iq2_mtf_statistics(0, false, &m, &s2);
    EXPECT_NEAR(m, -0.95 / 3.0, 1e-15);
    for (int k = 0; k < 4; k++) tol_iq2_stored.records[0][k].present = 1;
    tol_iq2_mtf_statistics(0, false, &m, &s2);
    EXPECT_DOUBLE_EQ(m, -0.95);
    EXPECT_EQ(s2, 0.0);
    tol_iq2_release();

    // The threshold: of changes -0.04 and -0.06, at 0.05 only the fall of 0.06 is listed.
    tol_iq1.rows = 2;
    ASSERT_EQ(tol_iq2_alloc_entries(1), 0);
    tol_iq2_stored.form = 1;
    tol_iq2_stored.nominal_mtf = static_cast<double*>(mem_alloc_array(1, sizeof(double)));
    ASSERT_NE(tol_iq2_stored.nominal_mtf, nullptr);
    tol_iq2_stored.nominal_mtf[0] = 0.95;
    tol_iq2_stored.records[0][0].present = 1;
    tol_iq2_stored.records[0][0].second_order = -0.04;
    tol_iq2_stored.records[0][1].present = 1;
    tol_iq2_stored.records[0][1].second_order = -0.06;
    int list[25], worst[25];
    double keys[25];
    ASSERT_EQ(tol_iq2_order_by_change(0.05, list, keys, worst, true, 0), 1);
    EXPECT_EQ(list[0], 1);
    EXPECT_EQ(worst[0], 0);
    tol_iq2_release();
}

TEST_F(IqEngine2, GradesAndDashes)
{
    shifted_paraboloid();
    ASSERT_EQ(tol_default_block_init(), 0);
    tol_iq1.rows = 2;
    double* l = lens.tol_default_block->rows[tol_entry_default_row(dzt_block * 2 + 1)].limits;
    // A tolerance equal to r1 is grade 1, equal to max grade 3, above max grade 4.
    EXPECT_EQ(tol_iq2_tolerance_grade(dzt_block, 1, l[3]), 1);
    EXPECT_EQ(tol_iq2_tolerance_grade(dzt_block, 1, l[1]), 3);
    EXPECT_EQ(tol_iq2_tolerance_grade(dzt_block, 1, l[1] * 2.0 + 1.0), 4);
    tol_default_block_free();
    EXPECT_EQ(tol_iq2_tolerance_grade(dzt_block, 1, 0.01), 5);
    tol_iq1.rows = 0;
    int first = 0, end = 0;
    tol_iq1.rows = 3;
    EXPECT_EQ(tol_iq2_entry_range(27, &first, &end), 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(end, 75);
    EXPECT_EQ(tol_iq2_entry_range(30, &first, &end), 1);
    tol_iq1.rows = 0;
    // With Print_zero off a zero standard deviation prints as a dash: one entry whose change
    // is linear only has no variance when its first-order part is 0.
    shifted_paraboloid();
    surfaces[1].tolerances->values[tol_field::dzt] = 0.0;
    preference_set_flag(65, 0);
    entry_lines().clear();
    ASSERT_EQ(rms(), 0) << message_buffer_text();
    EXPECT_NE(printed_text().find("   --  "), std::string::npos) << printed_text();
}

TEST_F(IqEngine2, MtfFormsOfOneRecord)
{
    shifted_paraboloid();
    // Both directions: a tangential record and its sagittal twin.
    entry_lines().clear();
    ASSERT_EQ(mtf(3), 0) << message_buffer_text();
    ASSERT_EQ(tol_iq2_stored.count, 2);
    for (int r = 0; r < 2; r++) {
        SCOPED_TRACE(r);
        const tol_iq1_entry& e = entry(r, dzt_block, 1);
        ASSERT_TRUE(e.present);
        EXPECT_NEAR(e.second_order + e.first_order, -0.0122503, 5e-6);
        EXPECT_NEAR(e.second_order - e.first_order, -0.0122503, 5e-6);
        EXPECT_NEAR(tol_iq2_stored.nominal_mtf[r], 0.684951, 1e-6);
        double m = 0.0, s2 = 0.0;
        tol_iq2_mtf_statistics(r, false, &m, &s2);
        EXPECT_NEAR(m, -0.0040834, 2e-6);
        EXPECT_NEAR(std::sqrt(s2), 0.0036523, 2e-6);
        EXPECT_NEAR(m - 2.0 * std::sqrt(s2), -0.0113881, 5e-6);
        EXPECT_NEAR(m + 2.0 * std::sqrt(s2), 0.0032212, 5e-6);
    }
    std::string text = printed_text();
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    // The line shows T+, T-, S+ and S-; the pair summary both columns.
    EXPECT_NE(text.find(" -0.012  -0.012    -0.012  -0.012"), std::string::npos) << text;
    EXPECT_NE(text.find("  0.685                    0.685\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" -0.011 to  0.003      -0.011 to  0.003"), std::string::npos) << text;
    // One direction with tables off: the field summary's MTF at two sigma.
    for (const int form : {1, 2}) {
        SCOPED_TRACE(form);
        entry_lines().clear();
        ASSERT_EQ(mtf(form, 0, 0), 0) << message_buffer_text();
        ASSERT_EQ(tol_iq2_stored.count, 1);
        double m = 0.0, s2 = 0.0;
        tol_iq2_mtf_statistics(0, false, &m, &s2);
        EXPECT_NEAR(tol_iq2_stored.nominal_mtf[0] + m - 2.0 * std::sqrt(s2), 0.673563, 5e-6);
        text = printed_text();
        EXPECT_NE(text.find("  0.685     0.674    -0.004     0.004"), std::string::npos) << text;
    }
    // A frequency beyond the cut-off (1 / (0.00058756 F/5) = 340 per mm): no nominal MTF.
    entry_lines().clear();
    EXPECT_EQ(mtf(3, 0, 1, 0, 1, 7, 400.0), -3321);
    EXPECT_EQ(mtf(1, 0, 1, 0, 1, 7, 0.0), -3678) << "frequency 0";
    EXPECT_EQ(lens.cfg, 1);
    // The front runs form 3 with the frequency as its argument 9.
    int32_t kept_ints[14];
    std::copy(std::begin(iq_option_ints), std::end(iq_option_ints), kept_ints);
    const double kept_delta = iq_option_delta;
    ASSERT_EQ(run1("image_quality_tolerancing_fields 3 0 1 0 0 1 7 0 1 85 17 0.01 0 0 0 1 0"), 0)
        << message_buffer_text();
    std::copy(std::begin(kept_ints), std::end(kept_ints), iq_option_ints);
    iq_option_delta = kept_delta;
    ASSERT_EQ(tol_iq2_stored.count, 2);
    EXPECT_NEAR(entry(1, dzt_block, 1).second_order, -0.0122503, 5e-6);
    EXPECT_DOUBLE_EQ(lens.spot_setup_record ? lens.spot_setup_record->sdtf : 85.0, 85.0);
}

TEST_F(IqEngine2, MtfDerivedToleranceOfAnAllowedFall)
{
    // Two identical records of both directions give the same scale: an allowed fall of 0.01
    // of a change -0.0122503 x^2.
    shifted_paraboloid({{0.0, 1.0}, {0.0, 1.0}});
    ASSERT_EQ(tol_default_block_init(), 0);
    double* as = lens.tol_default_block->rows[tol_default_row::as].limits;
    as[0] = 1e-6;
    as[1] = 1.0;
    as[2] = 0.0;
    for (const int form : {1, 3}) {
        SCOPED_TRACE(form);
        ASSERT_EQ(mtf(form, 1), 0) << message_buffer_text();
        for (int r = 0; r < tol_iq2_stored.count; r++)
            EXPECT_NEAR(entry(r, dzt_block, 1).extra_a, 0.9034965, 2e-6);
    }
    EXPECT_DOUBLE_EQ(surfaces[1].tolerances->values[tol_field::dzt], 0.01) << "store off";
}

TEST_F(IqEngine2, MtfReuseAndRescaling)
{
    shifted_paraboloid();
    ASSERT_EQ(mtf(3), 0) << message_buffer_text();
    tol_iq2_stored.records[0][0].extra_b = 42.0;
    entry_lines().clear();
    ASSERT_EQ(mtf(3), 0);
    const std::string first = printed_text();
    entry_lines().clear();
    ASSERT_EQ(mtf(3), 0);
    EXPECT_EQ(printed_text(), first);
    EXPECT_EQ(tol_iq2_stored.records[0][0].extra_b, 42.0) << "nothing was recomputed";
    // The tolerance doubled: both directions rescaled by 4, not traced.
    const double before = entry(1, dzt_block, 1).second_order;
    surfaces[1].tolerances->values[tol_field::dzt] = 0.02;
    ASSERT_EQ(mtf(3), 0);
    EXPECT_EQ(tol_iq2_stored.records[0][0].extra_b, 42.0);
    EXPECT_DOUBLE_EQ(entry(1, dzt_block, 1).second_order, 4.0 * before);
    // Another frequency or form recomputes.
    ASSERT_EQ(mtf(3, 0, 1, 0, 1, 7, 60.0), 0);
    EXPECT_EQ(tol_iq2_stored.records[0][0].extra_b, 0.0);
    tol_iq2_stored.records[0][0].extra_b = 42.0;
    ASSERT_EQ(mtf(1, 0, 1, 0, 1, 7, 60.0), 0);
    EXPECT_EQ(tol_iq2_stored.count, 1);
    EXPECT_EQ(tol_iq2_stored.records[0][0].extra_b, 0.0);
}

TEST_F(IqEngine2, EveryFailedCacheAllocationOfBothMtfDirectionsEndsOutOfMemory)
{
    // The twins' copies, the kept phasors, the compacted indices and the mixed terms among the
    // cache's allocations: a run where one failed ends with -10 and the starting configuration.
    refocused_paraboloid({{0.0, 1.0}, {0.5, 1.0}});
    set_dzt(2, 0.02);
    expect_every_cache_failure_ends_out_of_memory([] { return mtf(3, 0, 1, 0, 0, 7, 85.0, 1); });
}

TEST_F(IqEngine2, MtfTablesTheSameOnOneThreadAndOnMany)
{
    // The Cooke triplet, three field points and a focus compensator, every code with cross
    // terms, both MTF directions and every table form.
    ASSERT_NO_FATAL_FAILURE(triplet_with_focus_compensator());
    for (const int form : {1, 3}) {
        SCOPED_TRACE(form);
        std::string text[2];
        for (int pass = 0; pass < 2; pass++) {
            tol_iq2.stale = 1;
            entry_lines().clear();
            ASSERT_EQ(mtf(form, 0, 1, 0, 0, 29, 30.0, 1, pass == 0 ? 1 : 4), 0)
                << message_buffer_text();
            ASSERT_EQ(mtf(form, 0, 1, 1, 0, 29, 30.0, 1), 0);
            ASSERT_EQ(mtf(form, 0, 1, 2, 1, 29, 30.0, 1), 0);
            ASSERT_EQ(mtf(form, 0, 0, 0, 0, 29, 30.0, 1), 0);
            text[pass] = printed_text();
        }
        EXPECT_EQ(text[0], text[1]);
        EXPECT_EQ(text[0].find("nan"), std::string::npos) << text[0];
        EXPECT_GT(text[0].size(), 2000u);
    }
}

}  // namespace

namespace {

TEST(IqEngine2Sort, StableRunsAndPairs)
{
    tol_iq1.rows = 2;  // blocks of two rows: block 8 is entries 16, 17; its y twin block 9 18, 19
    {
        // Equal keys in ascending entry order, whatever the order before.
        int list[4] = {18, 1, 16, 3};
        double keys[4] = {1.0, 1.0, 1.0, 0.5};
        ASSERT_EQ(tol_sort_entries(4, list, keys, false, nullptr, false), 0);
        EXPECT_EQ(std::vector<int>(list, list + 4), (std::vector<int>{3, 1, 16, 18}));
    }
    {
        // A pair comes together even with another entry of its key between them.
        int list[4] = {19, 18, 17, 16};
        double keys[4] = {1.0, 1.0, 1.0, 1.0};
        ASSERT_EQ(tol_sort_entries(4, list, keys, false, nullptr, true), 0);
        EXPECT_EQ(std::vector<int>(list, list + 4), (std::vector<int>{16, 18, 17, 19}));
    }
    {
        // Descending keys, equal keys still in ascending entry order, the companion along.
        int list[3] = {5, 3, 1};
        double keys[3] = {2.0, 1.0, 2.0};
        int worst[3] = {50, 30, 10};
        ASSERT_EQ(tol_sort_entries(3, list, keys, true, worst, false), 0);
        EXPECT_EQ(std::vector<int>(list, list + 3), (std::vector<int>{1, 5, 3}));
        EXPECT_EQ(std::vector<int>(worst, worst + 3), (std::vector<int>{10, 50, 30}));
    }
    tol_iq1.rows = 0;
}

}  // namespace
