// Two configurations typed into the built program on its console: two singlets (R 50 / -50,
// thickness 5, n 1.5168) whose air gap is 10 in configuration 1 and 30 in configuration 2.
// By paraxial matrices the focal lengths are 28.4689 and 37.2188; the program prints them for
// each configuration, lists the item, and gives both back from the lens file it wrote.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

class TypedConfigurations : public ProgramRun {
protected:
    // The numbers that follow "EFL" on the output lines, in order.
    std::vector<double> efls() const
    {
        std::vector<double> v;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            const size_t at = line.find("EFL");
            if (at != std::string::npos) v.push_back(std::strtod(line.c_str() + at + 3, nullptr));
        }
        return v;
    }
};

const char* const two_singlets =
    "nxt\nrd 50\nth 5\ngla X 1.5168\nnxt\nrd -50\nth 10\nnxt\n"
    "rd 50\nth 5\ngla X 1.5168\nnxt\nrd -50\nth 20\nnxt\n";
const char* const both_focal_lengths =
    "configuration_select 2\nfirst_order 0 1 1 0\nconfiguration_select 1\nfirst_order 0 1 1 0\n";

TEST_F(TypedConfigurations, EachConfigurationHasItsFocalLengthAlsoAfterTheLensFile)
{
    const std::string file = (dir / "two.len").string();
    ASSERT_EQ(run(std::string(two_singlets) + "configuration_edit new\nTH 2 2 30\nEND\n" +
                  "configuration_list\n" + both_focal_lengths + "save_copy 1 0 \"" + file + "\"\n"),
              0)
        << err;
    std::vector<double> v = efls();
    ASSERT_EQ(v.size(), 2u) << out;
    EXPECT_NEAR(v[0], 37.2188, 1e-4);
    EXPECT_NEAR(v[1], 28.4689, 1e-4);
    // the general line of the item: name, surface, configuration, sub-index, value
    EXPECT_NE(out.find("TH     2    2     0     30.000000"), std::string::npos) << out;

    // the program started on the file it wrote
    std::ofstream(dir / "in.txt") << both_focal_lengths;
    const std::string cmd = "cd '" + dir.string() + "' && XDG_CONFIG_HOME='" +
                            (dir / "config").string() + "' VKDATA='" + (dir / "data").string() +
                            "' '" + program().string() + "' '" + file +
                            "' < in.txt > out.txt 2> err.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    out = file_text(dir / "out.txt");
    v = efls();
    ASSERT_EQ(v.size(), 2u) << out;
    EXPECT_NEAR(v[0], 37.2188, 1e-4);
    EXPECT_NEAR(v[1], 28.4689, 1e-4);
}

// The messages that close a line end it: the configuration note of a listing, the heading of
// the reference point of a wavefront, and the note that the lens was saved stand on lines of
// their own, the next output on the line below.
TEST_F(TypedConfigurations, NotesBetweenLinesEndTheirLine)
{
    const std::string file = (dir / "two").string();
    ASSERT_EQ(run(std::string(two_singlets) + "configuration_edit new\nTH 2 2 30\nEND\n" +
                  "configuration_select 2\nfirst_order 0 1 1 0\nspd\nwfe 1\nsave_file 1 2 \"" +
                  file + "\"\nfirst_order 0 1 1 0\n"),
              0)
        << err;
    const std::vector<std::string> lines = out_lines();
    const auto count = [&](const std::string& line) {
        int n = 0;
        for (const std::string& l : lines) n += l == line;
        return n;
    };
    for (const std::string& l : lines) {
        const size_t at = l.find("Configuration 2");
        EXPECT_TRUE(at == std::string::npos || l == "Configuration 2") << l;
        EXPECT_TRUE(l.find("has been saved") == std::string::npos ||
                    l == "The lens has been saved to " + file + ".len.")
            << l;
    }
    EXPECT_EQ(count("The lens has been saved to " + file + ".len."), 1) << out;
    EXPECT_EQ(count("Reference point fitted in x and y"), 2) << out;  // spd's and wfe's
    EXPECT_EQ(count("EFL             37.218810   MAGNIFICATION  -3.7219e-19"), 2) << out;
}

}  // namespace
