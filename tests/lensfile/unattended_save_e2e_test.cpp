// The built program where nobody can answer its questions (standard input is a file): a
// changed lens is never saved at the end of the input or at exit, another file is never
// replaced and a lens read with refused lines is never written over its file; every question
// says on standard error which answer it took. And the one rule for file names: a path that
// begins with "./" or "/" as it stands, any other name in the lens folder.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr auto npos = std::string::npos;

class UnattendedSave : public ProgramRun {
protected:
    fs::path lens;
    std::string original;
    void SetUp() override
    {
        ProgramRun::SetUp();
        if (IsSkipped()) return;
        lens = dir / "x.len";
        fs::copy_file(fs::path(VK_ROOT_DIR) / "public" / "len" / "singlet.len", lens);
        original = file_text(lens);
        ASSERT_NE(original.find("RD   50.0"), npos) << original;
    }
};

TEST_F(UnattendedSave, AChangedLensIsKeptUnsavedAtTheEndOfInputAndAtExit)
{
    for (const char* script : {"rd_s 1 30\n", "rd_s 1 30\nexit\n"}) {
        ASSERT_EQ(run(script, {"x.len"}), 0) << script << err;
        EXPECT_EQ(file_text(lens), original) << script << "the file was written";
        // the question was put, and standard error names the answer it took
        EXPECT_NE(err.find("Save the changes?"), npos) << script << err;
        EXPECT_NE(err.find("The answer taken is no: standard input is not a terminal"), npos)
            << script << err;
        EXPECT_EQ(out.find("has been saved"), npos) << script << out;
    }
}

TEST_F(UnattendedSave, RevertAsksToSaveAndKeepsTheFile)
{
    ASSERT_EQ(run("rd_s 1 30\nrevert\nlist_radii\n", {"x.len"}), 0) << err;
    EXPECT_EQ(file_text(lens), original);
    EXPECT_NE(err.find("The answer taken is no"), npos) << err;
    // the revert went on with the answer no: the lens is the file's again
    EXPECT_EQ(err.find("Save the changes?", err.find("Save the changes?") + 1), npos)
        << "asked again at the end:\n"
        << err;
}

TEST_F(UnattendedSave, SaveFileReportsTheFullPathAndReplacesNoOtherFile)
{
    const fs::path other = dir / "other.len";
    std::ofstream(other) << "not a lens of ours\n";
    ASSERT_EQ(
        run("rd_s 1 30\nsave_file 1 2 \"./other.len\"\nsave_file 1 2 \"./new\"\nexit\n", {"x.len"}),
        0)
        << err;
    EXPECT_EQ(file_text(other), "not a lens of ours\n");
    EXPECT_NE(err.find("exists. Replace it with this lens?"), npos) << err;
    EXPECT_NE(err.find("The lens was not saved: " + other.string() + " is kept as it was."), npos)
        << err;
    // a new name is written, and the message names the whole path
    const fs::path written = dir / "new.len";
    ASSERT_TRUE(fs::exists(written)) << err;
    EXPECT_NE(file_text(written).find("RD   30.0"), npos);
    EXPECT_NE(out.find("The lens has been saved to " + written.string() + ".\n"), npos) << out;
    // the lens's file is now new.len, which holds what the lens is: no question at exit
    EXPECT_EQ(file_text(lens), original);
    EXPECT_EQ(err.find("Save the changes?"), npos) << err;
}

TEST_F(UnattendedSave, ALensReadWithRefusedLinesIsNotWrittenOverItsFile)
{
    // a keyword this program does not know: the line is refused when the file is read
    std::string text = original;
    const size_t at = text.find("RD   50.0");
    text.insert(at, "FROBNICATE 3\n");
    std::ofstream(lens, std::ios::trunc) << text;
    ASSERT_EQ(run("save_file 1 2 \"./x.len\"\nfile_save\n", {"x.len"}), 0) << err;
    EXPECT_EQ(file_text(lens), text) << "the refused line was lost";
    // save_file, file_save and the end of the input each asked, saying the lines would be lost
    size_t asked = 0;
    for (size_t p = err.find("saving it there loses those lines. Save the changes?"); p != npos;
         p = err.find("saving it there loses those lines", p + 1))
        ++asked;
    EXPECT_EQ(asked, 3u) << err;
    EXPECT_NE(err.find("is kept as it was"), npos) << err;
}

TEST_F(UnattendedSave, NamesArePathsWithDotSlashAndFolderNamesOtherwise)
{
    fs::create_directory(dir / "sub");
    fs::copy_file(lens, dir / "sub" / "y.len");
    // started on sub/y.len from dir: the lens folder becomes dir/sub
    ASSERT_EQ(run("open 1 2 \"sub/y.len\" \"\" 0\n"
                  "open 1 2 y \"\" 0\nfirst_order 0 1 1 0\n"
                  "open 1 2 \"./x.len\" \"\" 0\nfirst_order 0 1 1 0\n",
                  {"sub/y.len"}),
              0)
        << err;
    // "sub/y.len" is a name in the lens folder, dir/sub, so it is looked for in dir/sub/sub
    EXPECT_NE(err.find("The lens file " + (dir / "sub" / "sub" / "y.len").string() +
                       " cannot be opened: No such file or directory."),
              npos)
        << err;
    // y from the lens folder and x.len from the working directory both opened (the singlet)
    size_t listings = 0;
    for (size_t p = out.find("EFL             49.212989"); p != npos;
         p = out.find("EFL             49.212989", p + 1))
        ++listings;
    EXPECT_EQ(listings, 2u) << out << err;
    EXPECT_EQ(err.find("cannot be opened", err.find("cannot be opened") + 1), npos) << err;
}

}  // namespace
