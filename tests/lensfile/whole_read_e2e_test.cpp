// A lens file is read whole or the user is told: copies of the triplet cut at a line end,
// with lines ending in a CR alone, or in CR CR LF, opened by the program in a piped script and
// saved over with save_file. The CR-only copy is the triplet; the others are named at the
// open, and the save over them asks, which without a terminal keeps the file byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/program_run.h"

namespace fs = std::filesystem;

namespace {

class WholeRead : public ProgramRun {
protected:
    std::string triplet() const
    {
        return file_text(fs::path(VK_SOURCE_DIR) / "data" / "len" / "cooke_triplet.len");
    }
    // Writes the copy, opens it, lists the first-order data and saves over it.
    void open_and_save(const std::string& name, const std::string& text)
    {
        std::ofstream(dir / name, std::ios::binary) << text;
        const std::string path = (dir / name).string();
        ASSERT_EQ(run("open 1 2 \"" + path + "\" \"\" 0\nfirst_order 0\nsave_file 1 2 \"" + path +
                      "\"\nprint(98765)\n"),
                  0)
            << out << err;
        EXPECT_NE(out.find("98765"), std::string::npos) << out << err;
    }
};

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

TEST_F(WholeRead, ACrOnlyCopyIsTheTriplet)
{
    open_and_save("cr.len", replaced(triplet(), "\r\n", "\r"));
    // Independent: a y-nu trace of the sample's radii and thicknesses at 0.58756 um, the
    // indices from the Sellmeier terms of N-SK16 and F2 in data/glc/schott.glc (the functions
    // of tests/lensfile/triplet_efl.py on this prescription): EFL 49.9969437
    EXPECT_NE(out.find("EFL             49.996944"), std::string::npos) << out << err;
    EXPECT_EQ(err.find("may be cut short"), std::string::npos) << err;
}

TEST_F(WholeRead, CutAndConvertedCopiesAreNamedAndKept)
{
    const std::string whole = triplet();
    const struct {
        const char* name;
        std::string text;
        const char* why;
    } cases[] = {
        {"cut.len", whole.substr(0, whole.find("NXT  // SRF 4")),
         "it ends before the END line of its lens"},
        {"crcrlf.len", replaced(whole, "\r\n", "\r\r\n"),
         "some of its lines end with a CR alone, others with an LF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open_and_save(c.name, c.text);
        const std::string all = out + err;
        EXPECT_NE(all.find((dir / c.name).string() + " may be cut short or edited: " + c.why),
                  std::string::npos)
            << all;
        EXPECT_NE(err.find("which may be cut short or edited; saving it there replaces"),
                  std::string::npos)
            << err;
        EXPECT_EQ(file_text(dir / c.name), c.text) << "the file is kept byte for byte";
    }
}

}  // namespace
