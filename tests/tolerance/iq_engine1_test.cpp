// Image-quality tolerancing, engine 1, on the focused F/5 paraboloid (f 500, beam radius 50,
// one wavelength 0.58756, divisions 17, field 0 0 0) whose only tolerance is an axial shift
// dzt 0.01 of the mirror.
//
// Independent: a shift dz of a mirror in air changes the path of the ray at height h by
// 2 dz / (1 + h^2 / 4 f^2) (Fermat, N_z^2 = 1/(1 + u)); with its mean removed over the grid its
// RMS is 0.0232799 waves (the closed form of that path change over the grid), so the change of the squared RMS is
// 5.41952e-4 waves^2 and the first-order part is 0 (the nominal wavefront is perfect). A shift
// of a paraboloid is undone exactly by a refocus, so a thickness compensator removes it with a
// motion of 0.01. The transfer-function terms at 85 c/mm are those of the diffops tolerancing
// test (nominal 0.684951, second order -0.0122503). The statistics are those of the moments of
// the uniform law (E x^2 = 1/3, E x^4 = 1/5) and the gamma law of shape M^2/S, computed by hand
// in python3 (math.lgamma).
#include "tests/diffops/diffops_fixture.h"

#include <cmath>
#include <string>
#include <vector>

#include "diffops/diffraction_cache.h"
#include "diffops/install.h"
#include "lens/condition_records.h"
#include "lens/tolerance_services.h"
#include "lensfile/lens_reader.h"
#include "optim/install.h"
#include "optim/operand_component.h"
#include "raytrace/batch_trace.h"
#include "runtime/command_args.h"
#include "runtime/definitions.h"
#include "tolerance/install.h"
#include "tolerance/iq/install.h"
#include "tolerance/iq/iq_derivation.h"
#include "tolerance/iq/iq_engine1.h"
#include "tolerance/iq/iq_setup.h"
#include "tolerance/iq/tol_diffraction_eval.h"
#include "tolerance/perturbation.h"
#include "tolerance/data/tolerance_records.h"
#include "messages/optimisation.h"

