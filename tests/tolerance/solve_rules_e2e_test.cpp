// How the tolerancing runs treat the solves and pick-ups of the lens, through the built program
// on the achromat, whose image distance is held by its solve PY 0 (the marginal ray meets the
// axis at the image): each run says its rule, image-quality tolerancing takes the change
// table's, and a compensator that the solve holds is named where it is entered and where its
// cells fail.
//
// Independent: the change table traces the lens changed on both sides of each tolerance, the
// solve solved again after every change, and lists the change of the error function, here the
// RMS wavefront error on axis (STRL(1) of a set of 17 pupil divisions): the re-traced changes
// that engine 1's rows must meet within a tenth. On main engine 1 kept the image where it was,
// and listed 0.0619 for the 0.02 radius tolerance of surface 1 that the re-trace puts at 0.0008.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <utility>

namespace {

const char* const rms_operand =
    "RST NEW\nF 1 0\nEND\nSDS NEW\nS 1 0 1 17 1 1\nEND\nOPE NEW\nO 1 \"STRL(1)\" 1 \"rmsF\"\nEND\n";

const char* const radius_tolerances =
    "lens\ngo_l 1\nrdt 0.02\ngo_l 2\nrdt 0.02\ngo_l 3\nrdt 0.02\nend_l\n";

class SolveRules : public ProgramRun {
protected:
    // The rows "surface tolerance plus minus" of the table `title` that follows `from`.
    static std::map<int, std::pair<double, double>> rows(const std::string& text, size_t from,
                                                         const std::string& title)
    {
        std::map<int, std::pair<double, double>> r;
        const size_t at = text.find(title, from);
        if (at == std::string::npos) return r;
        std::istringstream in(text.substr(at + title.size()));
        std::string line;
        std::getline(in, line);
        // the headings, then the rows up to the line that ends them
        while (std::getline(in, line)) {
            if (!r.empty() && (line.empty() || line.find("RSS") != std::string::npos)) break;
            std::istringstream l(line);
            int s = 0;
            double t = 0.0, plus = 0.0, minus = 0.0;
            if (l >> s >> t >> plus >> minus && !r.count(s)) r[s] = {plus, minus};
        }
        return r;
    }
    static int count(const std::string& text, const std::string& what)
    {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
};

TEST_F(SolveRules, EngineOneMeetsTheChangeTableOnTheSolvedAchromat)
{
    copy_sample("achromat", "achromat.len");
    // engine 1 first: it runs on its own, before anything the change table sets up
    const std::string input = std::string(radius_tolerances) + rms_operand +
                              "iq_tolerance_rms 0 0 27 0 1 17 0.01 0 0 0 0 1 1\n" +
                              "change_table 27\n";
    ASSERT_EQ(run(input, {"achromat.len"}), 0) << err;
    const size_t engine1 = out.find("IMAGE QUALITY TOLERANCING");
    ASSERT_NE(engine1, std::string::npos) << out;
    const size_t table = out.find("CHANGE TABLE TOLERANCING", engine1);
    ASSERT_NE(table, std::string::npos) << out;
    int compared = 0;
    for (const char* title : {"RADIUS (RDT)", "POWER FRINGES (SPT)", "GLASS THICKNESS (THT)",
                              "REFRACTIVE INDEX (RNT)"}) {
        SCOPED_TRACE(title);
        const auto listed = rows(out.substr(0, table), engine1, title);
        const auto retraced = rows(out, table, title);
        ASSERT_FALSE(retraced.empty()) << out;
        ASSERT_EQ(listed.size(), retraced.size()) << out;
        for (const auto& [s, r] : retraced) {
            SCOPED_TRACE(s);
            const auto [lp, lm] = listed.at(s);
            EXPECT_NEAR(lp, r.first, 0.1 * std::fabs(r.first)) << out;
            EXPECT_NEAR(lm, r.second, 0.1 * std::fabs(r.second)) << out;
            ++compared;
        }
    }
    EXPECT_GE(compared, 10);
    // Both say how they treat the solve.
    EXPECT_EQ(count(out,
                    "Solves: curvature solves held at their values; thickness solves "
                    "solved again, pick-ups followed, after every change."),
              1)
        << out;
    EXPECT_EQ(count(out, "Solves, as in the change table:"), 1) << out;
}

TEST_F(SolveRules, EveryRunSaysItsRuleWhenTheLensHasSolves)
{
    copy_sample("achromat", "achromat.len");
    const std::string runs = std::string(rms_operand) + "change_table 1\nmonte_carlo 3 0 0 0 7\n" +
                             "iq_tolerance_rms 0 0 1 0 1 17 0.01 0 0 0 0 1 1\n";
    ASSERT_EQ(run(std::string(radius_tolerances) + runs, {"achromat.len"}), 0) << err;
    EXPECT_EQ(count(out, "Solves: curvature solves held"), 1) << out;
    EXPECT_EQ(count(out,
                    "Solves: curvature and thickness solves and thickness pick-ups held at "
                    "their values; curvature and glass pick-ups followed."),
              1)
        << out;
    EXPECT_EQ(count(out, "Solves, as in the change table"), 1) << out;
    // The triplet has neither solves nor pick-ups: no run has a rule to tell.
    copy_sample("cooke_triplet", "triplet.len");
    const std::string triplet_runs =
        "lens\ngo_l 1\nrdt 0.02\nend_l\n" + std::string(rms_operand) + "change_table 1\n" +
        "monte_carlo 3 0 0 0 7\niq_tolerance_rms 0 0 1 0 1 17 0.01 0 0 0 0 1 1\n";
    ASSERT_EQ(run(triplet_runs, {"triplet.len"}), 0) << err;
    EXPECT_NE(out.find("IMAGE QUALITY TOLERANCING"), std::string::npos) << out;
    EXPECT_EQ(count(out, "Solves"), 0) << out;
}

// The image distance as a compensator, while its solve holds it: named when it is entered;
// the change table's compensated cells, which the optimiser cannot fill, name their cause once;
// engine 1 lets it not move.
TEST_F(SolveRules, ACompensatorHeldByItsSolveIsNamed)
{
    copy_sample("achromat", "achromat.len");
    const std::string variable = "VAR NEW\nV 1 3 0 TH\nEND\n";
    const std::string input = std::string(radius_tolerances) + variable +
                              "RST NEW\nF 1 0\nEND\n"
                              "generate_error_function 0 1 0 1 10 1 3 3 4 1 0 0 0 0 0 0 0 0 1\n"
                              "change_table 1\n";
    ASSERT_EQ(run(input, {"achromat.len"}), 0) << err;
    EXPECT_NE(err.find("Variable 1, TH of surface 3, is held by its solve PY 0"), std::string::npos)
        << err;
    EXPECT_EQ(count(out, "   fail"), 6) << out;
    const size_t cause = out.find("Cells that read fail: Variable 1 has no effect");
    ASSERT_NE(cause, std::string::npos) << out;
    EXPECT_EQ(count(out, "Cells that read fail"), 1) << out;
    EXPECT_GT(cause, out.rfind("   fail")) << out;

    // engine 1, with the RMS wavefront error: the held compensator moves by nothing, and the
    // rows are the change table's (which the compensator cannot better either)
    const std::string iq = std::string(radius_tolerances) + rms_operand + variable +
                           "change_table 1\niq_tolerance_rms 0 0 1 0 1 17 0.01 0 0 0 0 1 1\n";
    ASSERT_EQ(run(iq, {"achromat.len"}), 0) << err;
    const size_t engine1 = out.find("IMAGE QUALITY TOLERANCING");
    ASSERT_NE(engine1, std::string::npos) << out;
    const auto retraced = rows(out.substr(0, engine1), 0, "RADIUS (RDT)");
    const size_t radius = out.find("RADIUS (RDT)", engine1);
    ASSERT_NE(radius, std::string::npos) << out;
    std::istringstream in(out.substr(radius));
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        int s = 0;
        double t, plus, minus;
        std::string motion;
        if (!(l >> s >> t >> plus >> minus >> motion) || !retraced.count(s)) continue;
        EXPECT_EQ(motion, "--") << line;
        EXPECT_NEAR(plus, retraced.at(s).first, 0.1 * std::fabs(retraced.at(s).first)) << line;
        EXPECT_NEAR(minus, retraced.at(s).second, 0.1 * std::fabs(retraced.at(s).second)) << line;
        ++rows;
    }
    EXPECT_EQ(rows, 3) << out;
}

}  // namespace
