// The analyses of the current spot diagram in a configuration other than the first: after the
// spot command at a grid other than the set-up's, each reads the spot just traced, as the same
// lens written as its only configuration gives them. After every command the program writes
// the lens to compare it with its file, which takes it to configuration 1 and back.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// A two-group zoom: a negative doublet of air-spaced N-SF5, the stop, a positive group of
// N-LAK9 and F2. Configuration 2 moves the groups (surface 2 to 45, surface 7 to 205.74).
std::string zoom_file(const char* th2, const char* th7)
{
    return std::string(
               "// VESK 6.2 0 0 0\nLEN NEW \"TWO GROUP ZOOM\" 50 8\nEBR 5.0\nANG 10.0\n"
               "DES \"\"\nUNI 1.0\n// SRF 0\nAIR\nTH 1.0e+20\nNXT\nGLA N-SF5\nRD -60\n"
               "TH 2\nNXT\nAIR\nRD 40\nTH ") +
           th2 +
           "\nNXT\nAIR\nTH 2\nAST\nNXT\nGLA N-LAK9\nRD 30\nTH 5\nNXT\nAIR\nRD -60\nTH 1\n"
           "NXT\nGLA F2\nRD -40\nTH 2\nNXT\nAIR\nRD 200\nTH " +
           th7 + "\nNXT\nAIR\nWV 0.58756 0.48613 0.65627\nWW 1.0 1.0 1.0\nEND 8\n";
}

// The spot at 65 divisions (the set-up's are 17.03) and the analyses that read it, each line
// run alone as typed.
const char* analyses =
    "trace_ref_ray(0.7)\nspd 0 0 65\nspsz\nwfe\nwfep\nspee\nspi\n"
    "mtf 0 0 0 0 20 10\nsdms 1\nmtf 0 0 0 0 20 10\n";

class ConfigurationSpot : public ProgramRun {
protected:
    // The output from the spot command on, without the lines that name the configuration.
    std::string from_spot() const
    {
        std::istringstream in(out.substr(std::min(out.find("Spot diagram of"), out.size())));
        std::string kept;
        for (std::string line; std::getline(in, line);)
            if (line != "Configuration 2") kept += line + "\n";
        return kept;
    }
};

}  // namespace

// Independent: a tracer outside this program gives 0.042848 for the geometric transfer
// function at 10 c/mm of the zoom's second configuration, 0.7 of the field, on the 65 grid.
TEST_F(ConfigurationSpot, EveryAnalysisInConfigurationTwoReadsTheSpotJustTraced)
{
    std::ofstream(dir / "zoom.len") << zoom_file("35", "334.6169962");
    std::ofstream(dir / "second.len") << zoom_file("45", "205.736865750");
    ASSERT_EQ(run(std::string("open 1 2 \"./second.len\"\n") + analyses), 0) << err;
    const std::string alone = from_spot();
    ASSERT_NE(alone.find("Geometric transfer function"), std::string::npos) << out << err;
    ASSERT_EQ(run(std::string("open 1 2 \"./zoom.len\"\nconfiguration_edit new\nTH 2 2 45\n"
                              "TH 7 2 205.736865750\nEND\nconfiguration_select 2\n") +
                  analyses),
              0)
        << err;
    const std::string second = from_spot();
    EXPECT_EQ(second, alone) << out;
    EXPECT_NE(second.find("  2    10.000000    0.042848"), std::string::npos) << second;
    // the analyses traced no spot of their own at the set-up's divisions
    EXPECT_EQ(second.find("17 divisions"), std::string::npos) << second;
}

// The current wavelength chosen in configuration 2 is still the current one at the next line.
TEST_F(ConfigurationSpot, TheCurrentWavelengthOfConfigurationTwoStays)
{
    std::ofstream(dir / "zoom.len") << zoom_file("35", "334.6169962");
    ASSERT_EQ(run("open 1 2 \"./zoom.len\"\nconfiguration_edit new\nTH 2 2 45\nEND\n"
                  "configuration_select 2\nwav = 2\nprint(curwav, cfg)\n"),
              0)
        << err;
    EXPECT_NE(out.find("  3   2\n"), std::string::npos) << out;
}
