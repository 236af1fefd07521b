// The echo of a lens-entry command stands in the columns of its format: the name padded to
// the format's width, then the value.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class EchoColumns : public ProgramRun {};

TEST_F(EchoColumns, NamesArePaddedToTheirFormatsWidth)
{
    args = "'" + std::string(VK_SOURCE_DIR) + "/data/len/achromat.len'";
    ASSERT_EQ(run("tdrd 1\ndlid 3\npy 2\n"), 0) << err;
    // the formats "%-15s " with the distribution's word, "%-15s" and "%-3s " each with a blank
    // and the value in the standard real column of 11
    const std::vector<std::string> expected = {
        "TDRD            GAU",
        "DLID           " + std::string(" ") + "   3.000000",
        "PY  " + std::string(" ") + "   2.000000",
    };
    const std::vector<std::string> lines = out_lines();
    for (const std::string& e : expected) {
        SCOPED_TRACE(e);
        bool found = false;
        for (const std::string& l : lines) found = found || l == e;
        EXPECT_TRUE(found) << out;
    }
}

}  // namespace
