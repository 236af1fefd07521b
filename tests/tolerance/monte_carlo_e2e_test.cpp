// Monte Carlo tolerancing in the built program on the Cooke triplet sample with its class
// default tolerances and a generated error function: the trials drawn from one seed give the
// same report file and statistics with one, two and eight workers and when repeated, the
// trial files are numbered by the width the trial count needs and carry their note, and the
// lens after the run is the lens before it.
#include "tests/support/program_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

class MonteCarloProgram : public ProgramRun {
protected:
    void SetUp() override
    {
        ProgramRun::SetUp();
        if (dir.empty()) return;
        copy_sample("cooke_triplet", "triplet.len");
    }
    // The run's printed statistics, from its heading to the end of the percentile table.
    std::string statistics() const
    {
        const size_t a = out.find("MONTE CARLO TOLERANCING");
        const size_t b = out.find("100.0", a);
        return a == std::string::npos || b == std::string::npos ? "" : out.substr(a, b - a);
    }
    // Opens the triplet, generates its error function, runs the trials (none: no run) and
    // saves a copy of the lens as `copy`.
    std::string script(int trials, int seed, const char* copy) const
    {
        std::string s = "open 1 2 \"" + (dir / "triplet.len").string() +
                        "\"\nfield_samples 3 1\n"
                        "generate_error_function 0 1 0 1 10 0 3 3 4 1 0 1 1 1 0 1 0 0 0\n";
        if (trials > 0)
            s += "monte_carlo " + std::to_string(trials) + " 1 0 1 " + std::to_string(seed) + "\n";
        return s + "save_copy 1 2 \"" + (dir / copy).string() + "\"\n";
    }
    // The lens as the script leaves it without a run.
    void lens_before()
    {
        ASSERT_EQ(run(script(0, 0, "before.len")), 0) << err;
        ASSERT_FALSE(file_text(dir / "before.len").empty()) << out << err;
    }
};

TEST_F(MonteCarloProgram, WorkersAndRepeatsGiveTheSameTrials)
{
    lens_before();
    std::string report, printed;
    for (const char* workers : {"1", "2", "8", "2"}) {
        SCOPED_TRACE(workers);
        env = std::string("VESK_THREADS=") + workers + " ";
        ASSERT_EQ(run(script(200, 7, "after.len")), 0) << err;
        const std::string efc = file_text(dir / "triplet_efc.txt");
        ASSERT_FALSE(efc.empty()) << out << err;
        ASSERT_FALSE(statistics().empty()) << out;
        EXPECT_NE(out.find("Seed of the random deviates: 7"), std::string::npos) << out;
        if (report.empty()) {
            report = efc;
            printed = statistics();
        }
        EXPECT_EQ(efc, report);
        EXPECT_EQ(statistics(), printed);
        EXPECT_TRUE(std::filesystem::exists(dir / "triplet_mc000.len"));
        EXPECT_TRUE(std::filesystem::exists(dir / "triplet_mc199.len"));
        EXPECT_EQ(file_text(dir / "after.len"), file_text(dir / "before.len"));
    }
}

TEST_F(MonteCarloProgram, TrialFilesCarryTheirNote)
{
    lens_before();
    env = "VESK_THREADS=2 ";
    ASSERT_EQ(run(script(10, 3, "after.len")), 0) << err;
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const std::string text = file_text(dir / ("triplet_mc" + std::to_string(i) + ".len"));
        EXPECT_NE(text.find("Monte Carlo system: Error function change ="), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "triplet_mc00.len"));
    // The change report lists every trial once, from the largest change down.
    std::istringstream efc(file_text(dir / "triplet_efc.txt"));
    std::string line;
    while (std::getline(efc, line) && line.find("Error Function Change") == std::string::npos) {
    }
    std::vector<int> trials;
    std::vector<double> changes;
    while (std::getline(efc, line) && !line.empty()) {
        std::istringstream fields(line);
        int trial = -1;
        std::string change;
        fields >> trial >> change;
        trials.push_back(trial);
        changes.push_back(std::strtod(change.c_str(), nullptr));
    }
    ASSERT_EQ(trials.size(), 10u) << file_text(dir / "triplet_efc.txt");
    EXPECT_TRUE(std::is_sorted(changes.rbegin(), changes.rend()));
    std::sort(trials.begin(), trials.end());
    for (int i = 0; i < 10; ++i) EXPECT_EQ(trials[static_cast<size_t>(i)], i);
    EXPECT_EQ(file_text(dir / "after.len").find("Monte Carlo system"), std::string::npos);
    EXPECT_EQ(file_text(dir / "after.len"), file_text(dir / "before.len"));
}

// A trial lens or a report that cannot be written is named with its cause, from the worker
// processes as from the command thread, and the other trials are written all the same; a
// report whose name is another user's link in a shared folder leaves the link's file as it
// was.
TEST_F(MonteCarloProgram, FilesThatCannotBeWrittenAreNamedWithTheirCause)
{
    lens_before();
    std::filesystem::create_directory(dir / "triplet_mc3.len");
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
        std::ofstream(dir / "victim.txt") << "the victim's text\n";
        std::filesystem::create_symlink(dir / "victim.txt", dir / "triplet_efc.txt");
        ASSERT_EQ(::lchown((dir / "triplet_efc.txt").c_str(), 65534, 65534), 0);
    }
    for (const char* workers : {"1", "2"}) {
        SCOPED_TRACE(workers);
        env = std::string("VESK_THREADS=") + workers + " ";
        ASSERT_EQ(run(script(10, 3, "after.len")), 0) << err;
        EXPECT_EQ((out + err).find("Unknown message"), std::string::npos) << out << err;
        EXPECT_NE(err.find("The trial lens " + (dir / "triplet_mc3.len").string() +
                           " was not saved: Is a directory."),
                  std::string::npos)
            << out << err;
        for (int i : {0, 2, 4, 9})
            EXPECT_TRUE(std::filesystem::exists(dir / ("triplet_mc" + std::to_string(i) + ".len")));
        if (root) {
            EXPECT_NE(err.find((dir / "triplet_efc.txt").string() + " is a link that another user"),
                      std::string::npos)
                << out << err;
            EXPECT_EQ(file_text(dir / "victim.txt"), "the victim's text\n");
        }
        EXPECT_EQ(file_text(dir / "after.len"), file_text(dir / "before.len"));
    }
}

}  // namespace
