// The annealing engine on lenses of the test process: the size of the archive and the length
// of its filling, a refused set of bounds, and the curvature hook of the lens update that keeps
// both rim rays of the field below total internal reflection, and the end of a run whose error
// falls to zero.
#include "tests/anneal/engine_fixture.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "lens/update.h"
#include "optim/error_function.h"
#include "messages/anneal.h"

namespace {

// The singlet of the optimisation tests: N-BK7 (n 1.5168 at 0.58756), thickness 4, stop on
// surface 1, entrance beam radius 10, field angle 10 degrees.
const std::string singlet =
    "wv 0.58756\nebr 10\nang 10\nnxt\ncv 0.0097395629\nth 4\ngla N-BK7\nast\nnxt\n"
    "cv -0.0097395629\npy 0\nnxt\n";

// Steps the engine until it leaves the state; the calls it took (at most limit).
int steps_in(int state, int limit)
{
    int calls = 0;
    while (asa_get_state() == state && calls < limit) {
        asa_run_steps();
        calls++;
    }
    return calls;
}

void start_run(int runs)
{
    asa.base_name = "";
    asa.runs = runs;
    asa.version = 1;
    asa.s = 0.01;
    asa.tol = 0.01;
    asa.verbose = 0;
    asa_seed = 7;
    asa_reseed();
    asa_set_state(asa_state::initialise);
}

TEST_F(EngineTest, TheArchiveHoldsTenRowsPerVariableAndKeepsItsSizeForSmallerRuns)
{
    lens_new();
    // 21 plane air spaces; the conic constants of surfaces 1 to 20 vary within +-1
    std::string lines = "wv 0.58756\nebr 1\nnxt\nast\n";
    for (int s = 1; s <= 21; s++) lines += "th 1\nnxt\n";
    lines += "VAR NEW\n";
    for (int s = 1; s <= 20; s++)
        lines += "V " + std::to_string(s) + " " + std::to_string(s) + " 0 2 -1 1\n";
    lines += "END\nOPE NEW\nO 1 \"CV(1)\" 1 \"\"\nEND\n";
    ASSERT_EQ(run(lines), 0) << engine_texts();
    ASSERT_EQ(variable_last, 19);
    start_run(1);
    asa_run_steps();
    ASSERT_EQ(asa_get_state(), asa_state::fill_archive) << engine_texts();
    EXPECT_EQ(asa.N, 200);
    EXPECT_EQ(steps_in(asa_state::fill_archive, 1000), 200);
    EXPECT_EQ(asa.iterations, 200);
    EXPECT_EQ(asa_get_state(), asa_state::sample);

    // five variables later: the archive keeps its 200 rows
    ASSERT_EQ(run("VAR NEW\nV 1 1 0 2 -1 1\nV 2 2 0 2 -1 1\nV 3 3 0 2 -1 1\nV 4 4 0 2 -1 1\n"
                  "V 5 5 0 2 -1 1\nEND\n"),
              0);
    start_run(1);
    asa_run_steps();
    EXPECT_EQ(asa.n, 5);
    EXPECT_EQ(asa.N, 200);
    EXPECT_EQ(steps_in(asa_state::fill_archive, 1000), 200);
    asa_set_state(asa_state::stopped);
}

TEST_F(EngineTest, EqualBoundsStopTheRunWithTheirTwoTexts)
{
    lens_new();
    ASSERT_EQ(
        run(singlet + "VAR NEW\nV 1 1 0 CV 0.01 0.01\nEND\nOPE NEW\nO 1 \"SA3\" 1 \"\"\nEND\n"), 0)
        << engine_texts();
    start_run(1);
    asa_run_steps();
    EXPECT_EQ(asa_get_state(), asa_state::stopped);
    EXPECT_NE(engine_texts().find("anneal: Bad variables set.\n"
                                  "        Lower bounds must be less than upper bounds.\n"),
              std::string::npos)
        << engine_texts();
}

// The rim rays at surface 2 after surface 1, by hand: marginal ray at height 10 parallel to the
// axis, chief ray through the stop's centre at tan 10 degrees (n u' = n u - y c (n' - n)).
struct rim {
    double y, u;
};
std::vector<rim> rim_rays_at_surface_2()
{
    const double n = 1.5168, c1 = 0.0097395629, t = 4.0;
    const double ua = (0.0 - 10.0 * c1 * (n - 1.0)) / n, ya = 10.0 + t * ua;
    const double ub = std::tan(10.0 * M_PI / 180.0) / n, yb = t * ub;
    return {{ya + yb, ua + ub}, {ya - yb, ua - ub}};
}

TEST_F(EngineTest, TheCurvatureHookKeepsBothRimRaysBelowTotalReflection)
{
    lens_new();
    ASSERT_EQ(
        run(singlet + "VAR NEW\nV 1 2 0 CV -0.5 0.5\nEND\nOPE NEW\nO 1 \"SA3\" 1 \"\"\nEND\n"), 0)
        << engine_texts();
    const double inv_n = 1.0 / 1.5168;
    struct Case {
        double x;  // the coordinate in [-1, 1]
    };
    for (const Case c : {Case{1.0}, Case{-1.0}, Case{0.3}}) {
        const double coordinates[1] = {c.x};
        ASSERT_EQ(lens_update(coordinates), 0) << c.x;
        const double cv = surfaces[2].cv;
        double worst = 0.0;
        for (const rim& r : rim_rays_at_surface_2()) {
            const double incidence = r.u + r.y * cv;
            // the catalog's index is 1.5168 to its five decimals
            EXPECT_LE(std::fabs(incidence), inv_n + 1e-7) << c.x << " cv " << cv;
            worst = std::max(worst, std::fabs(incidence));
        }
        // the ends of the coordinate range reach the limit of one rim ray
        if (std::fabs(c.x) == 1.0) {
            EXPECT_NEAR(worst, inv_n, 1e-7) << c.x;
        }
    }
    // bounds that the narrowed range excludes cross: the update fails
    ASSERT_EQ(run("VAR NEW\nV 1 2 0 CV 0.3 0.5\nEND\n"), 0);
    const double coordinates[1] = {0.0};
    EXPECT_EQ(lens_update(coordinates), msg_anneal_limits_cross);
    EXPECT_EQ(lens_update(nullptr), 0);
}

TEST_F(EngineTest, AnExistingSolutionIsOverwrittenOnlyAfterConfirmation)
{
    namespace fs = std::filesystem;
    lens_new();
    ASSERT_EQ(run(singlet), 0) << engine_texts();
    const fs::path d = make_temp_dir("vk_solution");
    asa.base_name = (d / "x.len").string();
    asa.version = 1;
    asa.runs = 1;
    asa.best = 0.25;
    asa.iterations = 7;
    std::ofstream(d / "x0.len") << "kept";
    struct Case {
        int answer;
        int result;
        bool kept;
    };
    for (const Case c : {Case{-9999, -9998, true}, Case{0, 0, false}}) {
        static int answer;
        answer = c.answer;
        message_output_service.question_box = [](int, const char*) { return answer; };
        EXPECT_EQ(asa_store_solution(), c.result) << c.answer;
        const std::string text = file_text(d / "x0.len");
        EXPECT_EQ(text == "kept", c.kept) << c.answer;
        if (!c.kept) {
            EXPECT_NE(text.find("ASA solution:  RMS error = 5.0000e-01  # iterations = 7"),
                      std::string::npos);
        }
    }
    message_output_service.question_box = nullptr;
    // the note is emptied again in the lens
    for (const auto& note : lens.system_notes)
        EXPECT_EQ(std::string(note).find("ASA solution"), std::string::npos);
    fs::remove_all(d);
}

}  // namespace

