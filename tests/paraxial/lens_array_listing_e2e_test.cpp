// The lens-array listing of a tabulated array lists its active channels only.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class LensArrayListing : public ProgramRun {};

// Channel 2 is entered with 0 in its second field, channels 1 and 3 with 1.
TEST_F(LensArrayListing, AChannelThatIsOffIsNotListed)
{
    args = "'" + std::string(VK_SOURCE_DIR) + "/data/len/singlet.len'";
    ASSERT_EQ(run("lens\nnxt\nary TBL 3\nach 1 1 0.1 0.2 0 0 0 0\nach 2 0 0.5 0.25 0 0 0 0\n"
                  "ach 3 1 0.7 0.8 0 0 0 0\nend\nlist_arrays\n"),
              0)
        << err;
    // Cutting the output at the heading keeps everything printed earlier out of the negative
    // checks below.
    const size_t listing = out.find("LENS ARRAYS");
    ASSERT_NE(listing, std::string::npos) << out;
    const std::string text = out.substr(listing);
    EXPECT_NE(text.find("\n   1      0.100000    0.200000"), std::string::npos) << text;
    EXPECT_NE(text.find("\n   3      0.700000    0.800000"), std::string::npos) << text;
    EXPECT_EQ(text.find("\n   2 "), std::string::npos) << text;
    // The y value 0.25 belongs to channel 2 alone, so its absence proves the row is gone under any
    // number.
    EXPECT_EQ(text.find("0.250000"), std::string::npos) << text;
}

}  // namespace
