// Help pages as the program's own text files: where a request's page lives, a missing page
// is -100, and `help NAME` typed in the program prints the command's page before its
// argument form.
#include "app/help_files.h"

#include "app/startup.h"
#include "runtime/command_texts.h"
#include "runtime/table_files.h"
#include "tests/support/program_run.h"
#include "tests/support/test_dir.h"
#include "messages/sheet_labels.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

// Works in a temporary folder by pointing the process-wide root_dir and help_name at it. After
// those are set every check is an EXPECT, which goes on after a failure, so the clean-up at the
// end is still reached.
TEST(HelpFiles, PagesOfARequestAndMissingOnes)
{
    const fs::path dir = make_temp_dir("vk_help");
    ASSERT_FALSE(dir.empty());
    std::snprintf(root_dir, sizeof root_dir, "%s", dir.c_str());
    std::snprintf(help_name, sizeof help_name, "%s", "book");
    fs::create_directories(dir / "hlp" / "book" / "ctx");
    std::ofstream(dir / "hlp" / "book" / "index.txt") << "contents\n";
    // The page ends in a carriage return and line feed, so the request for context 5 below also
    // covers a page with that line ending.
    std::ofstream(dir / "hlp" / "book" / "ctx" / "5.txt") << "context five\r\n";

    EXPECT_EQ(help_page_path(HELP_CONTENTS, 0), (dir / "hlp/book/index.txt").string());
    EXPECT_EQ(help_page_path(HELP_CONTEXT, 5), (dir / "hlp/book/ctx/5.txt").string());
    // A request for no help has no page, so its path is the empty string rather than a folder
    // name.
    EXPECT_EQ(help_page_path(HELP_NONE, 0), "");
    struct {
        int mode, n, result;
    } const cases[] = {
        {HELP_CONTENTS, 0, 0},
        {HELP_CONTEXT, 5, 0},
        {HELP_CONTEXT, 6, msg_no_context_help},
        {HELP_NONE, 0, msg_no_context_help},
        {9, 0, msg_no_context_help},
    };
    // Only requests whose page was written above give 0. Context 6 has no 6.txt, HELP_NONE has no
    // path and 9 stands for an unknown mode; these three share one result, so a caller can't tell
    // them apart by it.
    for (const auto& c : cases) EXPECT_EQ(show_help(c.mode, c.n), c.result) << c.mode << " " << c.n;

    // without a help name the folder is the program's own
    help_name[0] = '\0';
    EXPECT_EQ(help_folder(), (dir / "hlp" / "_veskhelp").string());
    // The contents page written above lies under book, and nothing was created under _veskhelp, so
    // the same request that gave 0 before now fails.
    EXPECT_EQ(show_help(HELP_CONTENTS, 0), msg_no_context_help);
    // Both globals are empty again before the folder goes, so a later test in this process does
    // not look for pages in a deleted folder.
    root_dir[0] = '\0';
    fs::remove_all(dir);
}

// Adds nothing to ProgramRun; it gives these tests their own suite name, while run, out, err and
// dir come from the base.
class HelpTyped : public ProgramRun {};

TEST_F(HelpTyped, CommandPageThenArgumentsAndUnknownNames)
{
    // The last line proves that an unknown name does not end the session: its 3 must still be
    // printed, and the run must still end with status 0.
    ASSERT_EQ(run("help first_order\nhelp nosuch\nprint(3)\n"), 0);
    const size_t page = out.find("first_order - first-order data of the lens\n");
    ASSERT_NE(page, std::string::npos) << out;
    const size_t form = out.find("first_order (command 340)");
    ASSERT_NE(form, std::string::npos) << out;
    EXPECT_LT(page, form);
    EXPECT_NE(out.find("wavelength       the wavelength number"), std::string::npos) << out;
    // The complaint about an unknown name is expected on the error stream, apart from the pages,
    // which go to standard output.
    EXPECT_NE(err.find("There is no command named nosuch."), std::string::npos) << err;
    EXPECT_NE(out.find("  3\n"), std::string::npos) << out;
}

