// A surface number beyond the image surface grows the lens and says so; one outside the
// surfaces a lens can have is refused naming the range; a negative entrance beam radius is
// refused.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class SurfaceRange : public ProgramRun {
protected:
    void SetUp() override
    {
        ProgramRun::SetUp();
        args = "'" + std::string(VK_SOURCE_DIR) + "/data/len/achromat.len'";
    }
};

TEST_F(SurfaceRange, ASurfacePastTheImageAddsPlanesAndSaysSo)
{
    // the achromat's image is surface 4: surfaces 4 to 8 become planes, 9 the image
    ASSERT_EQ(run("rd_s 9 40\nprint(1000 + imsnbr)\nprint(1e6 * cv[6])\nprint(1000 * cv[9])\n"), 0)
        << err;
    EXPECT_NE(out.find("Plane surfaces 4 to 8 added; the image surface is now surface 9."),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("1009"), std::string::npos) << out;
    EXPECT_NE(out.find("25.000000"), std::string::npos) << out;  // 1000 / 40
}

TEST_F(SurfaceRange, ASurfaceOutsideTheRangeIsRefusedNamingIt)
{
    ASSERT_EQ(run("rd_s 100000 40\nrd_s -1 40\nprint(1000 + imsnbr)\n"), 0) << err;
    EXPECT_NE(err.find("There is no surface 100000: surface numbers go from 0 to"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("There is no surface -1"), std::string::npos) << err;
    EXPECT_NE(out.find("1004"), std::string::npos) << out;  // the lens as it was
}

TEST_F(SurfaceRange, ANegativeBeamRadiusIsRefused)
{
    for (const char* line : {"ebr -5\n", "ebr -1e-9\n", "ebr = -5\n"}) {
        SCOPED_TRACE(line);
        ASSERT_EQ(run(std::string(line) + "print(ebr)\n"), 0) << err;
        EXPECT_NE(err.find("Error"), std::string::npos) << err;
        EXPECT_NE(out.find("10.000000"), std::string::npos) << out;  // as the file gives it
    }
}

}  // namespace
