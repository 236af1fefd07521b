// Aberration sensitivities on the singlet R 50 / -50, 5 thick, of a model glass with the
// Sellmeier indices of N-BK7 (1.516800110, 1.522376485, 1.514322425 at d, F, C), stop on
// surface 1, apertures 12.5, object at infinity, half field 1 degree; every class default is
// zeroed, so only the named tolerance acts.
// Independent: a paraxial thick-lens trace and an exact sphere trace in python3 written from
// the textbook formulas (1/f = P1 + P2 - t P1 P2 / n; Snell's law at each sphere): EFL
// 49.212988679, BFL 47.536216783, marginal slope u = 0.203198389 for the beam radius 10.
#include "tests/editing/entry_fixture.h"
#include "tests/support/tolerance_zero.h"

#include <cmath>
#include <string>
#include <vector>

#include "analysis/opd_fit.h"
#include "analysis/spot_data.h"
#include "analysis/spot_install.h"
#include "lens/tolerance_services.h"
#include "optim/install.h"
#include "raytrace/batch_trace.h"
#include "runtime/preferences.h"
#include "tests/support/sample_lens_lines.h"
#include "tolerance/install.h"
#include "tolerance/sensitivity/sensitivity.h"
#include "tolerance/data/tolerance_records.h"
#include "optim/forked_workers.h"

namespace {

class TolSensitivity : public EntryTest {
protected:
    void SetUp() override
    {
        EntryTest::SetUp();
        optimiser_install();
        spot_diagram_install();
        tolerance_install();
        ASSERT_EQ(spot_arrays_alloc(), 0);
    }
    void TearDown() override
    {
        tol_sens_free();
        spot_arrays_free();
        tolerance_service = tolerance_services{};
        tol_sens.scale = 1.0;
        tol_sens.threshold = 0.0;
        tol_sens.worker_count = 0;
        tol_sens.road = tol_sens_road_kind::chosen;
    }

    static void singlet()
    {
        ASSERT_EQ(run({"wv 0.58756 0.48613 0.65627", "ebr 10", "ang 1", "nxt", "rd 50", "th 5",
                       "gla BK7M 1.516800110 1.522376485 1.514322425", "ast", "ap 12.5", "nxt",
                       "rd -50", "ap 12.5", "py 0", "nxt"}),
                  0)
            << message_buffer_text() << (entry_errors().empty() ? "" : entry_errors().back());
        update();
        zero_defaults();
    }
    static void zero_defaults() { zero_every_tolerance(); }
    static double delta(int q, int row) { return tol_sens.records[q].deltas[row]; }
};

TEST_F(TolSensitivity, UnitsComeFromTheImageSpaceMarginalSlope)
{
    singlet();
    surfaces[1].tolerances->values[tol_field::rdt] = 0.1;
    ASSERT_EQ(run1("sensitivity_radius 0 1 1"), 0) << message_buffer_text();
    // Independent: u = 0.203198389, n' = 1, lambda 0.58756 um: Tt = lambda 0.001 / |u n'|,
    // Tl = Tt / |u|, Tw a quarter wave.
    EXPECT_NEAR(tol_sens.unit_transverse, 0.002891558, 1e-8);
    EXPECT_NEAR(tol_sens.unit_longitudinal, 0.014230223, 1e-8);
    EXPECT_DOUBLE_EQ(tol_sens.unit_wavefront, 0.25);
    ASSERT_EQ(run1("sensitivity_scale 2"), 0) << message_buffer_text();
    EXPECT_NEAR(tol_sens.unit_transverse, 0.001445779, 1e-8);
    EXPECT_NEAR(tol_sens.unit_longitudinal, 0.007115112, 1e-8);
    EXPECT_DOUBLE_EQ(tol_sens.unit_wavefront, 0.125);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_DOUBLE_EQ(tol_sens.pupil_limit[k][0], -1.0);
        EXPECT_DOUBLE_EQ(tol_sens.pupil_limit[k][1], 1.0);
    }
}

