// The nearest-glass command on a surface whose glass, given by its index, is an optimisation
// variable: the variable goes, the other variables stay, and the surface takes the catalog
// glass nearest to the index.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class NearestGlass : public ProgramRun {};

TEST_F(NearestGlass, RemovesTheGlassVariablesAndSetsTheGlass)
{
    ASSERT_EQ(run("len new \"G\"\nwv 0.58756\nnxt\nrd 50\nth 5\ngla X 1.5168\nast\nnxt\nrd -50\n"
                  "py 0\nnxt\nend\nVAR NEW\nV 1 1 0 5 -1 1\nV 2 1 0 CV -0.05 0.05\nEND\n"
                  "lens\ngo_l 1\nglass_nearest 11\nend_l\n"
                  "print(varnbr, gltyp[1])\nlist_indices\n"),
              0)
        << err;
    EXPECT_EQ(out.find("is an optimisation variable"), std::string::npos) << out << err;
    EXPECT_EQ(err.find("Error"), std::string::npos) << err;
    // one variable is left (the next number offered is 2) and the medium is a catalog glass
    bool counted = false;
    for (const std::string& line : out_lines()) counted = counted || line == "  2   2";
    EXPECT_TRUE(counted) << out;
}

}  // namespace
