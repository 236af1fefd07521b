// Monte Carlo tolerancing on the singlet R 50 / -50, 5 thick, of a model glass with the
// Sellmeier indices of N-BK7 (1.516800110, 1.522376485, 1.514322425 at d, F, C), stop on
// surface 1, apertures 12.5, object at infinity, one operand "tolop" EFL(1,2)-100 of weight
// 1, so that the merit is |EFL - 100|. Every class default is zeroed; the only tolerance is
// rdt 0.1 on surface 1.
// Independent: a paraxial thick-lens trace in python3 (1/f = P1 + P2 - t P1 P2 / n): EFL
// 49.212988679; with R1 = 50.1 the EFL grows by 0.048310924, with R1 = 49.9 it falls by
// 0.048409321, so the merit changes by -0.048310924 and +0.048409321 at the two limits. The
// mean and sigma of the merit change over a uniform deviate (0.0000164, 0.0279207) and over
// the truncated Gaussian of sigma 1/2 (mean 0.0000095, sigma 0.0212694) are numerical integrals of the same
// closed form over the deviate's density.
#include "tests/editing/entry_fixture.h"
#include "tests/support/tolerance_zero.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "lens/optimisation_services.h"
#include "lens/special_data.h"
#include "numeric/random.h"
#include "runtime/preferences.h"
#include "runtime/qdl_bytecode.h"
#include "lens/tolerance_services.h"
#include "optim/error_function.h"
#include "optim/install.h"
#include "runtime/result_codes.h"
#include "raytrace/batch_trace.h"
#include "raytrace/geometry/global_coords.h"
#include "tests/support/sample_lens_lines.h"
#include "tolerance/change/change_members.h"
#include "tolerance/install.h"
#include "tolerance/montecarlo/monte_carlo.h"
#include "tolerance/data/tolerance_records.h"

namespace {

class MonteCarlo : public EntryTest {
protected:
    void SetUp() override
    {
        EntryTest::SetUp();
        optimiser_install();
        tolerance_install();
        tol_mc.worker_count = 1;
    }
    void TearDown() override
    {
        tolerance_service = tolerance_services{};
        tol_mc.worker_count = 0;
    }

