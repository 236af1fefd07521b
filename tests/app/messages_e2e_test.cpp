// What the program says through the built program: the insertion of a lens file names the file,
// the shipped tips file gives the tips window its tips at a terminal, an argument error names the argument by
// its number and meaning, and a save of an unchanged lens keeps what was computed on it.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/terminal_session.h"

namespace fs = std::filesystem;

namespace {

class Messages : public ProgramRun {
protected:
    std::string open_line(const fs::path& file) const
    {
        return "open 1 2 \"" + file.string() + "\" \"\" 0\n";
    }
};

TEST_F(Messages, AnInsertedLensFileIsNamedOnALineOfItsOwn)
{
    const fs::path lens = copy_sample("cooke_triplet", "triplet.len");
    const fs::path part = copy_sample("singlet", "part.len");
    ASSERT_EQ(run(open_line(lens) + "insert_file 1 0 \"" + part.string() + "\" \"\" 3\n" +
                  "print(imsnbr)\n"),
              0)
        << err;
    const std::string said =
        "The surfaces of the lens file " + part.string() + " have been inserted.\n";
    EXPECT_NE((out + err).find(said), std::string::npos) << out << err;
    EXPECT_EQ((out + err).find("Value"), std::string::npos) << out << err;
}

TEST_F(Messages, TheShippedTipsFileGivesTheTipsWindowATip)
{
    std::vector<std::string> tips;
    std::istringstream in(file_text(fs::path(VK_ROOT_DIR) / "hlp" / "vktips.txt"));
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) tips.push_back(line);
    ASSERT_GE(tips.size(), 5u);
    // what a new user needs first: a sample to open, help on a name, the sheets, Esc, the guide
    std::string all;
    for (const std::string& t : tips) all += t + "\n";
    for (const char* part : {"open 1 2 ", "help NAME", "lse", "Esc", "docs/guide.md"})
        EXPECT_NE(all.find(part), std::string::npos) << part;
    // the tips window is on by default: a fresh run at a terminal shows the first tip
    terminal_session term;
    ASSERT_TRUE(term.start(program().string(), {}, dir.string(),
                           {"VKDATA=" + (dir / "data").string(),
                            "XDG_CONFIG_HOME=" + (dir / "config").string(), "TERM=xterm"}));
    EXPECT_NE(term.wait_for("VESK> "), std::string::npos) << term.transcript();
    term.type("exit\r");
    EXPECT_EQ(term.wait_exit(), 0) << term.transcript();
    EXPECT_NE(term.transcript().find("[Tip of the day] " + tips.front()), std::string::npos)
        << term.transcript();
    EXPECT_EQ(term.transcript().find("No tip is available"), std::string::npos);
}

TEST_F(Messages, AnArgumentErrorNamesTheArgumentByNumberAndMeaning)
{
    const fs::path lens = copy_sample("cooke_triplet", "triplet.len");
    const struct {
        const char* line;
        const char* named;   // the argument as help lists it
        const char* symbol;  // the program's own name of it, never shown
    } cases[] = {
        {"dxf_output \"x\"", "1. View code: 1 the default section", "ld int"},
        {"spot_diagram \"x\"", "1. Wavelengths: mon 0 one, poly 1 all", "spd wavelengths"},
        {"sto \"x\"", "1. Surface that becomes the aperture stop", "le number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(run(open_line(lens) + c.line + "\n"), 0) << err;
        const std::string command = std::string(c.line).substr(0, std::string(c.line).find(' '));
        const std::string head = "Error in the arguments of " + command + ":";
        const size_t at = err.find(head);
        ASSERT_NE(at, std::string::npos) << err;
        const size_t line = err.find('\n', at) + 1;
        EXPECT_EQ(err.compare(line, std::string(c.named).size(), c.named), 0) << err;
        EXPECT_EQ(err.find(std::string(c.symbol) + ":"), std::string::npos) << err;
    }
}

// The direct integration's tables belong to the lens as it is: saving the lens does not change
// it, and the tables stay.
TEST_F(Messages, ASaveKeepsTheTablesOfTheDirectIntegration)
{
    const fs::path lens = copy_sample("cooke_triplet", "triplet.len");
    const fs::path saved = dir / "saved.len";
    ASSERT_EQ(run(open_line(lens) + "spd\ndintset\nsave_file 1 2 \"" + saved.string() +
                  "\" \"\"\ndint\n"),
              0)
        << err;
    EXPECT_TRUE(fs::exists(saved));
    EXPECT_EQ(err.find("The tables of the direct integration are not set up."), std::string::npos)
        << out << err;
    // a change of the lens still makes them go
    ASSERT_EQ(run(open_line(lens) + "spd\ndintset\nlens\ngo_l 2\nth 5.5\nend_l\ndint\n"), 0) << err;
    EXPECT_NE(err.find("The tables of the direct integration are not set up."), std::string::npos)
        << out << err;
}

}  // namespace
