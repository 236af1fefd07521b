// Rows of the image-quality tables through the built program against the change table, on the
// Cooke triplet with the RMS wavefront operand as the error function: the irregularity rows
// (IRT 0.1 fringes on surfaces 1-6, full field and axis) and the first-order term of the air
// space behind the stop.
//
// Independent: the change table traces the lens changed on both sides of each tolerance and
// lists the change of the RMS wavefront error; for the irregularity it makes the surface
// astigmatic (its x section's radius changed by 0.7071 t fringes on the tolerance side, its y
// section's on the opposite side). The image-quality forms take the same change from the rays
// of the nominal lens, to first order in the step, with their second-order term. Both engines
// list the same terms.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>

namespace {

class RetracedRows : public ProgramRun {
protected:
    // The triplet typed in with `irt` after each surface's radius and `tht` after the thickness
    // behind the stop; field y `field`.
    static std::string triplet(const char* field, const std::string& irt = "irt 0.1\n",
                               const std::string& tht = "")
    {
        return "wv 0.58756 0.48613 0.65627\nebr 6.25\nang 20.0\n"
               "nxt\nrd 22.73\n" +
               irt +
               "th 3.5\ngla N-SK16\n"
               "nxt\nrd -167.46\n" +
               irt +
               "th 5.0\n"
               "nxt\nrd -23.16\n" +
               irt +
               "th 1.2\ngla F2\n"
               "nxt\nrd 24.16\n" +
               irt + "th 4.5\n" + tht +
               "ast\n"
               "nxt\nrd 171.73\n" +
               irt +
               "th 3.0\ngla N-SK16\n"
               "nxt\nrd -19.07\n" +
               irt +
               "th 41.36\nnxt\n"
               "RST NEW\nF 1 " +
               field +
               "\nEND\nSDS NEW\nS 1 0 1 17 1 1\nEND\n"
               "OPE NEW\nO 1 \"STRL(1)\" 1 \"rmsF\"\nEND\n";
    }
    // The rows 1-6 of the first table of `title` after `from`: surface -> (plus, minus), and
    // the first-order column when `first` is given.
    static std::map<int, std::pair<double, double>> rows(
        const std::string& out, size_t from, std::map<int, double>* first = nullptr,
        const char* title = "IRREGULARITY FRINGES (IRT)")
    {
        std::map<int, std::pair<double, double>> r;
        size_t at = out.find(title, from);
        if (at == std::string::npos) return r;
        std::istringstream in(out.substr(at));
        std::string line;
        while (std::getline(in, line) && r.size() < 6) {
            std::istringstream l(line);
            int s = 0;
            double t = 0.0, plus = 0.0, minus = 0.0, second = 0.0, one = 0.0;
            if (!(l >> s >> t >> plus >> minus) || s < 1 || s > 6 || r.count(s)) continue;
            r[s] = {plus, minus};
            if (first && (l >> second >> one)) (*first)[s] = one;
        }
        return r;
    }
};

TEST_F(RetracedRows, EveryRowWithinATenthOfTheRetracedChange)
{
    for (const char* field : {"1", "0"}) {
        SCOPED_TRACE(field);
        const std::string input = triplet(field) + "change_table 3\n" +
                                  "iq_tolerance_rms 0 1 3 0 1 17 0.01 " + field + " 0 0 0 0 1 1\n" +
                                  "iq_tolerance_fields_rms 0 1 0 0 1 3 0 1 17 0.01 0 0 0 1 1\n";
        ASSERT_EQ(run(input), 0) << err;
        const size_t table = out.find("CHANGE TABLE TOLERANCING");
        const size_t engine1 = out.find("IMAGE QUALITY TOLERANCING", table);
        ASSERT_NE(engine1, std::string::npos) << out;
        const size_t engine2 = out.find("IMAGE QUALITY TOLERANCING", engine1 + 1);
        ASSERT_NE(engine2, std::string::npos) << out;
        const auto retraced = rows(out, table);
        std::map<int, double> first1, first2;
        const auto listed = rows(out, engine1, &first1);
        // engine 2's rows carry a grade column: its first-order column is compared alone
        {
            std::istringstream in(out.substr(out.find("IRT", engine2)));
            std::string line, type, grade;
            while (std::getline(in, line) && first2.size() < 6) {
                std::istringstream l(line);
                int s = 0;
                double t, plus, minus, second, one;
                if (l >> type >> s >> t >> grade >> plus >> minus >> second >> one && type == "IRT")
                    first2[s] = one;
            }
        }
        ASSERT_EQ(retraced.size(), 6u) << out;
        ASSERT_EQ(listed.size(), 6u) << out;
        ASSERT_EQ(first2.size(), 6u) << out;
        for (int s = 1; s <= 6; s++) {
            SCOPED_TRACE(s);
            const auto [rp, rm] = retraced.at(s);
            const auto [lp, lm] = listed.at(s);
            EXPECT_NE(rp, 0.0);
            EXPECT_NEAR(lp, rp, 0.1 * std::fabs(rp));
            EXPECT_NEAR(lm, rm, 0.1 * std::fabs(rm));
            EXPECT_NEAR(first2.at(s), first1.at(s), 1e-6 + 1e-3 * std::fabs(first1.at(s)));
        }
    }
}

// The first-order term of the air space behind the stop at the full field: the change of the
// squared RMS on both sides of a tolerance of 0.01 re-traced, half their difference, against
// both engines' first-order column (a thickness step moves the rays across every surface after
// it, and their ends across the reference sphere: first-order changes of the path).
TEST_F(RetracedRows, TheAirSpaceBehindTheStopToFirstOrder)
{
    const std::string input = triplet("1", "", "tht 0.01\n") + "change_table 5\n" +
                              "iq_tolerance_rms 0 1 5 0 1 17 0.01 1 0 0 0 0 1 1\n" +
                              "iq_tolerance_fields_rms 0 1 0 0 1 5 0 1 17 0.01 0 0 0 1 1\n";
    ASSERT_EQ(run(input), 0) << err;
    const size_t table = out.find("CHANGE TABLE TOLERANCING");
    const size_t nominal = out.find("Nominal error function:", table);
    ASSERT_NE(nominal, std::string::npos) << out;
    const double rms = std::atof(out.c_str() + nominal + 24);
    ASSERT_GT(rms, 0.5) << out;
    const size_t engine1 = out.find("IMAGE QUALITY TOLERANCING", table);
    ASSERT_NE(engine1, std::string::npos) << out;
    const size_t engine2 = out.find("IMAGE QUALITY TOLERANCING", engine1 + 1);
    ASSERT_NE(engine2, std::string::npos) << out;
    const char* title = "AIR SPACE THICKNESS (THT)";
    const auto retraced = rows(out, table, nullptr, title);
    std::map<int, double> first1;
    rows(out, engine1, &first1, title);
    ASSERT_TRUE(retraced.count(4) && first1.count(4)) << out;
    const auto [plus, minus] = retraced.at(4);
    const double up = (rms + plus) * (rms + plus) - rms * rms,
                 down = (rms + minus) * (rms + minus) - rms * rms;
    const double c1 = (up - down) / 2.0;
    EXPECT_NEAR(first1.at(4), c1, 0.03 * std::fabs(c1)) << out;
    const size_t row2 = out.find("THA   4", engine2);
    ASSERT_NE(row2, std::string::npos) << out;
    std::istringstream l(out.substr(row2, out.find('\n', row2) - row2));
    std::string type, grade;
    int s = 0;
    double t, p, m, second, one = 0.0;
    ASSERT_TRUE(l >> type >> s >> t >> grade >> p >> m >> second >> one) << out;
    EXPECT_NEAR(one, first1.at(4), 1e-6);
}

}  // namespace