    static void singlet(bool compensator = false)
    {
        ASSERT_EQ(
            run({"wv 0.58756 0.48613 0.65627", "ebr 10", "nxt", "rd 50", "th 5",
                 "gla BK7M 1.516800110 1.522376485 1.514322425", "ast", "ap 12.5", "nxt", "rd -50",
                 "ap 12.5", "py 0", "nxt", "OPE NEW", "O 1 \"EFL(1,2)-100\" 1 \"tolop\"", "END"}),
            0)
            << message_buffer_text();
        if (compensator) {
            ASSERT_EQ(run({"VAR NEW", "V 1 2 0 CV", "END"}), 0) << message_buffer_text();
        }
        update();
        zero_every_tolerance();
        surfaces[1].tolerances->values[tol_field::rdt] = 0.1;
    }
};

TEST_F(MonteCarlo, EndPointsGiveTheTwoSidesOfTheRadius)
{
    singlet();
    const double cv = surfaces[1].cv;
    ASSERT_EQ(run1("monte_carlo 50 2 0 0 1"), 0) << message_buffer_text();
    const mc_statistics& s = tol_mc.last_run.changes;
    EXPECT_EQ(s.n, 50);
    EXPECT_NEAR(s.minimum, -0.048310924, 1e-8);
    EXPECT_NEAR(s.maximum, 0.048409321, 1e-8);
    EXPECT_EQ(tol_mc.last_run.seed, 1);
    // The lens is as it was: the curvature back, no surface left over.
    EXPECT_EQ(surfaces[1].cv, cv);
    EXPECT_EQ(lens.imsnbr, 3);
}

// The run switches the revert preference on for its checkpoint and leaves it as the user had it.
TEST_F(MonteCarlo, RevertPreferenceIsAsTheUserLeftIt)
{
    constexpr int pref_revert_enable = 56;
    const int kept = preference_flag(pref_revert_enable);
    for (const int user : {0, 1}) {
        SCOPED_TRACE(user);
        lens_new();
        singlet();
        preference_set_flag(pref_revert_enable, user);
        ASSERT_EQ(run1("monte_carlo 5 2 0 0 1"), 0) << message_buffer_text();
        EXPECT_EQ(preference_flag(pref_revert_enable), user);
        EXPECT_EQ(tol_mc.last_run.changes.n, 5);
    }
    preference_set_flag(pref_revert_enable, kept);
}

// Under end points every radius deviate is 1: equal decentre tolerances dxt = dct = t put the
// decentre of every trial on the circle of radius t about the nominal vertex.
TEST_F(MonteCarlo, EndPointsPutEqualDecentresOnTheirCircle)
{
    singlet();
    constexpr double t = 0.05;
    surfaces[1].tolerances->values[tol_field::rdt] = 0.0;
    surfaces[2].tolerances->values[tol_field::dxt] = t;
    surfaces[2].tolerances->values[tol_field::dct] = t;
    ASSERT_EQ(tol_prepare_surfaces(1), 0);
    ASSERT_EQ(mc_prepare_lens(), 0) << message_buffer_text();
    update();
    int decentred = -1;
    for (int s = 1; s <= lens.imsnbr; ++s)
        if (surfaces[s].tolerances && surfaces[s].tolerances->values[tol_field::dxt] == t)
            decentred = s;
    ASSERT_GE(decentred, 1);
    ASSERT_NE(surfaces[decentred].decenter, nullptr);
    const decenter_record& d = *surfaces[decentred].decenter;
    const double x0 = d.dcx, y0 = d.dcy;
    mc_nominal_lens* nominal = mc_nominal_take();
    ASSERT_NE(nominal, nullptr);
    random_uniform(11);
    double smallest_x = 1.0, smallest_y = 1.0;
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<double> deviates;
        mc_draw_trial(mc_code::end_points, deviates);
        mc_apply_trial(mc_code::end_points, deviates.data());
        const double dx = d.dcx - x0, dy = d.dcy - y0;
        EXPECT_NEAR(std::hypot(dx, dy), t, 1e-12) << trial;
        smallest_x = std::min(smallest_x, std::fabs(dx));
        smallest_y = std::min(smallest_y, std::fabs(dy));
        mc_nominal_put_back(nominal);
        EXPECT_EQ(d.dcx, x0);
        EXPECT_EQ(d.dcy, y0);
    }
    // the angles are drawn, not the four diagonal corners of two end-point axes
    EXPECT_LT(std::min(smallest_x, smallest_y), 0.9 * t / std::sqrt(2.0));
    mc_nominal_free(nominal);
}

TEST_F(MonteCarlo, DistributionsGiveTheIndependentMomentsOfTheChange)
{
    const struct {
        int code;
        double mean, sigma;
    } cases[] = {{0, 0.0000164, 0.0279207}, {1, 0.0000095, 0.0212694}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        lens_new();
        singlet();
        const std::string command = "monte_carlo 4000 " + std::to_string(c.code) + " 0 0 3";
        ASSERT_EQ(run1(command.c_str()), 0) << message_buffer_text();
        const mc_statistics& s = tol_mc.last_run.changes;
        ASSERT_EQ(s.n, 4000);
        const double bound = 3.0 * c.sigma / std::sqrt(2.0 * s.n - 2.0);
        EXPECT_NEAR(s.sigma, c.sigma, bound);
        EXPECT_NEAR(s.mean, c.mean, 3.0 * c.sigma / std::sqrt(s.n));
        EXPECT_LE(s.maximum, 0.048409321 + 1e-9);
        EXPECT_GE(s.minimum, -0.048310924 - 1e-9);
    }
}