// fopen and datafile_open give back a value: their pages show them written with parentheses
// and name each result, and the results they name are those the functions give.
TEST_F(HelpTyped, TheFileFunctionsSayTheyGiveBackAValueAndWhatEachMeans)
{
    std::ofstream(dir / "plain.txt") << "not a measured-data file\n";
    // The five printed calls should give -146, -146, 1, 3 and 5 in that order. No x.mdb is
    // created, so 5 instead of 1 shows that the ending of the name decides before a missing file
    // does.
    ASSERT_EQ(run("help fopen\nhelp datafile_open\nprint(fopen(\"\", \"w\"))\n"
                  "print(fopen(\"plain.txt\", \"q\"))\nprint(datafile_open(\"./missing.dat\"))\n"
                  "print(datafile_open(\"./plain.txt\"))\nprint(datafile_open(\"./x.mdb\"))\n"
                  "fopen \"plain.txt\" r\n"),
              0);
    const size_t fopen_page = out.find("fopen - ");
    const size_t datafile_page = out.find("datafile_open - ");
    ASSERT_NE(fopen_page, std::string::npos) << out;
    ASSERT_NE(datafile_page, std::string::npos) << out;
    // The output is cut where the second page starts, since both pages must hold phrases such as
    // "gives back a value" and one page could otherwise satisfy the check for the other. The cut
    // relies on fopen being asked for first.
    const std::string fopen_help = out.substr(fopen_page, datafile_page - fopen_page);
    const std::string datafile_help = out.substr(datafile_page);
    for (const char* text : {"n = fopen(name, mode)", "gives back a value", "parentheses",
                             "1 to 8   the number of the file now open", "-146     no file"})
        EXPECT_NE(fopen_help.find(text), std::string::npos) << text << fopen_help;
    for (const char* text : {"r = datafile_open(name)", "gives back a value", "parentheses",
                             "0  the file is open", "1  the file cannot be opened",
                             "2  the file ends", "3  the first line", "5  the name ends in .mdb"})
        EXPECT_NE(datafile_help.find(text), std::string::npos) << text << datafile_help;
    // what the functions gave: an empty name and a mode of none of the letters; a missing
    // file, a file without the head, a database name
    const size_t values = out.find("\n-146\n");
    // The match needs a line holding nothing but -146, so the row of the fopen page that explains
    // -146 is not taken for a printed value. The searches for the values start from here.
    ASSERT_NE(values, std::string::npos) << out;
    EXPECT_NE(out.find("-146\n-146\n", values), std::string::npos) << out;
    EXPECT_NE(out.find("  1\n  3\n  5\n", values), std::string::npos) << out;
    // without the parentheses the line is refused
    EXPECT_NE((out + err).find("A '(' is missing"), std::string::npos) << out << err;
}

TEST_F(HelpTyped, ANumberAsTheTopicIsTheKindOfHelp)
{
    // 0 the contents page; a command's name still gives that command's help
    ASSERT_EQ(run("help 0\nhelp first_order\n"), 0);
    const size_t contents = out.find("VESK help\n");
    ASSERT_NE(contents, std::string::npos) << out << err;
    // Searching from the contents page onward makes the order count: the command's form must come
    // after it.
    EXPECT_NE(out.find("first_order (command 340)", contents), std::string::npos) << out;
}

TEST_F(HelpTyped, TheContentsAndTheHelpOfHelpSayHowArgumentsAreTyped)
{
    ASSERT_EQ(run("help 0\nhelp help\n"), 0);
    for (const char* text :
         {"separated by blanks:", "first_order 0 1 1 0", "first_order(0, 1, 1, 0)", "double quotes",
          "prints 3 and -4", "Enter takes the default",
          "help 0          how commands and their arguments are typed"})
        EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
}

