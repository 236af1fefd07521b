// Interferogram data of field points typed into the built program: written to a lens file
// after their field point, read back to the same lines, and a failed read that keeps the
// data the field point had.
#include "tests/support/program_run.h"
#include "tests/optim/output_lines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

class EiData : public ProgramRun {
protected:
    void SetUp() override
    {
        ProgramRun::SetUp();
        if (dir.empty()) return;
        std::filesystem::create_directories(dir / "data" / "int");
        std::ofstream(dir / "data" / "int" / "wave.int")
            << "Wave\nZFR 9 WFR WVL 0.6328 SSZ 1\n0 0 0 0.5 0 0 0 0 0.25\n";
        std::ofstream(dir / "data" / "int" / "flat.int")
            << "Flat\nGRD 2 2 SUR WVL 0.6328 SSZ 1\n1 2 3 4\n";
    }
    // A written lens file without its carriage returns.
    std::string saved(const std::string& name) const
    {
        std::string t;
        for (char c : file_text(dir / name))
            if (c != '\r') t += c;
        return t;
    }
};

const char* const singlet = "nxt\nrd 50\nth 5\ngla N-BK7\nnxt\nrd -50\npy 0\nnxt\n";

TEST_F(EiData, TheLinesOfAFieldPointAreWrittenAfterItAndReadBackAlike)
{
    const std::string a = (dir / "a.len").string(), b = (dir / "b.len").string();
    ASSERT_EQ(run(std::string(singlet) +
                  "RST NEW\nF 1 0\nF 2 0.7\nEND\neif 2 \"wave\"\neis 2 2\neia 2 30\nxif 1 "
                  "\"wave\"\nxim 1 x\n"
                  "save_file 1 2 \"" +
                  a + "\"\n"),
              0)
        << err;
    const std::string first = saved("a.len");
    EXPECT_NE(first.find("F 2 0.7 0.0 0.0 0.0 0.0 -1.0 1.0 -1.0 1.0 1.0 0 0\n"
                         "EIF 2 \"wave\"\nEIS 2 2.0\nEIA 2 30.0\n"),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("F 1 0.0 0.0 0.0 0.0 0.0 -1.0 1.0 -1.0 1.0 1.0 0 0\n"
                         "XIF 1 \"wave\"\nXIM 1 X\nF 2"),
              std::string::npos)
        << first;
    ASSERT_EQ(run("open 1 2 \"" + a + "\" \"\" 0\nsave_file 1 2 \"" + b + "\"\n"), 0) << err;
    const std::string again = saved("b.len");
    ASSERT_NE(first.find("RST NEW"), std::string::npos);
    EXPECT_EQ(again.substr(again.find("RST NEW")), first.substr(first.find("RST NEW")));
}

TEST_F(EiData, AFailedReadKeepsTheDataAndTheListingShowsThem)
{
    ASSERT_EQ(run(std::string(singlet) +
                  "eif 2 \"wave\"\neis 2 2\neif 2 \"flat\"\neif 2 \"none\"\nrst -1 4\n"),
              0)
        << err;
    const std::string all = out + err;
    EXPECT_NE(all.find("surface data"), std::string::npos) << all;
    EXPECT_NE(all.find("cannot be opened"), std::string::npos) << all;
    // the entrance data of field point 2 are still those of the first file
    EXPECT_NE(out.find("  EIF wave"), std::string::npos) << out;
    EXPECT_NE(out.find("  EIS "), std::string::npos) << out;
}

// A wavefront map read into a field point without a radius spans the entrance pupil, as
// "eir 1 0" and the pupil's own radius (50) make it: the rays pass, and the wavefront of the
// paraboloid (perfect on axis) is the map. Independent: the fringe terms 0.5 (2 r^2 - 1) +
// 0.25 (6 r^4 - 6 r^2 + 1) = 1.5 r^4 - 0.5 r^2 - 0.25 run from -0.291667 (r^2 = 1/6) to 0.75
// at the rim: a P-V of 1.041667 waves, a little less on the grid's outermost rays.
TEST_F(EiData, AMapWithoutARadiusSpansTheEntrancePupil)
{
    const std::string paraboloid =
        "wv 0.58756\nebr 50\nnxt\nrd -1000\ncc -1\nrfl\nth -500\nnxt\n"
        "RST NEW\nF 1 0\nEND\neif 1 \"wave\"\n";
    const std::string spot = "ref_ray_trace 0 0 0 0 0 0 1\nspd 0 0 65\n";
    std::vector<std::string> pv;
    for (const char* radius : {"", "eir 1 0\n", "eir 1 50\n"}) {
        ASSERT_EQ(run(paraboloid + radius + spot), 0) << err;
        EXPECT_EQ(err.find("reached the image"), std::string::npos) << err;
        const size_t at = out.find("P-V");
        ASSERT_NE(at, std::string::npos) << out;
        std::istringstream rows(out.substr(at));
        std::string heading, value;
        std::getline(rows, heading);
        rows >> value;
        pv.push_back(value);
    }
    EXPECT_NEAR(std::atof(pv[0].c_str()), 1.041667, 0.01);
    EXPECT_EQ(pv[0], pv[1]);
    EXPECT_EQ(pv[0], pv[2]);
}

}  // namespace