TEST_F(MonteCarlo, ACompensatorTakesUpTheChange)
{
    singlet(true);
    ASSERT_EQ(run1("monte_carlo 20 2 0 0 5"), 0) << message_buffer_text();
    const mc_statistics& s = tol_mc.last_run.changes;
    ASSERT_EQ(s.n + tol_mc.last_run.failed, 20);
    EXPECT_GT(s.n, 0);
    EXPECT_LT(std::max(std::fabs(s.minimum), std::fabs(s.maximum)), 0.01 * 0.048310924);
}

// The trials are drawn before they run: one, two and four workers give the same numbers.
TEST_F(MonteCarlo, WorkersDoNotChangeTheResults)
{
    mc_statistics first{};
    for (const int workers : {1, 2, 4, 1}) {
        SCOPED_TRACE(workers);
        lens_new();
        singlet();
        tol_mc.worker_count = workers;
        ASSERT_EQ(run1("monte_carlo 200 1 0 0 7"), 0) << message_buffer_text();
        const mc_statistics& s = tol_mc.last_run.changes;
        if (workers == 1 && first.n == 0) {
            first = s;
            continue;
        }
        EXPECT_EQ(s.n, first.n);
        EXPECT_EQ(s.mean, first.mean);
        EXPECT_EQ(s.sigma, first.sigma);
        EXPECT_EQ(s.minimum, first.minimum);
        EXPECT_EQ(s.maximum, first.maximum);
        EXPECT_EQ(s.kurtosis, first.kurtosis);
    }
}

// Esc during a run in four workers, Cancel at the abort question a while later: the run reports
// the trials done when Esc was pressed, not those that the workers could have finished while
// the question was up (they hold meanwhile), and the question is asked once. OK goes on to the
// whole run.
int abort_polls = 0, abort_questions = 0;
int trials_answer = 0;
int press_escape() { return ++abort_polls == 5 ? result_silent_abort : 0; }
int answer_after_a_while(int, const char* text)
{
    // the singlet's ray set samples half the pupil: the run asks first whether to go on
    if (std::strstr(text, "samples only half")) return 0;
    ++abort_questions;
    // long enough for the four workers to finish every trial, were they not held
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return trials_answer;
}

TEST_F(MonteCarlo, CancelAtTheAbortQuestionCountsTheTrialsDoneAtEsc)
{
    int (*const saved_poll)() = poll_abort_key;
    const int saved_escape = preference_flag(105);
    preference_set_flag(105, 1);  // Check_escape
    message_output_service.question_box = answer_after_a_while;
    for (const int answer : {result_silent_abort, 0}) {
        SCOPED_TRACE(answer == 0 ? "OK" : "Cancel");
        lens_new();
        singlet();
        tol_mc.worker_count = 4;
        abort_polls = abort_questions = 0;
        trials_answer = answer;
        poll_abort_key = press_escape;
        ASSERT_EQ(run1("monte_carlo 4000 0 0 0 13"), 0) << message_buffer_text();
        poll_abort_key = saved_poll;
        EXPECT_EQ(abort_questions, 1);
        const int n = tol_mc.last_run.changes.n;
        if (answer == 0) {
            EXPECT_EQ(n, 4000);
            continue;
        }
        // (unheld, the workers finish all 4000 well within the half second of the question)
        EXPECT_LT(n, 4000);
    }
    message_output_service.question_box = nullptr;
    preference_set_flag(105, saved_escape);
}

