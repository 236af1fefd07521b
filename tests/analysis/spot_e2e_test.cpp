// The spot diagram in the built program: its command prints the summary of the mirror's
// spot, and the set-up keys go into the lens file only when they differ from the default
// and come back when the file is opened.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class SpotProgram : public ProgramRun {
protected:
    std::string path(const char* name) const { return (dir / name).string(); }
};

}  // namespace

TEST_F(SpotProgram, SummaryOfTheMirror)
{
    ASSERT_EQ(run("wv 0.58756\nebr 50\nnxt\nrd -1000\nrfl\npy 0\nnxt\nspd\nspd 0 0 17\n"), 0)
        << err;
    EXPECT_NE(out.find("Aperture divisions:   17.030000"), std::string::npos) << out;
    EXPECT_NE(out.find("232"), std::string::npos) << out;
    EXPECT_NE(out.find("216"), std::string::npos) << out;
    EXPECT_NE(out.find("Percentage of energy traced:  100.000000"), std::string::npos) << out;
}

TEST_F(SpotProgram, SetUpKeysInTheLensFile)
{
    const std::string plain = path("plain"), changed = path("changed"), again = path("again");
    ASSERT_EQ(run("nxt\nrd 50\nth 5\ngla N-BK7\nnxt\nrd -50\npy 0\nnxt\n"
                  "save_file 1 2 \"" +
                  plain +
                  "\"\n"
                  "sdis on\nsdad 21\nsave_file 1 2 \"" +
                  changed +
                  "\"\n"
                  "open 1 2 \"" +
                  changed +
                  "\" \"\" 0\n"
                  "save_file 1 2 \"" +
                  again + "\"\n"),
              0)
        << err;
    const std::string a = file_text(plain + ".len"), b = file_text(changed + ".len"),
                      c = file_text(again + ".len");
    ASSERT_FALSE(a.empty()) << out << err;
    EXPECT_EQ(a.find("\nSD"), std::string::npos) << a;
    EXPECT_NE(b.find("\nSDIS On"), std::string::npos) << b;
    EXPECT_NE(b.find("\nSDAD 21"), std::string::npos) << b;
    // Read back and written again: the keys survive.
    EXPECT_NE(c.find("\nSDIS On"), std::string::npos) << c << out << err;
    EXPECT_NE(c.find("\nSDAD 21"), std::string::npos) << c;
}

TEST_F(SpotProgram, ASmallRayTableGrowsAndThePreferenceFollows)
{
    ASSERT_EQ(run("set_preference(max_spd_rays, 0, 0, 0, 0, 100)\nwv 0.58756\nebr 50\nnxt\n"
                  "rd -1000\nrfl\npy 0\nnxt\nspd 0 0 17\nshow_preference max_spd_rays\n"),
              0)
        << err;
    EXPECT_NE(out.find(" 216"), std::string::npos) << out << err;
    EXPECT_NE((out + err).find("max spd rays = 10100"), std::string::npos) << out << err;
}
