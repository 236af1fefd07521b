// Lines of a damaged or hostile lens file that are refused, or whose values the writer gives
// as words: the program opens a copy of the triplet holding one of them in a piped script.
// The script's next lines run (no prompt, question or sheet takes them as answers), a refused
// line leaves the lens as it was, and the saved copy reads back without a failing line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/program_run.h"

namespace fs = std::filesystem;

namespace {

size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class RefusedLines : public ProgramRun {};

TEST_F(RefusedLines, TheScriptGoesOnAndTheSavedCopyReadsBack)
{
    const std::string triplet =
        file_text(fs::path(VK_SOURCE_DIR) / "data" / "len" / "cooke_triplet.len");
    const std::string after = "GLA F2        \r\n";  // the medium of surface 3
    ASSERT_NE(triplet.find(after), std::string::npos);
    const struct {
        const char* line;
        bool refused;
    } cases[] = {
        {"GLF 3 1.6 40 0", true},          // a model glass named "1.6 40 0"
        {"GLF MOD 1.6 40", true},          // the same, named "1.6 40"
        {"GLF 3 1e19 1e19 1e19", true},    // named "1E19 1E19"
        {"GLF MOD XYZ", true},             // a model glass whose index the line does not give
        {"CONFIGURATION_EDITOR 1", true},  // a sheet, which would read the script's lines
        {"CONFIGURATION_EDITOR -1", true},
        {"AFO_C 3 0 0 0", false},   // saved as "AFO 3 focal"
        {"RAIM_C 3 0 0 0", false},  // saved as "RAIM 3 Enp"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string text = triplet;
        text.insert(text.find(after) + after.size(), std::string(c.line) + "\r\n");
        std::ofstream(dir / "hostile.len", std::ios::binary) << text;
        fs::remove(dir / "copy.len");
        ASSERT_EQ(run("open 1 2 \"./hostile.len\"\nprint(1)\nrd_s 1 30\n"
                      "save_copy 1 2 \"./copy\"\nopen 1 2 \"./copy.len\"\nprint(98765)\n"),
                  0)
            << out << err;
        const std::string all = out + err;
        EXPECT_NE(out.find("98765"), std::string::npos) << all;
        EXPECT_EQ(all.find("Enter"), std::string::npos) << all;
        // the refused line is named once, at the first open; the copy reads whole
        EXPECT_EQ(count_of(all, "could not be read"), c.refused ? 1u : 0u) << all;
        EXPECT_EQ(count_of(all, "Error at line"), c.refused ? 1u : 0u) << all;
        const std::string copy = file_text(dir / "copy.len");
        EXPECT_NE(copy.find("RD   30.0"), std::string::npos) << copy;  // rd_s 1 30 ran
        // surface 3 keeps its glass; no model glass is made from the refused values
        EXPECT_NE(copy.find("\r\n" + after), std::string::npos) << copy;
        EXPECT_EQ(copy.find("GLA MOD"), std::string::npos) << copy;
        EXPECT_EQ(copy.find("\r\nWV\r\n"), std::string::npos) << copy;
    }
}

}  // namespace