namespace {

// The error function of the lens as it stands.
double error_here()
{
    if (eval_error_function(0) != 0) return -1.0;
    return error_state.min_error_sum;
}

}  // namespace

// Two curvatures and the focal length alone: a line of the variables' plane meets the operand
// exactly, so the error falls to zero and its spread stays comparable with its mean however
// cold the run gets. The run ends once the mean error is at its rounding level, saying so, with
// the lens at the best point; it used to anneal until the statistics overflowed and then for
// ever.
TEST_F(EngineTest, ARunWhoseOperandsCanAllBeMetEndsAtTheRoundingLevelOfItsError)
{
    lens_new();
    ASSERT_EQ(run(singlet + "VAR NEW\nV 1 1 0 CV 0.005 0.015\nV 2 2 0 CV -0.015 -0.005\nEND\n"
                            "OPE NEW\nO 1 \"EFL(1,2)-100\" 1 \"\"\nEND\n"),
              0)
        << engine_texts();
    start_run(1);
    int calls = 0;
    while (asa_get_state() != asa_state::finished && asa_get_state() != asa_state::stopped &&
           calls < 2000000) {
        asa_run_steps();
        calls++;
    }
    ASSERT_EQ(asa_get_state(), asa_state::finished) << calls << " calls\n" << engine_texts();
    EXPECT_NE(engine_texts().find("is at its rounding level"), std::string::npos) << engine_texts();
    // the focal length met to rounding: RMS below 1e-8 of the random points' (whose RMS error
    // is tens of lens units)
    EXPECT_LT(std::sqrt(asa.best), 1e-8);
    EXPECT_LE(asa.fBar, asa_rounding_level * asa.fBar0);
    // the lens is left at the best point
    EXPECT_EQ(error_here(), asa.best);
    asa_set_state(asa_state::stopped);
}
