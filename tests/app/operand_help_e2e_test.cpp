// The help of the operand keywords: every keyword of the operand language has a page, laid
// out like the others (its name and what it is, how it is written with an example O line,
// what it measures, its arguments, its units), whose example the program takes as an
// operand definition; help shows the page for the keyword however it is typed.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path source = VK_SOURCE_DIR;

// The keywords of the operand list, as its items name them ("ZRN_" for ZRN4).
std::vector<std::string> operand_keywords()
{
    std::vector<std::string> keys;
    std::istringstream in(file_text(source / "tables" / "lists" / "operand_keywords.lst"));
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("list ", 0) == 0) {
            inside = line == "list operand_keywords";
            continue;
        }
        if (!inside || line.empty() || line[0] != ' ') continue;
        std::istringstream words(line);
        std::string key;
        if (words >> key) keys.push_back(key);
    }
    return keys;
}

// The page's name for a keyword: without the "_" of a keyword that carries a number.
std::string page_name(std::string key)
{
    while (!key.empty() && key.back() == '_') key.pop_back();
    return key;
}

fs::path page_of(const std::string& key)
{
    return source / "data" / "hlp" / "_veskhelp" / "opr" / (page_name(key) + ".txt");
}

// The example line of a page: what follows "e.g." ("O 1 "EFL(1,-1)" CON 50 ...").
std::string example_of(const std::string& page)
{
    const size_t at = page.find("  e.g.  O ");
    if (at == std::string::npos) return "";
    return page.substr(at + 8, page.find('\n', at) - at - 8);
}

class OperandHelp : public ProgramRun {};

}  // namespace

// Lists every keyword without a page, and every page that lacks its parts.
TEST(OperandHelpPages, EveryOperandKeywordHasItsPage)
{
    const std::vector<std::string> keys = operand_keywords();
    ASSERT_GT(keys.size(), 100u);
    std::string without, incomplete;
    for (const std::string& key : keys) {
        if (!fs::exists(page_of(key))) {
            without += " " + key;
            continue;
        }
        const std::string page = file_text(page_of(key));
        const std::string name = page_name(key);
        const bool parts = page.rfind(name + " - ", 0) == 0 &&
                           page.substr(0, page.find('\n')).ends_with("(operand)") &&
                           page.find("\n  " + name) != std::string::npos &&
                           !example_of(page).empty() && page.find("\nUnits: ") != std::string::npos;
        if (!parts) incomplete += " " + key;
    }
    EXPECT_EQ(without, "") << "operand keywords without a help page";
    EXPECT_EQ(incomplete, "") << "pages without their name line, usage, example or units";
}

// Every page's example, typed into an operand block of the Cooke triplet with a ray set (a
// plain and a REF ray) and a spot-diagram set, defines an operand.
TEST_F(OperandHelp, EveryExampleIsAnOperandTheProgramTakes)
{
    std::string script =
        "RST NEW\nF 1 0.7\nR 1 1 0\nR 2 REF 0 0\nEND\nSDS NEW\nS 1 0 1\nEND\nOPE NEW\n";
    int n = 0;
    std::vector<std::string> definitions;
    for (const std::string& key : operand_keywords()) {
        const std::string example = example_of(file_text(page_of(key)));
        ASSERT_FALSE(example.empty()) << key;
        // the example's own number made the next one of the block
        std::istringstream words(example);
        std::string o, number;
        words >> o >> number;
        const std::string rest = example.substr(example.find(number) + number.size());
        script += "O " + std::to_string(++n) + rest + "\n";
        definitions.push_back(rest.substr(rest.find('"') + 1,
                                          rest.find('"', rest.find('"') + 1) - rest.find('"') - 1));
    }
    script += "END\n";
    copy_sample("cooke_triplet", "triplet.len");
    ASSERT_EQ(run(script, {"triplet.len"}), 0) << err;
    EXPECT_EQ(err.find("Error"), std::string::npos) << err;
    // each definition listed back as its operand
    for (const std::string& d : definitions) EXPECT_NE(out.find(" " + d), std::string::npos) << d;
}

// The pages of the operands that evaluate a spot-diagram set describe its S line as the
// program reads it, action included: the example S line each page gives, typed into a set
// block, makes the set the page says (the older five-value description, typed, deleted set 1).
TEST_F(OperandHelp, SpotSetPagesGiveTheLineAsItIsRead)
{
    for (const char* key : {"STRL", "DIFA", "DIFB", "ZRN"}) {
        SCOPED_TRACE(key);
        const std::string page = file_text(page_of(key));
        EXPECT_NE(page.find("the action (0 replaces the set or appends it, 1 deletes it"),
                  std::string::npos)
            << page;
        const size_t at = page.find("  e.g.  S ");
        ASSERT_NE(at, std::string::npos) << page;
        const std::string line = page.substr(at + 8, page.find("   ", at + 10) - at - 8);
        EXPECT_EQ(line, "S 1 0 1 17 1 1");
        copy_sample("cooke_triplet", "triplet.len");
        ASSERT_EQ(run("RST NEW\nF 1 0\nF 2 1\nEND\nSDS NEW\n" + line + "\nEND\nSDS LIST\n",
                      {"triplet.len"}),
                  0)
            << err;
        // number 1, field point 1, 17 divisions, wavelength 1, one wavelength
        const std::vector<std::string> lines = out_lines();
        EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                               [](const std::string& l) {
                                   std::istringstream w(l);
                                   std::string s;
                                   int n = 0, field = 0, wave = 0, count = 0;
                                   double grid = 0.0;
                                   return bool(w >> s >> n >> field >> grid >> wave >> count) &&
                                          s == "S" && n == 1 && field == 1 && grid == 17.0 &&
                                          wave == 1 && count == 1;
                               }),
                  lines.end())
            << out << err;
    }
}

// help of a keyword however it is typed: letter case, with its arguments, with its number;
// a name that is a command and a keyword shows both.
TEST_F(OperandHelp, HelpShowsTheKeywordsPage)
{
    ASSERT_EQ(run("help efl\nhelp EFL(1,2)\nhelp ZRN4\nhelp O3\nhelp th\nhelp NOSUCH\n"), 0) << err;
    const std::string efl = "EFL - effective focal length of surfaces first to last (operand)";
    size_t first = out.find(efl);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find(efl, first + 1), std::string::npos) << out;
    EXPECT_NE(out.find("EFL(1,2) is therefore the focal length of surfaces 1 and 2 only"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("ZRN - fringe Zernike coefficient"), std::string::npos) << out;
    EXPECT_NE(out.find("O - an earlier operand"), std::string::npos) << out;
    const size_t command = out.find("th (command ");
    ASSERT_NE(command, std::string::npos) << out;
    EXPECT_GT(out.find("TH - thickness after a surface (operand)"), command) << out;
    EXPECT_NE(err.find("There is no command named NOSUCH"), std::string::npos) << err;
}
