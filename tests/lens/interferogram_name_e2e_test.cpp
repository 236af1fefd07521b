// The name of an interferogram file: a typed rooted name is the file's path; a lens file's
// line may name only a file below the interferogram folder, and its refusal says so.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

class InterferogramName : public ProgramRun {};

TEST_F(InterferogramName, ATypedRootedNameIsReadAndALensFileMayNotNameIt)
{
    const std::string grid = (dir / "g.int").string(), saved = (dir / "l.len").string();
    std::ofstream(grid) << "Good\nGRD 2 1 WFR WVL 0.55 SSZ 10\n7 8\n";
    args = "'" + std::string(VK_SOURCE_DIR) + "/data/len/singlet.len'";
    ASSERT_EQ(run("lens\nnxt\nitf \"" + grid + "\"\nend\nlist_interferograms\nsave_file 1 2 \"" +
                  saved + "\"\n"),
              0)
        << err;
    EXPECT_NE(out.find("ITF " + grid), std::string::npos) << out << err;
    EXPECT_NE(out.find("ONE ROW OF 2 POINTS"), std::string::npos) << out;
    EXPECT_EQ(err.find("cannot be opened"), std::string::npos) << err;
    // the lens file written names the file by its path; read back, the line is refused
    args.clear();
    ASSERT_EQ(run("open 1 2 \"" + saved + "\" \"\" 0\n"), 0) << err;
    EXPECT_NE(err.find("The interferogram name " + grid + " is refused"), std::string::npos) << err;
    EXPECT_EQ(err.find("cannot be opened"), std::string::npos) << err;
}

}  // namespace