// Independent: the thick-lens and sphere traces above with the one datum changed; q9 is the
// paraxial back focal distance (the PY solve follows), q10 the focal length, q14 the image
// height of the axial centre ray.
TEST_F(TolSensitivity, ItemChangesMatchTheIndependentTraces)
{
    const struct {
        const char* name;
        const char* command;
        int surface, field;
        double value;
        int q;
        double expected, tolerance;
    } cases[] = {
        {"rdt s1 efl", "sensitivity_radius 0 1 1", 1, tol_field::rdt, 0.1, sens_q::efl, 0.048310924,
         1e-8},
        {"rdt s1 bfl", "sensitivity_radius 0 1 1", 1, tol_field::rdt, 0.1, sens_q::image_distance,
         0.050015023, 1e-8},
        {"rdt s2 efl", "sensitivity_radius 0 2 2", 2, tol_field::rdt, 0.1, sens_q::efl, 0.048310924,
         1e-8},
        {"rdt s2 bfl", "sensitivity_radius 0 2 2", 2, tol_field::rdt, 0.1, sens_q::image_distance,
         0.046664887, 1e-8},
        {"tht efl", "sensitivity_glass_thickness 0 1 1", 1, tol_field::tht, 0.1, sens_q::efl,
         0.017064237, 1e-8},
        {"tht bfl", "sensitivity_glass_thickness 0 1 1", 1, tol_field::tht, 0.1,
         sens_q::image_distance, -0.017064237, 1e-8},
        {"rnt efl", "sensitivity_index 0 1 1", 1, tol_field::rnt, 0.001, sens_q::efl, -0.093957172,
         1e-8},
        {"rnt bfl", "sensitivity_index 0 1 1", 1, tol_field::rnt, 0.001, sens_q::image_distance,
         -0.092889458, 1e-8},
        {"dct image shift", "sensitivity_decentre 0 2 2", 2, tol_field::dct, 0.05,
         sens_q::axial_image_shift, 0.024566757, 1e-7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lens_new();
        singlet();
        surfaces[c.surface].tolerances->values[c.field] = c.value;
        ASSERT_EQ(run1(c.command), 0) << message_buffer_text();
        ASSERT_EQ(tol_sens.computed[c.surface], 1);
        EXPECT_NEAR(delta(c.q, c.surface), c.expected, c.tolerance);
        EXPECT_NEAR(delta(sens_q::magnification, c.surface), 0.0, 1e-12);
        for (int k = 0; k < sens_q::count; ++k) EXPECT_FALSE(tol_sens.records[k].failed[c.surface]);
    }
}

TEST_F(TolSensitivity, TiltShiftsTheAxialImage)
{
    singlet();
    surfaces[2].tolerances->values[tol_field::tlt] = 0.05;
    ASSERT_EQ(run1("sensitivity_tilt 0 2 2"), 0) << message_buffer_text();
    // Independent: the exact sphere trace of the axial chief ray through the tilted surface.
    EXPECT_NEAR(std::fabs(delta(sens_q::axial_image_shift, 2)), 0.021438521, 1e-7);
    EXPECT_EQ(tol_sens.computed[1], 0);
}

TEST_F(TolSensitivity, RunPutsBackTheLensAndTheUsersSettings)
{
    singlet();
    surfaces[1].tolerances->values[tol_field::rdt] = 0.1;
    const double cv = surfaces[1].cv, th = surfaces[2].th;
    const int solve = surfaces[2].thtyp;
    preference_set_flag(PREF_OUTPUT_SWITCH, 1);
    ASSERT_EQ(run1("sensitivity_radius 0 1 1"), 0) << message_buffer_text();
    EXPECT_EQ(preference_flag(PREF_OUTPUT_SWITCH), 1);
    EXPECT_EQ(flag_test(flag::reference_ray_valid), 0);
    EXPECT_EQ(flag_test(flag::sensitivity_results), 1);
    EXPECT_DOUBLE_EQ(surfaces[1].cv, cv);
    EXPECT_DOUBLE_EQ(surfaces[2].th, th);
    EXPECT_EQ(surfaces[2].thtyp, solve) << "the PY solve stays";
    tol_sens_free();
    EXPECT_EQ(tol_sens.count, 0);
    EXPECT_EQ(flag_test(flag::sensitivity_results), 0);
}

// The items run in worker processes: the two radii of the singlet computed by two workers
// give the independent changes, and the Cooke triplet's six radii (and the singlet's) are
// the same numbers, bit for bit, for one, two and three workers.
TEST_F(TolSensitivity, WorkersGiveTheSameRowsAsTheCommandThread)
{
    struct rows {
        std::vector<double> deltas;
        std::vector<int> failed, computed;
        bool operator==(const rows&) const = default;
    };
    auto stored = [] {
        rows r;
        for (int i = 0; i < tol_sens.count; ++i) {
            r.computed.push_back(tol_sens.computed[i]);
            for (const tol_sens_record& q : tol_sens.records) {
                r.deltas.push_back(q.deltas[i]);
                r.failed.push_back(q.failed[i]);
            }
        }
        return r;
    };
    const struct {
        const char* name;
        bool triplet;
    } lenses[] = {{"singlet", false}, {"triplet", true}};
    for (const auto& l : lenses) {
        SCOPED_TRACE(l.name);
        rows first;
        for (const int workers : {1, 2, 3}) {
            SCOPED_TRACE(workers);
            lens_new();
            if (l.triplet) {
                std::vector<const char*> lines = {"EBR 6.25", "ANG 20",
                                                  "WV 0.58756 0.48613 0.65627"};
                const auto& body = cooke_triplet_surface_lines();
                lines.insert(lines.end(), body.begin(), body.end());
                ASSERT_EQ(run(lines), 0) << message_buffer_text();
                update();
                zero_defaults();
            } else {
                singlet();
            }
            for (int s = 1; s < lens.imsnbr; ++s)
                surfaces[s].tolerances->values[tol_field::rdt] = s == 2 && !l.triplet ? 0.1 : 0.05;
            if (!l.triplet) surfaces[1].tolerances->values[tol_field::rdt] = 0.1;
            tol_sens.worker_count = workers;
            ASSERT_EQ(run1("sensitivity_radius 1"), 0) << message_buffer_text();
            tol_sens.worker_count = 0;
            if (!l.triplet) {
                // Independent: the thick-lens trace, as above.
                EXPECT_NEAR(delta(sens_q::efl, 1), 0.048310924, 1e-8);
                EXPECT_NEAR(delta(sens_q::image_distance, 1), 0.050015023, 1e-8);
                EXPECT_NEAR(delta(sens_q::efl, 2), 0.048310924, 1e-8);
                EXPECT_NEAR(delta(sens_q::image_distance, 2), 0.046664887, 1e-8);
            }
            const rows now = stored();
            int computed = 0;
            for (const int c : now.computed) computed += c;
            EXPECT_EQ(computed, lens.imsnbr - 1);
            if (workers == 1) first = now;
            else EXPECT_TRUE(now == first);
        }
    }
}

// The printed tables are the same, character for character, whichever road the items take (the
// command thread alone, forked workers beside it, the road the estimate chooses, or that road
// with start costs so small that the first worker is forked before the first item) and on 1, 4
// and 15 trace threads: the Cooke triplet with its class default tolerances and a radius,
// decentre and element edge tilt tolerance on every surface, for the fringes, the radii, the
// surface decentres (which make coordinate records) and the element edge tilts.
TEST_F(TolSensitivity, EveryRoadAndThreadCountPrintsTheSameTables)
{
    std::vector<const char*> lines = {"EBR 6.25", "ANG 20", "WV 0.58756 0.48613 0.65627"};
    const auto& body = cooke_triplet_surface_lines();
    lines.insert(lines.end(), body.begin(), body.end());
    ASSERT_EQ(run(lines), 0) << message_buffer_text();
    update();
    tol_prepare_surfaces(0);
    for (int s = 1; s < lens.imsnbr; ++s) {
        tolerance_record& t = *tol_record_ensure(s);
        t.values[tol_field::rdt] = 0.05;
        t.values[tol_field::dct] = 0.02;
        t.values[tol_field::caa] = 0.01;
        for (const int f : {tol_field::rdt, tol_field::dct, tol_field::caa})
            t.modes[f] = tol_mode::set;
    }
    const int threads_before = trace_thread_count();
    struct road {
        tol_sens_road_kind kind;
        const char* name;
        bool cheap_forks = false;
    };
    const road roads[] = {{tol_sens_road_kind::command_thread, "command thread"},
                          {tol_sens_road_kind::forked, "forked"},
                          {tol_sens_road_kind::chosen, "chosen"},
                          {tol_sens_road_kind::chosen, "chosen, forked early", true}};
    for (const char* command : {"sensitivity_power_fringes 1", "sensitivity_radius 1",
                                "sensitivity_decentre 1", "sensitivity_element_edge_tilt 1"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> first;
        for (const int threads : {1, 4, 15}) {
            for (const road& r : roads) {
                SCOPED_TRACE(std::to_string(threads) + " threads, " + r.name);
                set_trace_thread_count(threads);
                tol_sens.road = r.kind;
                const forked_start_costs costs = forked_costs;
                if (r.cheap_forks) forked_costs = {1e-7, 1e-7, 1e-7};
                entry_lines().clear();
                const int result = run1(command);
                forked_costs = costs;
                tol_sens.road = tol_sens_road_kind::chosen;
                set_trace_thread_count(threads_before);
                ASSERT_EQ(result, 0) << message_buffer_text();
                if (r.kind == tol_sens_road_kind::command_thread) {
                    EXPECT_EQ(tol_sens.last_processes, 1);
                }
                if (r.kind == tol_sens_road_kind::forked || (r.cheap_forks && threads > 1)) {
                    EXPECT_GT(tol_sens.last_processes, 1);
                }
                ASSERT_GT(entry_lines().size(), 4u);
                if (first.empty()) first = entry_lines();
                else EXPECT_EQ(entry_lines(), first);
            }
        }
    }
}

// An item's row does not depend on the items before it: each fringe item of the Cooke triplet
// (its class default fringes, whose radius change the clear aperture sets) gives the same
// numbers, bit for bit, alone as in the run over every surface, where the item before it
// changed the lens and the lens update had followed that change.
TEST_F(TolSensitivity, ARowIsTheSameAloneAsAfterTheOtherItems)
{
    std::vector<const char*> lines = {"EBR 6.25", "ANG 20", "WV 0.58756 0.48613 0.65627"};
    const auto& body = cooke_triplet_surface_lines();
    lines.insert(lines.end(), body.begin(), body.end());
    ASSERT_EQ(run(lines), 0) << message_buffer_text();
    update();
    tol_sens.road = tol_sens_road_kind::command_thread;
    ASSERT_EQ(run1("sensitivity_power_fringes 1"), 0) << message_buffer_text();
    std::vector<std::vector<double>> all(static_cast<size_t>(lens.imsnbr));
    for (int row = 1; row < lens.imsnbr; ++row)
        for (const tol_sens_record& q : tol_sens.records)
            all[static_cast<size_t>(row)].push_back(q.deltas[row]);
    for (int row = 1; row < lens.imsnbr; ++row) {
        SCOPED_TRACE(row);
        const std::string alone =
            "sensitivity_power_fringes 0 " + std::to_string(row) + " " + std::to_string(row);
        ASSERT_EQ(run1(alone.c_str()), 0) << message_buffer_text();
        ASSERT_EQ(tol_sens.computed[row], 1);
        for (int q = 0; q < sens_q::count; ++q)
            EXPECT_EQ(tol_sens.records[q].deltas[row], all[static_cast<size_t>(row)][q]) << q;
    }
    tol_sens.road = tol_sens_road_kind::chosen;
}

TEST_F(TolSensitivity, SuggestedTolerancesShareTheRmsChange)
{
    singlet();
    surfaces[1].tolerances->values[tol_field::rdt] = 0.1;
    surfaces[2].tolerances->values[tol_field::rdt] = 0.2;
    ASSERT_EQ(run1("sensitivity_radius 1"), 0) << message_buffer_text();
    // Independent: the thick-lens focal lengths with R1 = 50.1 and R2 = -50.2.
    EXPECT_NEAR(delta(sens_q::efl, 1), 0.048310924, 1e-8);
    EXPECT_NEAR(delta(sens_q::efl, 2), 0.096523752, 1e-8);
    text_output_reset();
    entry_lines().clear();
    ASSERT_EQ(run1("suggested_tolerances 11"), 0) << message_buffer_text();
    // rms of the two changes 0.076324243; t rms / change for each.
    const outbuf_window_state st = outbuf_state(1);
    std::vector<double> values;
    for (int row = 1; row <= st.current_row - st.block_start + 1; ++row)
        for (int col = 1; col <= OUTBUF_COLUMNS; ++col)
            if (const double v = outbuf_value(row, col); v != 0.0) values.push_back(v);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_NEAR(values[0], 0.157985474, 1e-8);
    EXPECT_NEAR(values[1], 0.158146034, 1e-8);
}

TEST_F(TolSensitivity, FrontStoresScaleAndThresholdEvenForABadSelector)
{
    singlet();
    for (const int selector : {0, 17}) {
        SCOPED_TRACE(selector);
        char line[80];
        std::snprintf(line, sizeof line, "aberration_sensitivities %d 1 0 0 -3 -0.02", selector);
        ASSERT_EQ(run1(line), 0) << message_buffer_text();
        EXPECT_DOUBLE_EQ(tol_sens.scale, 3.0);
        EXPECT_DOUBLE_EQ(tol_sens.threshold, 0.02);
        EXPECT_EQ(tol_sens.count, 0) << "nothing ran";
    }
    surfaces[1].tolerances->values[tol_field::rdt] = 0.1;  // a radius tolerance to list
    ASSERT_EQ(run1("aberration_sensitivities 1 1 0 0 1e-41 0"), 0) << message_buffer_text();
    EXPECT_DOUBLE_EQ(tol_sens.scale, 1.0);
}

// A kind the block gives no surface of the range: one line, no table.
TEST_F(TolSensitivity, AKindWithoutTolerancesIsSaidInOneLine)
{
    singlet();
    entry_lines().clear();
    entry_errors().clear();
    EXPECT_NE(run1("aberration_sensitivities 1 1 0 0 1 0"), 0);
    ASSERT_EQ(entry_errors().size(), 1u);
    EXPECT_NE(entry_errors()[0].find("no tolerance of this kind"), std::string::npos)
        << entry_errors()[0];
    EXPECT_EQ(all_lines().find("NOM"), std::string::npos) << all_lines();
}

TEST_F(TolSensitivity, ListingWithoutRowsOrColumnOutOfRange)
{
    singlet();
    EXPECT_NE(run1("suggested_tolerances 11"), 0);
    ASSERT_FALSE(entry_errors().empty());
    EXPECT_NE(entry_errors().back().find("no sensitivity results"), std::string::npos);
    surfaces[1].tolerances->values[tol_field::rdt] = 0.1;
    ASSERT_EQ(run1("sensitivity_radius 0 1 1"), 0) << message_buffer_text();
    entry_lines().clear();
    EXPECT_EQ(run1("suggested_tolerances 19"), 0);
    for (const std::string& l : entry_lines()) EXPECT_EQ(l.find("   1     "), std::string::npos);
}

// The table rules on stored rows: the threshold, the zero of the first-order columns, the
// labels of rows 100 and above, and a failed cell.
TEST_F(TolSensitivity, TableRulesOnStoredRows)
{
    singlet();
    surfaces[1].tolerances->values[tol_field::rdt] = 0.1;
    ASSERT_EQ(run1("sensitivity_radius 0 1 1"), 0) << message_buffer_text();
    tol_sens.threshold = 0.05;
    const double tl = tol_sens.unit_longitudinal;
    // Tangential focus divided by 0.5 Tl: 0.04 units is below the threshold.
    tol_sens.records[sens_q::tangential_focus].deltas[1] = 0.04 * 0.5 * tl;
    tol_sens.records[sens_q::image_distance].deltas[1] = 5e-11;
    tol_sens.records[sens_q::distortion].deltas[1] = 0.06;
    tol_sens.records[sens_q::axial_coma].failed[1] = 1;
    text_output_reset();
    entry_lines().clear();
    tol_sens_table(1, 1, 1513);
    std::string all;
    for (const std::string& l : entry_lines()) all += l + "\n";
    EXPECT_NE(all.find("fail"), std::string::npos) << all;
    EXPECT_EQ(all.find("nan"), std::string::npos) << all;
    // Section A row: six values recorded; the tangential focus (column 5) is the zero.
    const outbuf_window_state st = outbuf_state(1);
    bool found = false;
    for (int row = 1; row <= st.current_row - st.block_start + 1 && !found; ++row) {
        // The item row of section A carries the tolerance 0.1 in its seventh column.
        if (std::fabs(outbuf_value(row, 7) - 0.1) < 1e-12) {
            found = true;
            EXPECT_EQ(outbuf_value(row, 5), 0.0);
            // Its RSS line (two rows on) leaves it out.
            EXPECT_EQ(outbuf_value(row + 1, 5), 0.0);
        }
    }
    EXPECT_TRUE(found) << all;
    EXPECT_EQ(tol_sens_filter(0.04), 0.0);
    EXPECT_EQ(tol_sens_filter(-0.06), -0.06);
}

// The compact table: the index tolerance with four decimals, the others with three, the
// zero mark for an entry that does not change, and Trim_numeric_output as the user left it.
TEST_F(TolSensitivity, CompactTableLayout)
{
    singlet();
    surfaces[1].tolerances->values[tol_field::rnt] = 0.0005;
    preference_set_flag(134, 1);
    preference_set_flag(72, 0);
    entry_lines().clear();
    ASSERT_EQ(run1("sensitivity_index 0 1 1"), 0) << message_buffer_text();
    preference_set_flag(134, 0);
    EXPECT_EQ(preference_flag(72), 0);
    int rows = 0;
    for (const std::string& l : entry_lines()) {
        if (l.rfind(" 1   0.0005 ", 0) != 0) continue;
        ++rows;
        EXPECT_EQ(l.size(), 11u + 9 * 8) << l;
    }
    EXPECT_EQ(rows, 2) << "one row in each section";
    // Independent: the focal-length change of an index change of 0.0005 is half that of
    // 0.001 to first order (-0.093957172 / 2), within the second-order term.
    EXPECT_NEAR(delta(sens_q::efl, 1), -0.0469786, 1e-4);
}

// The RMS wavefront about the best-fit reference point is the least over all reference shifts:
// the shifted path differences follow the convention of the fit.
TEST_F(TolSensitivity, BestFitShiftMinimisesTheRmsWavefront)
{
    singlet();
    surfaces[1].tolerances->values[tol_field::rdt] = 0.1;
    ASSERT_EQ(run1("sensitivity_radius 0 1 1"), 0) << message_buffer_text();
    ASSERT_EQ(run1("rr 0 1"), 0);
    ASSERT_EQ(run1("spd 0 0 0 1"), 0) << message_buffer_text();
    double dx = 0, dy = 0, dz = 0;
    opd_fit_reference_xyz(0, &dy, &dx, &dz);
    const double best = tol_sens_rms_wavefront(dx, dy, dz);
    EXPECT_GT(tol_sens_rms_wavefront(0, 0, 0), best);
    for (const double h : {1e-3, -1e-3}) {
        SCOPED_TRACE(h);
        EXPECT_GT(tol_sens_rms_wavefront(dx + h, dy, dz), best);
        EXPECT_GT(tol_sens_rms_wavefront(dx, dy + h, dz), best);
        EXPECT_GT(tol_sens_rms_wavefront(dx, dy, dz + 10 * h), best);
    }
    EXPECT_NEAR(tol_sens.records[sens_q::field_rms_wavefront].nominal, best, 1e-9);
}

}  // namespace