TEST(HelpFiles, TheHelpContextOfACommandIsItsNumberText)
{
    const fs::path dir = make_temp_dir("vk_help_context");
    ASSERT_FALSE(dir.empty());
    fs::create_directories(dir / "bin" / "amo");
    std::vector<command_record_source> records(2);
    records[0].command = 91;
    records[0].texts = {{91, 91, "17"}};
    records[1].command = 5;
    records[1].texts = {{93, 92, "a heading"}};
    std::vector<uint8_t> bytes;
    // Checked before root_directory is changed, so a failed encoding leaves the global as it was.
    ASSERT_EQ(command_text_encode(records, bytes), 0);
    // The stream is a temporary, closed at the end of this statement, so the whole table is on
    // disk before the first lookup.
    std::ofstream(dir / "bin" / "amo" / "vkctable.amo", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const std::string saved_root = root_directory;
    root_directory = dir.string();
    // Needed after the change of folder, and again after the lookups, so that records kept from
    // one folder do not answer for the other.
    command_record_invalidate();
    struct {
        int command, context;
    } const cases[] = {{91, 17}, {5, 0}, {7, 0}};  // its number; no such key; no record
    // Command 91 has the text "17" and gives the number 17; a command without such a text and one
    // without a record both give 0.
    for (const auto& c : cases) EXPECT_EQ(command_help_context(c.command), c.context) << c.command;
    command_record_invalidate();
    root_directory = saved_root;
    fs::remove_all(dir);
}

TEST_F(HelpTyped, ACommandsArgumentsAreShownByTheirPromptsKindsAndRanges)
{
    ASSERT_EQ(run("help spot_diagram\n"), 0);
    // the texts the console asks with, in the order of the arguments
    const char* const prompts[] = {
        "  1. Wavelengths: mon 0 one, poly 1 all (left out: the set-up's SDPC, all\n",
        "  2. Gaussian apodisation of the pupil: 0 off, 1 on (left out: the set-up's\n",
        "  3. Aperture divisions, the grid's divisions across the pupil diameter (0 or\n",
        "  4. Wavelength number, when one wavelength (0 or one the lens does not have:\n",
        "  5. Gaussian width in y, the pupil height where the amplitude falls to 1/e:\n",
        "  6. Gaussian width in x, as in y (left out: the set-up's SDGX, 1.0)\n",
    };
    // Each search starts at the previous match, so the prompts must appear in the order of the
    // list. The texts end where the printed line breaks, so a change of the wrapping width fails
    // here too.
    size_t at = 0;
    for (const char* p : prompts) {
        const size_t found = out.find(p, at);
        ASSERT_NE(found, std::string::npos) << p << out;
        at = found;
    }
    EXPECT_NE(out.find("     whole number, may be left out, default 0, from 0 to 1; choices:\n"
                       "     Monochromatic (mon) = 0, Polychromatic (poly) = 1\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("     number, may be left out, default 0\n"), std::string::npos) << out;
    // no internal symbol names
    EXPECT_EQ(out.find("spd_"), std::string::npos) << out;
}

TEST_F(HelpTyped, TheCommandListStandsUnderHeadingsAndEveryHelpPageIsShown)
{
    // every page the program ships, shown by help NAME before the argument form
    const std::filesystem::path pages =
        std::filesystem::path(VK_SOURCE_DIR) / "data" / "hlp" / "_veskhelp" / "cmd";
    // The bare help asks for the command list; one help line for each shipped page is then added,
    // so a single run covers them all.
    std::string input = "help\n";
    std::vector<std::pair<std::string, std::string>> shipped;  // command, first line
    for (const auto& e : std::filesystem::recursive_directory_iterator(pages)) {
        if (e.path().extension() != ".txt") continue;
        std::ifstream page(e.path());
        std::string first;
        std::getline(page, first);
        // The file name without its extension serves as the command name, and the first line of
        // the page is the text to look for in the output.
        shipped.emplace_back(e.path().stem().string(), first);
        input += "help " + e.path().stem().string() + "\n";
    }
    // With no pages found the last loop would check nothing and pass, so a minimum is required.
    ASSERT_GE(shipped.size(), 3u);
    ASSERT_EQ(run(input), 0);
    for (const char* heading :
         {"\nSpot diagrams and image quality:\n", "\nFirst-order and aberration data:\n",
          "\nGraphics, pictures and printing:\n", "\nLens data entry:\n"})
        EXPECT_NE(out.find(heading), std::string::npos) << heading << out;
    EXPECT_EQ(out.find("\nlens_entry_2b:\n"), std::string::npos) << out;  // not file names
    for (const auto& [command, first] : shipped) {
        const size_t page = out.find(first + "\n");
        ASSERT_NE(page, std::string::npos) << command << out;
        // Searched from the page's first line onward, so the argument form has to follow the page.
        EXPECT_NE(out.find(command + " (command ", page), std::string::npos) << command;
    }
}