// The set-up rebuilds the lens without changing it optically: the Cooke triplet with a fold
// mirror and its bend flag, a surface returning to itself, a thickness variable behind an
// element, the four kinds of user item and every tolerance set, gives the same ray operands.
// Independent: the lens as the user had it, traced before the set-up.
// Saving the trials of a lens without a file would write them into the working folder.
TEST_F(MonteCarlo, SavingAnUntitledLensIsRefusedBeforeTheRun)
{
    singlet();
    const double cv = surfaces[1].cv;
    tol_mc.last_run = mc_run_summary{};
    EXPECT_TRUE(result_is_reported(run1("monte_carlo 10 0 0 1 1")));
    EXPECT_NE(message_buffer_text().find("save the lens under a name first"), std::string::npos)
        << message_buffer_text();
    EXPECT_EQ(tol_mc.last_run.changes.n, 0);
    EXPECT_EQ(surfaces[1].cv, cv);
}

class MonteCarloSetUp : public MonteCarlo {
protected:
    // The lens, with tolerance `field` alone set (-1: none) and the user items when asked.
    void build(int field, bool items)
    {
        lens_new();
        std::vector<const char*> lines = {"EBR 6.25", "ANG 20", "WV 0.58756 0.48613 0.65627"};
        const auto& surfaces_lines = cooke_triplet_surface_lines();
        lines.insert(lines.end(), surfaces_lines.begin(), surfaces_lines.end() - 1);
        for (const char* l :
             {"th 10", "nxt", "rfl", "tla 45", "ben", "th 10", "nxt", "th 5", "nxt"})
            lines.push_back(l);
        ASSERT_EQ(run(lines), 0) << message_buffer_text();
        ASSERT_EQ(lens.imsnbr, 9);
        ASSERT_EQ(set_current_surface(3), 0);
        ASSERT_EQ(run({"dcy 0.2", "rco 3"}), 0) << message_buffer_text();
        ASSERT_EQ(run({"VAR NEW", "V 1 2 0 TH", "END", "RST NEW", "F 1 0", "R 1 0 0", "R 2 -1 0",
                       "R 3 0.7 0", "END", "OPE NEW", "O 1 \"RY(1,1)\" 1", "O 2 \"RY(1,2)\" 1",
                       "O 3 \"RX(1,3)\" 1", "O 4 \"RY(1,3)\" 1", "O 5 \"EFL(1,6)\" 1", "END"}),
                  0)
            << message_buffer_text();
        if (items) {
            ASSERT_EQ(run({"udc 1 2 0.01 0.02", "ush 3 4 0.05", "utl 5 6 0.01 0.02 4 0.1 0.2 0.3",
                           "ubr 1 6 0.03 1 0 0 0"}),
                      0)
                << message_buffer_text();
        }
        update();
        ASSERT_EQ(tol_prepare_surfaces(1), 0);
        for (int s = 1; s <= lens.imsnbr; ++s) {
            tolerance_record& r = *surfaces[s].tolerances;
            for (int f = 0; f < tol_field::count; ++f) {
                r.values[f] = f != field && field != tol_field::count ? 0.0
                              : f == tol_field::vnt                   ? 1.0
                                                                      : 0.01;
                r.modes[f] = tol_mode::set;
            }
        }
    }
};

TEST_F(MonteCarloSetUp, TheSetUpChangesNothingOptically)
{
    for (int field = -1; field <= tol_field::count; ++field) {
        for (const bool items : {false, true}) {
            if (items && field != -1 && field != tol_field::count) continue;
            SCOPED_TRACE(testing::Message() << "field " << field << " items " << items);
            build(field, items);
            eval_error_function(1);
            std::vector<double> before;
            for (int k = 0; k < oprmax; ++k) before.push_back(operand_table[k].residual);
            ASSERT_EQ(mc_prepare_lens(), 0) << message_buffer_text();
            lens.lens_changed = 1;
            ASSERT_EQ(lens_update(nullptr), 0);
            compute_global_coordinates(lens.imsnbr);
            eval_error_function(1);
            for (int k = 0; k < oprmax; ++k) {
                SCOPED_TRACE(k);
                EXPECT_NEAR(operand_table[k].residual, before[static_cast<size_t>(k)], 1e-10);
            }
        }
    }
}

}  // namespace
