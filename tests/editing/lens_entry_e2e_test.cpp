// A lens typed into the built program on its console, one lens-entry line after another,
// checked through the first-order listing against values computed independently.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class TypedLens : public ProgramRun {
protected:
    // The values after "EFL" in the order the listings printed them.
    std::vector<double> efls() const
    {
        std::vector<double> v;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string w;
            words >> w;
            if (w != "EFL") continue;
            double x = 0.0;
            words >> x;
            v.push_back(x);
        }
        return v;
    }
};

const char* const singlet = "nxt\nrd 50\nth 5\ngla N-BK7\nnxt\nrd -50\npy 0\nnxt\n";

}  // namespace

TEST_F(TypedLens, SingletAndDoubletGiveTheirFocalLengths)
{
    struct {
        std::string lens;
        std::vector<double> efl;  // at wavelengths 1 (d), 2 (F), 3 (C)
    } const cases[] = {
        {singlet, {49.212989, 48.693621}},
        {"nxt\nrd 60\nth 6\ngla N-BK7\nnxt\nrd -45\nth 3\ngla N-SF5\nnxt\nrd -143\npy 0\nnxt\n",
         {102.392860, 102.444128, 102.446545}},
    };
    for (const auto& c : cases) {
        std::string input = c.lens;
        for (size_t w = 1; w <= c.efl.size(); w++)
            input += "first_order 0 1 1 " + std::to_string(w) + "\n";
        ASSERT_EQ(run(input), 0) << err;
        const std::vector<double> got = efls();
        ASSERT_EQ(got.size(), c.efl.size()) << out << err;
        for (size_t w = 0; w < got.size(); w++) EXPECT_NEAR(got[w], c.efl[w], 1e-6) << out;
        EXPECT_EQ(out.find("nan"), std::string::npos) << out;
    }
}

TEST_F(TypedLens, BadInputChangesNothing)
{
    const std::string input = std::string("nxt\nrd 50\nth 5\ngla N-BK7\ngla NOGLASS\nrd abc\n") +
                              "nxt\nrd -50\npy 0\nnxt\nvx 0 0 0 0\napn -1\nfirst_order 0 1 1 1\n";
    ASSERT_EQ(run(input), 0) << err;
    // The unknown glass is reported and the surface keeps N-BK7: the focal length is the glass
    // singlet's, not that of a lens of air.
    EXPECT_NE((out + err).find("NOGLASS"), std::string::npos) << out << err;
    const std::vector<double> got = efls();
    ASSERT_EQ(got.size(), 1u) << out << err;
    EXPECT_NEAR(got[0], 49.212989, 1e-6);
}

TEST_F(TypedLens, TheNewLensListsNoUndefinedNumbers)
{
    ASSERT_EQ(run("nxt\nfirst_order 0 1 1 1\n"), 0) << err;
    EXPECT_NE(out.find("FIRST-ORDER DATA"), std::string::npos) << out << err;
    for (const char* bad : {"nan", "NAN", "inf", "INF"})
        EXPECT_EQ(out.find(bad), std::string::npos) << out;
}

TEST_F(TypedLens, GlassListingsByName)
{
    ASSERT_EQ(run("glass_catalog 2 0 0 0 N-BK7\nglass_catalog 0 8\n"), 0) << err;
    std::istringstream in(out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 2u) << out;
    EXPECT_NE(lines[0].find("SCHOTT"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("158"), std::string::npos) << lines[0];
    // B1, B2, B3, C1, C2, C3 of the reference row, to the listing's six decimals.
    std::istringstream row(lines[1]);
    std::string name, label;
    row >> name >> label;
    EXPECT_EQ(name, "N-BK7");
    const double expected[] = {1.03961212,    0.231792344,  1.01046945,
                               0.00600069867, 0.0200179144, 103.560653};
    for (double e : expected) {
        double x = 0.0;
        row >> x;
        EXPECT_NEAR(x, e, 5e-7) << lines[1];
    }
    // The names of catalog 8: a heading, then 158 names on 22 lines of 7 and one of 4.
    ASSERT_EQ(lines.size(), 2u + 1u + 23u) << out;
    for (size_t k = 3; k < lines.size(); k++) {
        std::istringstream names(lines[k]);
        int count = 0;
        for (std::string n; names >> n;) count++;
        EXPECT_EQ(count, k + 1 < lines.size() ? 7 : 4) << lines[k];
    }
}

TEST_F(TypedLens, PrivateSellmeierGlassSurvivesARestart)
{
    // N-BK7's Sellmeier coefficients under a private name.
    ASSERT_EQ(run("private_glass_named 0 MYBK7 2 1.03961212 0.231792344 1.01046945 "
                  "0.00600069867 0.0200179144 103.560653 71\n"),
              0)
        << err;
    const std::string lens =
        "nxt\nrd 50\nth 5\ngla MYBK7\nnxt\nrd -50\npy 0\nnxt\n"
        "first_order 0 1 1 1\n";
    ASSERT_EQ(run(lens), 0) << err;
    const std::vector<double> got = efls();
    ASSERT_EQ(got.size(), 1u) << out << err;
    EXPECT_NEAR(got[0], 49.212989, 1e-6);
}

TEST_F(TypedLens, TemperatureAsksWhetherTheLensExpands)
{
    // Without its second word the temperature asks its question in words; with it, nothing.
    ASSERT_EQ(run(std::string(singlet) + "tem 30\n1\ntem 40 0\n"), 0) << err;
    const std::string question = "Expand the lens from the previous temperature";
    const size_t first = err.find(question);
    ASSERT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find(question, first + 1), std::string::npos) << err;
}