namespace {

class IqEngine1 : public DiffopsTest {
protected:
    static void SetUpTestSuite()
    {
        DiffopsTest::SetUpTestSuite();
        optimiser_install();
        tolerance_install();
        tolerance_iq_install();
        diffops_install();
    }
    void TearDown() override
    {
        tol_iq1.alloc_test.fail_after = -1;
        diffraction_alloc_test.fail_after = -1;
        DiffopsTest::TearDown();
    }
    // The Cooke triplet sample with its class defaults and its last thickness as the one
    // compensator.
    static void triplet_with_compensator()
    {
        lens_new();
        const std::string path = std::string(VK_ROOT_DIR) + "/public/len/cooke_triplet.len";
        ASSERT_EQ(read_lens_file_named(path.c_str(), nullptr), 0) << message_buffer_text();
        ASSERT_EQ(lens_update(nullptr), 0);
        const std::string compensator = "V 1 " + std::to_string(lens.imsnbr - 1) + " 0 TH";
        ASSERT_EQ(run({"VAR NEW", compensator.c_str(), "END"}), 0) << message_buffer_text();
    }
    // The paraboloid with dzt 0.01 on the mirror and no default block.
    static void shifted_paraboloid()
    {
        paraboloid();
        ASSERT_EQ(lens_update(nullptr), 0);
        tolerance_record* t = tol_record_ensure(1);
        ASSERT_NE(t, nullptr);
        t->values[tol_field::dzt] = 0.01;
        t->modes[tol_field::dzt] = tol_mode::set;
        tol_default_block_free();
    }
    // The paraboloid focused through a plane 100 before the image (the mirror's own thickness
    // compensator would clear its dzt) and that plane's thickness as the one compensator,
    // increment 0: its step is 0.001 x -100.
    static void refocused_paraboloid()
    {
        paraboloid("th -400");
        ASSERT_EQ(run({"th -100", "nxt"}), 0) << message_buffer_text();
        ASSERT_EQ(lens.imsnbr, 3);
        ASSERT_EQ(lens_update(nullptr), 0);
        tolerance_record* t = tol_record_ensure(1);
        ASSERT_NE(t, nullptr);
        t->values[tol_field::dzt] = 0.01;
        t->modes[tol_field::dzt] = tol_mode::set;
        tol_default_block_free();
        ASSERT_EQ(run({"VAR NEW", "V 1 2 0 TH", "END"}), 0) << message_buffer_text();
        ASSERT_EQ(variable_last, 0);
        variable_table[0].increment = 0.0;
    }
    static const tol_iq1_result_row* row_of_code(int code, int surface)
    {
        const int e = tol_iq_block_of(code) * std::max(lens.imsnbr + 1, numugt) + surface;
        for (const tol_iq1_result_row& r : tol_iq1.last_run.rows)
            if (r.entry == e) return &r;
        return nullptr;
    }
    // Runs the RMS form on code 7 (mode, detail, allowed change, cross, store).
    static int rms(int mode, int detail = 1, double allowed = 0.01, int store = 0, int round = 1)
    {
        const std::string line = "iq_tolerance_rms " + std::to_string(mode) + " " +
                                 std::to_string(detail) + " 7 0 1 17 " + std::to_string(allowed) +
                                 " 0 0 0 0 " + std::to_string(store) + " " + std::to_string(round) +
                                 " 1";
        return run1(line.c_str());
    }
    static int mtf(int command, int mode, double frequency = 85.0, int code = 7, int round = 1)
    {
        const std::string line =
            std::string(command == iq_command::mtf_tangential ? "iq_tolerance_mtf_tangential "
                                                              : "iq_tolerance_mtf_sagittal ") +
            std::to_string(mode) + " 1 " + std::to_string(code) + " 0 1 " +
            std::to_string(frequency) + " 17 0.01 0 0 0 0 0 " + std::to_string(round) + " 1";
        return run1(line.c_str());
    }
    // A plate R 50, 5 thick with its records and a default block; the decentre row's limits.
    static void plate_with_default_block(double** decentre_row)
    {
        ASSERT_EQ(run({"wv 0.58756", "ebr 5", "nxt", "rd 50", "th 5", "nxt"}), 0);
        ASSERT_EQ(lens_update(nullptr), 0);
        ASSERT_EQ(tol_iq_setup(), 0);
        ASSERT_EQ(tol_default_block_init(), 0);
        *decentre_row = lens.tol_default_block->rows[tol_default_row::sd].limits;
    }
    // The RMS form called directly with (mode, code, wavelength number, compensated store 0).
    static int direct_rms(int mode, int code, int wavelength, int detail = 1)
    {
        value_record v[14] = {
            given_int_value(mode),  given_int_value(detail),     given_int_value(code),
            given_int_value(0),     given_int_value(wavelength), given_real_value(17.0),
            given_real_value(0.01), given_real_value(0.0),       given_real_value(0.0),
            given_real_value(0.0),  given_int_value(0),          given_int_value(0),
            given_int_value(1),     given_int_value(1)};
        value_record* p[14];
        for (int i = 0; i < 14; i++) p[i] = &v[i];
        return run_as_command(iq_command::rms, p, 14, tol_iq_engine1);
    }
    static bool printed(const std::string& text)
    {
        for (const std::string& l : entry_lines())
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
};

TEST_F(IqEngine1, RmsFormOfAnAxialShift)
{
    shifted_paraboloid();
    ASSERT_EQ(rms(0), 0) << message_buffer_text();
    EXPECT_LT(tol_iq1.last_run.nominal, 1e-6);
    const tol_iq1_result_row* r = row_of_code(7, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_NEAR(r->values.second_order, 5.41952e-4, 2e-9);
    EXPECT_LT(std::fabs(r->values.first_order), 1e-9);
    const double d = std::sqrt(r->values.second_order + r->values.first_order);
    EXPECT_NEAR(d, 0.0232799, 2e-6);
    EXPECT_NEAR(tol_iq1.last_run.mean, 0.0121896, 1e-6);
    EXPECT_NEAR(tol_iq1.last_run.sigma, 0.0056626, 1e-6);
    EXPECT_NEAR(tol_iq1.last_run.low, 0.0008644, 1e-6);
    EXPECT_NEAR(tol_iq1.last_run.high, 0.0235147, 1e-6);
    EXPECT_TRUE(printed("0.023280")) << "the row's d+ and d-";
    // Always at the limit: the change is the full one, without spread.
    ASSERT_EQ(tol_default_block_init(), 0);
    lens.tol_default_block->rows[tol_default_row::as].distribution = tol_distribution::at_limit;
    ASSERT_EQ(rms(0), 0) << message_buffer_text();
    EXPECT_NEAR(tol_iq1.last_run.mean, 0.0232799, 2e-6);
    EXPECT_NEAR(tol_iq1.last_run.sigma, 0.0, 1e-9);
}

TEST_F(IqEngine1, ARefocusCompensatesTheShift)
{
    refocused_paraboloid();
    ASSERT_EQ(rms(0, 0), 0) << message_buffer_text();
    const tol_iq1_result_row* r = row_of_code(7, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_LT(std::sqrt(std::max(0.0, r->values.second_order + r->values.first_order)), 1e-6);
    ASSERT_EQ(r->motions.size(), 1u);
    EXPECT_NEAR(std::fabs(r->motions[0]), 0.01, 1e-7);
    ASSERT_EQ(tol_iq1.last_run.travel.size(), 1u);
    EXPECT_NEAR(tol_iq1.last_run.travel[0], 0.02 / std::sqrt(3.0), 1e-7);
    EXPECT_TRUE(printed("0.011547")) << "the compensator list";
    EXPECT_EQ(variable_table[0].item_code, 3) << "the real variable table is back";
}

TEST_F(IqEngine1, MtfFormAtEightyFiveCycles)
{
    for (const int command : {iq_command::mtf_tangential, iq_command::mtf_sagittal}) {
        SCOPED_TRACE(command);
        shifted_paraboloid();
        ASSERT_EQ(mtf(command, 0), 0) << message_buffer_text();
        EXPECT_NEAR(tol_iq1.last_run.nominal, 0.684951, 2e-6);
        const tol_iq1_result_row* r = row_of_code(7, 1);
        ASSERT_NE(r, nullptr);
        double plus = 0.0, minus = 0.0;
        tol_iq1_entry_changes(r->values, &plus, &minus);
        EXPECT_NEAR(plus, -0.0122503, 5e-6);
        EXPECT_NEAR(minus, -0.0122503, 5e-6);
        // of the order of the focused grid's rounding-level wavefront, whose phases count
        EXPECT_LT(std::fabs(r->values.first_order), 1e-10);
        EXPECT_NEAR(tol_iq1.last_run.mean, -0.0040834, 2e-6);
        EXPECT_NEAR(tol_iq1.last_run.sigma, 0.0036523, 2e-6);
        EXPECT_NEAR(tol_iq1.last_run.low, -0.0113881, 5e-6);
        EXPECT_NEAR(tol_iq1.last_run.high, 0.0032212, 5e-6);
    }
}

TEST_F(IqEngine1, DerivedTolerancesOfBothForms)
{
    // The scale before any limit: the air-space row opened wide, no rounding.
    auto open_row = [] {
        ASSERT_EQ(tol_default_block_init(), 0);
        double* l = lens.tol_default_block->rows[tol_default_row::as].limits;
        l[0] = 1e-6;
        l[1] = 1.0;
    };
    shifted_paraboloid();
    ASSERT_EQ(rms(1), 0) << message_buffer_text();
    EXPECT_NE(lens.tol_default_block, nullptr) << "mode 1 makes the default block";
    open_row();
    ASSERT_EQ(rms(1, 1, 0.01, 0, 0), 0) << message_buffer_text();
    const tol_iq1_result_row* r = row_of_code(7, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_NEAR(r->values.extra_a, 0.4295559, 1e-6);
    EXPECT_NEAR(r->values.step, 0.0042956, 1e-7);
    // The MTF form: the allowed fall of 0.01 at 85 c/mm.
    shifted_paraboloid();
    open_row();
    ASSERT_EQ(mtf(iq_command::mtf_tangential, 1, 85.0, 7, 0), 0) << message_buffer_text();
    r = row_of_code(7, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_NEAR(r->values.extra_a, 0.9034965, 2e-6);
    // Stored: limited and rounded, min 0.001 and step 0.002: 0.0042956 becomes 0.004; dzt
    // keeps its mode byte.
    shifted_paraboloid();
    open_row();
    lens.tol_default_block->rows[tol_default_row::as].limits[0] = 0.001;
    lens.tol_default_block->rows[tol_default_row::as].limits[2] = 0.002;
    ASSERT_EQ(rms(1, 1, 0.01, 1, 1), 0) << message_buffer_text();
    const tolerance_record* t = surfaces[1].tolerances;
    EXPECT_NEAR(t->values[tol_field::dzt], 0.004, 1e-15);
    EXPECT_EQ(t->modes[tol_field::dzt], tol_mode::set);
}

TEST_F(IqEngine1, BadInput)
{
    shifted_paraboloid();
    // no air space carries a thickness tolerance
    surfaces[1].tolerances->values[tol_field::tht] = 0.0;
    surfaces[1].tolerances->modes[tol_field::tht] = tol_mode::set;
    tol_iq1.last_run = tol_iq1_run_result{};
    EXPECT_EQ(run1("image_quality_tolerancing 3"), 0);
    EXPECT_EQ(tol_iq1.last_run.rows.size(), 0u);
    const struct {
        const char* line;
        int result;
    } cases[] = {
        {"iq_tolerance_rms 0 1 5 0 1 17 0.01 0 0 0 0 0 1 1", -3336},
        {"iq_tolerance_mtf_tangential 0 1 7 0 1 400 17 0.01 0 0 0 0 0 1 1", -3321},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_NE(run1(c.line), 0);
        EXPECT_EQ(tol_iq1.last_run.rows.size(), 0u);
    }
    EXPECT_EQ(direct_rms(0, 7, 0), -9998) << "wavelength 0";
    EXPECT_NE(message_buffer_text().find("between 1 and 1"), std::string::npos)
        << message_buffer_text();
    EXPECT_EQ(direct_rms(0, 30, 1), -3336);
    EXPECT_EQ(direct_rms(0, 7, 1), 0);
}

// An evaluation without the pupil-grid cache fails with that cause (its error byte set), and
// one whose cache row keeps no change for the item's slot names the slot.
TEST_F(IqEngine1, AnEvaluationNamesWhatItLacks)
{
    refocused_paraboloid();
    diffraction_cache_release();
    operand_component c{};
    c.subcode = 3;
    tol_eval_request q;
    q.component = &c;
    EXPECT_EQ(tol_diffraction_eval(q), msg_grid_cache_missing);
    EXPECT_EQ(c.component_failed, 1);
    tol_surface_slot_count = 1;
    ASSERT_EQ(diffraction_cache_init_tol(1, 0, 1, 17.0, 1, 0, 0, 0, nullptr, nullptr), 0);
    double area[6] = {0, 0, 0, 0, 0, 0};
    q.point = area;
    c.component_failed = 0;
    ASSERT_EQ(tol_diffraction_eval(q), 0) << message_buffer_text();
    EXPECT_EQ(c.component_failed, 0);
    q.variable = 0;
    q.slot = diffraction_cache_table[0].item_slot_count;
    EXPECT_EQ(tol_diffraction_eval(q), msg_grid_slot_range);
    EXPECT_EQ(c.component_failed, 1);
    diffraction_cache_release();
    tol_surface_slot_count = 0;
}

TEST_F(IqEngine1, EveryFailedAllocationEndsCleanly)
{
    refocused_paraboloid();
    spot_sets(1, 9.0);
    const int rows = (spot_set_last + 1) * std::max(lens.maxcfg, 1);
    variable_record* const real = variable_table;
    int failures = 0;
    for (int k = 0; k < 400; k++) {
        SCOPED_TRACE(k);
        tol_iq1.alloc_test.fail_after = k;
        const int r = direct_rms(0, 7, 1, 1);
        const bool failed = tol_iq1.alloc_test.fail_after < 0;
        tol_iq1.alloc_test.fail_after = -1;
        EXPECT_EQ(variable_table, real);
        EXPECT_EQ(diffraction_cache_count, rows);
        if (!failed) {
            EXPECT_EQ(r, 0);
            break;
        }
        EXPECT_EQ(r, -10);
        failures++;
    }
    EXPECT_GT(failures, 3);
}

TEST_F(IqEngine1, EveryFailedCacheAllocationEndsTheRun)
{
    // Without spot sets no optimiser's cache is rebuilt, so every allocation counted belongs
    // to the run: each failure ends it with -10 and the real variable table back.
    refocused_paraboloid();
    variable_record* const real = variable_table;
    // k allocations succeed, the next fails (and all after it): the run ends with -10 until k
    // reaches the number the run makes.
    int failures = 0;
    for (int k = 0; k < 200; k++) {
        SCOPED_TRACE(k);
        diffraction_alloc_test.fail_after = k;
        const int r = direct_rms(0, 7, 1, 1);
        diffraction_alloc_test.fail_after = -1;
        EXPECT_EQ(variable_table, real);
        EXPECT_EQ(diffraction_cache_count, 0);
        if (r == 0) break;
        EXPECT_EQ(r, -10) << message_buffer_text();
        failures++;
    }
    EXPECT_GT(failures, 10);
    EXPECT_EQ(direct_rms(0, 7, 1, 1), 0);
}

TEST_F(IqEngine1, StatisticsOfOneUniformEntry)
{
    // Independent: A = a/3, Q = (1/5 - 1/9) a^2, L = b^2/3, M = V0^2 + A, the gamma law of
    // shape M^2/(Q + L) (python3, math.lgamma).
    const struct {
        double b, m, sigma, low, high;
    } cases[] = {{0.0, 0.0034537, 0.0030601, -0.0026665, 0.0095740},
                 {0.0005, 0.0033860, 0.0040741, -0.0047623, 0.0115343}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.b);
        tol_iq1.rows = 1;
        tol_iq1.compensator_count = 0;
        ASSERT_EQ(tol_iq1_alloc_entries(), 0);
        tol_iq1.entries[0] = tol_iq1_entry{1.0, 0.0011, c.b, 0.0, 0.0, nullptr, 1, 0};
        tol_iq1.nominal_square = 0.0025;
        double m = 0.0, s2 = 0.0;
        ASSERT_EQ(tol_iq1_rms_statistics(false, &m, &s2), 0);
        const double sigma = std::sqrt(std::fabs(s2));
        EXPECT_NEAR(m, c.m, 1e-7);
        EXPECT_NEAR(sigma, c.sigma, 1e-7);
        EXPECT_NEAR(m - 2 * sigma, c.low, 1e-7);
        EXPECT_NEAR(m + 2 * sigma, c.high, 1e-7);
        tol_iq1_free();
    }
}

TEST_F(IqEngine1, TableRowsAndCompensatorColumns)
{
    // A lens of three surfaces with rdt on surface 1, two entries of code 1 and seven
    // compensators.
    ASSERT_EQ(run({"wv 0.58756", "ebr 5", "nxt", "rd 50", "th 5", "nxt", "rd -50", "th 5", "nxt"}),
              0)
        << message_buffer_text();
    ASSERT_EQ(lens_update(nullptr), 0);
    ASSERT_EQ(tol_iq_setup(), 0);
    surfaces[1].tolerances->values[tol_field::rdt] = 0.1;
    surfaces[2].tolerances->values[tol_field::rdt] = 0.2;
    tol_iq1.rows = lens.imsnbr + 1;
    tol_iq1.compensator_count = 7;
    ASSERT_EQ(tol_iq1_alloc_variables(false), 0);
    ASSERT_EQ(tol_iq1_alloc_entries(), 0);
    for (int v = 0; v < 7; v++) tol_iq1.deriv_steps[v] = 1.0;
    tol_iq1.nominal_square = 0.0025;
    const double plus[3] = {0, 0.0011, -0.003};
    for (int s = 1; s <= 2; s++) {
        tol_iq1_entry& e = tol_iq1.entries[s];
        e.second_order = plus[s];
        e.present = 1;
        for (int v = 0; v < 7; v++) e.compensators[v] = 0.5 * (v + 1);
    }
    entry_lines().clear();
    tol_iq1_report_code(0, 0, 1, 0, 0, false);
    print_newline();
    std::string heading, first, continued;
    for (size_t i = 0; i < entry_lines().size(); i++) {
        const std::string& l = entry_lines()[i];
        if (l.find("1/4/7") != std::string::npos) heading = l;
        if (l.rfind("   1 ", 0) == 0 && i + 1 < entry_lines().size()) {
            first = l;
            continued = entry_lines()[i + 1];
        }
    }
    EXPECT_NE(heading.find("2/5"), std::string::npos) << heading;
    EXPECT_NE(heading.find("3/6"), std::string::npos) << heading;
    // d+ = sqrt(0.0025 + 0.0011) - 0.05 = 0.01; with -0.003 the RMS falls to 0: -0.05.
    EXPECT_NE(first.find("0.010000"), std::string::npos) << first;
    EXPECT_EQ(continued.rfind(std::string(43, ' '), 0), 0u) << continued;
    EXPECT_NE(continued.find("2.000000"), std::string::npos) << continued;
    bool fell = false;
    for (const std::string& l : entry_lines())
        if (l.rfind("   2 ", 0) == 0 && l.find("-0.050000") != std::string::npos) fell = true;
    EXPECT_TRUE(fell);
    tol_iq1_free();
}

TEST_F(IqEngine1, PerturbationsAndConversions)
{
    // Independent: p = (1/(R + t) - 1/(R - t)) / 2 by hand; t(p) = (1 - sqrt(1 + 4 R^2 p^2))
    // / (2 p) gives t(k p) / t(p).
    EXPECT_NEAR(tol_iq1_radius_perturbation(0.01, 0.5), -5.0001250e-5, 1e-12);
    EXPECT_NEAR(tol_iq1_radius_perturbation(-0.01, 0.5), 5.0001250e-5, 1e-12);
    EXPECT_NEAR(tol_iq1_radius_perturbation(0.0, 0.5), 2.0, 1e-15);
    lens.ttun = 2;
    EXPECT_NEAR(tol_angle_degrees(6.0), 0.1, 1e-15);
    lens.ttun = 0;
    ASSERT_EQ(run({"wv 0.58756", "ebr 5", "nxt", "rd 100", "th 5", "nxt"}), 0);
    tol_iq1.rows = lens.imsnbr + 1;
    const int e = 1;  // block 0, surface 1
    const double p = tol_iq1_radius_perturbation(0.01, 0.5);
    for (const double k : {2.0, 0.5}) {
        SCOPED_TRACE(k);
        const double kt = tol_radius_tolerance_scale(e, k, p);
        EXPECT_NEAR(kt, k == 2.0 ? 1.999850026 : 0.500009375, 1e-9);
        EXPECT_NEAR(tol_radius_step_scale(e, kt, p), k, 1e-12);
    }
    tol_iq1.rows = 0;
}

TEST_F(IqEngine1, TheSameTablesOnOneThreadAndOnMany)
{
    // The Cooke triplet with its class defaults, three wavelengths, a field point at 0.7 and
    // the last thickness as a compensator: every code, with cross terms.
    ASSERT_NO_FATAL_FAILURE(triplet_with_compensator());
    const int threads_before = trace_thread_count();
    const char* const forms[] = {"iq_tolerance_rms 0 0 29 1 1 9 0.01 0.7 0 0 1 0 1 1",
                                 "iq_tolerance_mtf_tangential 0 0 29 1 1 30 9 0.01 0.7 0 0 0 0 1 1",
                                 "iq_tolerance_mtf_sagittal 0 0 29 1 1 30 9 0.01 0.7 0 0 1 0 1 1"};
    for (const char* form : forms) {
        SCOPED_TRACE(form);
        std::string text[2];
        for (int pass = 0; pass < 2; pass++) {
            set_trace_thread_count(pass == 0 ? 1 : 4);
            entry_lines().clear();
            ASSERT_EQ(run1(form), 0) << message_buffer_text();
            for (const std::string& l : entry_lines()) text[pass] += l + "\n";
        }
        EXPECT_GT(tol_iq1.last_run.rows.size(), 20u);
        EXPECT_EQ(text[0], text[1]);
        EXPECT_EQ(text[0].find("nan"), std::string::npos) << text[0];
    }
    set_trace_thread_count(threads_before);
}

// The windows of a batch's items, by hand: the items in the order of their last and first
// surface, a window closed when the next item would take its surfaces past the capacity.
TEST(IqStateWindows, ItemsFallInWindowsOfTheirSurfaces)
{
    const std::vector<std::vector<int>> needs = {{1}, {1, 2}, {3}, {3, 4}, {5, 6}, {}, {2}};
    struct expected_case {
        int capacity;
        std::vector<std::vector<int>> windows;
    };
    const expected_case cases[] = {
        {2, {{5, 0, 1, 6}, {2, 3}, {4}}},
        {3, {{5, 0, 1, 6, 2}, {3}, {4}}},
        {6, {{5, 0, 1, 6, 2, 3, 4}}},
    };
    for (const expected_case& c : cases) {
        SCOPED_TRACE(c.capacity);
        EXPECT_EQ(tol_state_windows(needs, c.capacity), c.windows);
    }
    EXPECT_TRUE(tol_state_windows({}, 2).empty());
}

// The windows whose items read only surfaces held (those the nominal grid trace kept) run
// first, the others after them in their order; an item that reads no surface is held by any.
TEST(IqStateWindows, WindowsOfTheSurfacesHeldRunFirst)
{
    const std::vector<std::vector<int>> needs = {{1}, {1, 2}, {3}, {3, 4}, {5, 6}, {}, {2}};
    const std::vector<std::vector<int>> windows = {{5, 0, 1, 6}, {2, 3}, {4}};
    struct held_case {
        std::vector<int> held;
        std::vector<std::vector<int>> order;
    };
    const held_case cases[] = {
        {{5, 6}, {{4}, {5, 0, 1, 6}, {2, 3}}},
        {{3, 4, 5, 6}, {{2, 3}, {4}, {5, 0, 1, 6}}},
        {{1, 2}, windows},
        {{}, windows},
        {{6}, windows},  // the window needs 5 too
    };
    for (const held_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.held));
        EXPECT_EQ(tol_held_windows_first(windows, needs, c.held), c.order);
    }
}

TEST_F(IqEngine1, TheSameTablesWhateverTheStatesHeldAndTheThreads)
{
    // The Cooke triplet with its class defaults, three wavelengths, a field point at 0.7 and
    // the last thickness as a compensator. The tables of a run that holds every surface's
    // states at once on one thread are the reference; the runs that hold only the surfaces of
    // one window of items at a time (the fewest a window can hold), with the passes on 1, 2, 4
    // and 8 threads or one pass at a time, print the same text to the last character.
    ASSERT_NO_FATAL_FAILURE(triplet_with_compensator());
    const int threads_before = trace_thread_count();
    const tol_pass_memory_budget budget_before = tol_pass_memory;
    const char* const forms[] = {
        "iq_tolerance_rms 0 0 29 1 1 17 0.01 0.7 0 0 0 0 1 1",
        "iq_tolerance_rms 0 0 29 1 1 17 0.01 0.7 0 0 1 0 1 1",
        "iq_tolerance_rms 1 1 29 1 1 17 0.01 0.7 0 0 0 0 1 1",
        "iq_tolerance_mtf_tangential 0 0 29 1 1 30 17 0.01 0.7 0 0 0 0 1 1",
        "iq_tolerance_mtf_sagittal 0 0 29 1 1 30 17 0.01 0.7 0 0 1 0 1 1"};
    struct run_case {
        double states, passes;
        int threads;
    };
    const run_case runs[] = {{1e12, 1e12, 1}, {1.0, 1e12, 1}, {1.0, 1e12, 2},
                             {1.0, 1e12, 4},  {1.0, 1e12, 8}, {1.0, 1.0, 8}};
    for (const char* form : forms) {
        SCOPED_TRACE(form);
        std::string reference;
        for (const run_case& c : runs) {
            SCOPED_TRACE(c.threads);
            SCOPED_TRACE(c.states);
            tol_pass_memory.states = c.states;
            tol_pass_memory.passes = c.passes;
            set_trace_thread_count(c.threads);
            entry_lines().clear();
            ASSERT_EQ(run1(form), 0) << message_buffer_text();
            std::string text;
            for (const std::string& l : entry_lines()) text += l + "\n";
            EXPECT_GT(tol_iq1.last_run.rows.size(), 20u);
            EXPECT_EQ(text.find("nan"), std::string::npos) << text;
            if (reference.empty()) reference = text;
            else EXPECT_EQ(text, reference);
        }
    }
    tol_pass_memory = budget_before;
    set_trace_thread_count(threads_before);
}

TEST_F(IqEngine1, DerivationOverHandMadeRecords)
{
    // Two records of one surface lens: entry of block 8 (dct) and its twin block 9 (dxt) on
    // surface 1. Independent: k = sqrt(B / a) for b = 0; the smaller over the records counts.
    double* sd = nullptr;
    ASSERT_NO_FATAL_FAILURE(plate_with_default_block(&sd));
    sd[0] = 1e-6;
    sd[1] = 1.0;
    tolerance_record& t = *surfaces[1].tolerances;
    t.values[tol_field::dct] = 0.05;
    t.values[tol_field::dxt] = 0.05;
    tol_iq1.rows = lens.imsnbr + 1;
    tol_iq1.compensator_count = 0;
    const int n = tol_iq1.rows, total = tol_iq_blocks * n;
    std::vector<tol_iq1_entry> a(static_cast<size_t>(total)), b(static_cast<size_t>(total));
    const int ey = 8 * n + 1, ex = 9 * n + 1;
    a[ey] = {0.05, 0.04, 0.0, 0, 0, nullptr, 1, 1};
    b[ey] = {0.05, 0.01, 0.0, 0, 0, nullptr, 1, 1};
    a[ex] = {0.05, 0.01, 0.0, 0, 0, nullptr, 1, 1};
    tol_iq1_entry* records[2] = {a.data(), b.data()};
    double squares[2] = {0.0, 0.0};
    tol_iq2_stored.records = records;
    tol_iq2_stored.count = 2;
    tol_iq2_stored.nominal_square = squares;
    std::vector<int> limiter(static_cast<size_t>(total), -1);
    // RMS form, budget (2 0 + 0.1) 0.1 = 0.01: independent entries, dct limited by record a.
    tol_iq2_derive_tolerances(0, 0.1, false, false, true, false, nullptr, limiter.data());
    EXPECT_NEAR(a[ey].extra_a, 0.5, 1e-12);
    EXPECT_NEAR(b[ey].second_order, 0.01 * 0.25, 1e-15);
    EXPECT_NEAR(a[ex].extra_a, 1.0, 1e-12);
    // Pairs in mode 0 with equal tolerances: uniform becomes the disk law, Gaussian the
    // circular one.
    a[ex].distribution = tol_distribution::uniform;
    tol_iq2_pair_distributions(0, 1);
    EXPECT_EQ(a[ex].distribution, tol_distribution::disk);
    EXPECT_EQ(a[ey].distribution, tol_distribution::circular_gaussian);
    t.values[tol_field::dxt] = 0.04;
    a[ex].distribution = tol_distribution::uniform;
    tol_iq2_pair_distributions(0, 1);
    EXPECT_EQ(a[ex].distribution, tol_distribution::uniform) << "unequal twins stay apart";
    // The pair routine with store: one common tolerance, the smaller derived value.
    a[ey] = {0.05, 0.04, 0.0, 0, 0, nullptr, 1, 1};
    b[ey] = tol_iq1_entry{};
    a[ex] = {0.04, 0.01, 0.0, 0, 0, nullptr, 1, 1};
    tol_iq2_derive_tolerances(0, 0.1, true, false, false, false, nullptr, limiter.data());
    EXPECT_NEAR(t.values[tol_field::dct], 0.025, 1e-12);
    EXPECT_NEAR(t.values[tol_field::dxt], 0.025, 1e-12);
    tol_iq2_stored.records = nullptr;
    tol_iq2_stored.count = 0;
    tol_iq2_stored.nominal_square = nullptr;
    tol_iq1.rows = 0;
}

TEST_F(IqEngine1, LimitingToTheDefaultRow)
{
    double* sd = nullptr;
    ASSERT_NO_FATAL_FAILURE(plate_with_default_block(&sd));
    sd[0] = 0.01;
    sd[1] = 0.5;
    sd[2] = 0.0;
    tol_iq1.rows = lens.imsnbr + 1;
    surfaces[1].tolerances->values[tol_field::dct] = -0.05;
    const int e = 8 * tol_iq1.rows + 1;
    std::vector<int> limiter(static_cast<size_t>(tol_iq_blocks * tol_iq1.rows), 3);
    // Below the minimum: the minimum, and no compensator limits it any more.
    EXPECT_NEAR(tol_limit_tolerance(e, 0.1, false, true, limiter.data()), 0.2, 1e-12);
    EXPECT_EQ(limiter[static_cast<size_t>(e)], -1);
    // A step of 0 rounds nothing: the scale comes back and the store writes |t k|.
    EXPECT_NEAR(tol_limit_tolerance(e, 2.0, true, true, limiter.data()), 2.0, 1e-15);
    EXPECT_NEAR(surfaces[1].tolerances->values[tol_field::dct], 0.1, 1e-15);
    tol_iq1.rows = 0;
}

}  // namespace
