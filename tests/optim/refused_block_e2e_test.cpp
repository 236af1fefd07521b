// A block whose opening line is refused runs none of its lines: they are skipped up to the
// block's END and reported in one line, and END is no unknown name.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class RefusedBlock : public ProgramRun {
protected:
    void SetUp() override
    {
        ProgramRun::SetUp();
        args = "'" + std::string(VK_SOURCE_DIR) + "/data/len/cooke_triplet.len'";
    }
    int count(const std::string& text, const std::string& what) const
    {
        int n = 0;
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
        return n;
    }
};

const std::string error_function =
    "RST NEW\nF 1 0\nEND\n"
    "generate_error_function 0 1 0 1 10 0 3 3 4 1 0 0 1 0 0 0 0 0 1\n";

TEST_F(RefusedBlock, ANewRaySetThatOperandsUseRunsNoneOfItsLines)
{
    ASSERT_EQ(run(error_function + "RST NEW\nF 1 0.5\nEND\nrst -1\n"), 0) << err;
    const std::string all = out + err;
    EXPECT_NE(all.find("an operand uses ray 1"), std::string::npos) << all;
    EXPECT_NE(all.find("Delete the operands that use the set first"), std::string::npos) << all;
    EXPECT_EQ(count(all, "lines of the refused block skipped"), 1) << all;
    EXPECT_NE(all.find("2 lines of the refused block skipped, up to its END."), std::string::npos)
        << all;
    EXPECT_EQ(all.find("Unknown name"), std::string::npos) << all;
    // field point 1 is still on the axis: its line in the listing has no 0.5
    std::string point;
    for (const std::string& line : out_lines())
        if (line.rfind("F 1 ", 0) == 0) point = line;
    ASSERT_FALSE(point.empty()) << out;
    EXPECT_EQ(point.find("0.5"), std::string::npos) << point;
}

TEST_F(RefusedBlock, LinesAfterTheEndRunAgain)
{
    // a refused spot-diagram list: its S lines are skipped; the command after END runs
    ASSERT_EQ(run("SDS NEW\nS 1 0 1 17 1 1\nEND\nOPE NEW\nO 1 \"DIFA(1,50)\" 1 \"\"\nEND\n"
                  "SDS NEW\nS 1 0 1 9 1 1\nS 2 0 1 9 1 1\nEND\nsds -1\nprint(4711)\n"),
              0)
        << err;
    const std::string all = out + err;
    EXPECT_NE(all.find("an operand uses spot-diagram set 1"), std::string::npos) << all;
    EXPECT_NE(all.find("3 lines of the refused block skipped"), std::string::npos) << all;
    EXPECT_NE(out.find("4711"), std::string::npos) << out;
    EXPECT_EQ(all.find("Unknown name"), std::string::npos) << all;
    // the set stands as it was: one set of 17 divisions
    EXPECT_NE(out.find("17"), std::string::npos) << out;
    EXPECT_EQ(all.find("S 2 "), std::string::npos) << all;
}

}  // namespace
