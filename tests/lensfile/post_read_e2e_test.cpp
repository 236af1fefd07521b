// What reading a lens file does once its lines have run: each optimisation variable takes the
// value its lens item has now, and constraints with a target other than 0 are pointed out.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/program_run.h"

namespace {

class PostRead : public ProgramRun {};

TEST_F(PostRead, VariablesTakeTheLensValuesAndTargetsAreNoted)
{
    const std::string file = (dir / "v").string();
    ASSERT_EQ(run("len new \"\"\nebr 10\nwv 0.58756\nnxt\nrd 50\nth 5\ngla n-bk7\nast\nnxt\n"
                  "rd -50\npy 0\nnxt\nend\nVAR NEW\nV 1 1 0 CV -0.05 0.05\nEND\n"
                  "OPE NEW\nO 1 \"EFL(1,2)\" CON 100 \"\"\nEND\nsave_file 1 2 \"" +
                  file + "\"\n"),
              0)
        << out << err;
    // the first surface's radius changed in the file: its curvature is now 1/40
    std::string text = file_text(dir / "v.len");
    const size_t rd = text.find("RD   50.0\r\n");
    ASSERT_NE(rd, std::string::npos) << text;
    text.replace(rd, 11, "RD   40.0\r\n");
    std::ofstream(dir / "v.len", std::ios::binary) << text;
    ASSERT_EQ(run("open 1 2 \"" + file + ".len\" \"\" 0\nvar list\n"), 0) << out << err;
    bool listed = false;
    for (const std::string& line : out_lines())
        if (line.rfind("V 1 ", 0) == 0 && line.find(" CV ") != std::string::npos)
            listed = line.substr(line.size() - 8) == "0.025000";
    EXPECT_TRUE(listed) << out;
    const std::string note = "The lens holds constraints whose target is not 0";
    EXPECT_NE((out + err).find(note), std::string::npos) << out << err;
    // a constraint on 0 is no note (saved to a new file: the edited file, named at its open
    // as edited, is not replaced without a question)
    const std::string second = (dir / "w").string();
    ASSERT_EQ(run("open 1 2 \"" + file +
                  ".len\" \"\" 0\nOPE NEW\nO 1 \"SA3\" CON 0 \"\"\n"
                  "END\nsave_file 1 2 \"" +
                  second + "\"\nopen 1 2 \"" + second + ".len\" \"\" 0\n"),
              0)
        << out << err;
    const std::string all = out + err;
    ASSERT_NE(all.find(note), std::string::npos) << all;
    EXPECT_EQ(all.find(note), all.rfind(note)) << all;
}

}  // namespace
