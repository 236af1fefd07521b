// A variable is defined only where it can move the lens: a decentre or tilt of a surface
// without a decentre record gets the record, and a surface outside the lens is refused.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class VariableRecords : public ProgramRun {
protected:
    void SetUp() override
    {
        ProgramRun::SetUp();
        args = "'" + std::string(VK_SOURCE_DIR) + "/data/len/cooke_triplet.len'";
    }
};

TEST_F(VariableRecords, ATiltVariableMakesTheDecentreRecord)
{
    // surface 5 of the triplet has no decentre record: it has one once the variable is there
    ASSERT_EQ(run("list_decentres\nVAR NEW\nV 1 5 0 16\nEND\nlist_decentres\n"
                  "tla[5] = 0.25\nprint(tla[5])\n"),
              0)
        << err;
    EXPECT_NE(out.find("No decentre or tilt data are defined."), std::string::npos) << out;
    EXPECT_NE(out.find("V 1    5   -  16"), std::string::npos) << out;
    EXPECT_NE(out.find("  5     DT    1"), std::string::npos) << out;
    EXPECT_NE(out.find("0.250000"), std::string::npos) << out;
    EXPECT_EQ(err.find("Error"), std::string::npos) << err;
}

TEST_F(VariableRecords, ASurfaceOutsideTheLensIsRefused)
{
    ASSERT_EQ(run("VAR NEW\nV 1 99 0 CV\nV 1 3 0 CV\nEND\nvar -1\n"), 0) << err;
    EXPECT_NE(err.find("Surface 99 is not in the lens."), std::string::npos) << err;
    EXPECT_EQ(out.find("V 1   99"), std::string::npos) << out;
    EXPECT_NE(out.find("V 1    3"), std::string::npos) << out;
}

}  // namespace
