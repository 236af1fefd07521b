// The program's sources test a command by its name from the tables (`cmd::spot_diagram`), never
// by a bare number, nor an aperture or field kind or a sheet cell by one (tools/name_commands.py
// --check finds the comparisons, switch cases, tables and constants that hold one), and they
// include the header of each definitions file whose names they use, so that a name added to one
// file recompiles only the code that uses it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/source_tool.h"

namespace fs = std::filesystem;

namespace {

// "line: number (name)" of each entry that the guard lists in a planted source (and it must
// fail on the source).
std::vector<std::string> planted_listing(const std::string& planted)
{
    std::string listing;
    EXPECT_EQ(check_planted_source("name_commands.py", planted, &listing), 1) << listing;
    std::vector<std::string> lines;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(line.find(':') + 1, line.find(")  ") - line.find(':')));
    return lines;
}

}  // namespace

TEST(CommandNames, NoSourceTestsACommandAgainstABareNumber)
{
    if (std::system("command -v python3 > /dev/null") != 0) GTEST_SKIP() << "no python3";
    std::string listing;
    EXPECT_EQ(run_source_tool("name_commands.py", "--check", &listing), 0)
        << "bare command numbers:\n"
        << listing;
    EXPECT_TRUE(listing.empty()) << listing;

    // planted: the three styles and a command constant; not a number that no command has,
    // nor a number compared with something else
    const std::string planted =
        "struct row {\n"
        "    int command;\n"
        "    int value;\n"
        "};\n"
        "const row rows[] = {{1435, 7}, {1436, 1372}};\n"
        "constexpr int listing_command = 1352;\n"
        "int f(int command, int x)\n"
        "{\n"
        "    if (dispatcher.current_command == 1372) return 1;\n"
        "    switch (command) {\n"
        "    case 1434: return 2;\n"
        "    }\n"
        "    if (command != 99999 && x == 1372) return 3;\n"
        "    return 0;\n"
        "}\n"
        "struct kind { const char* code; int listing_command; };\n"
        "const kind kinds[] = {{\"SFN\", 333}};\n";
    const std::vector<std::string> expected = {
        "5: 1435 (cmd::spot_diagram_window)",  "5: 1436 (cmd::spread_function_window)",
        "6: 1352 (cmd::derivative_list)",      "9: 1372 (cmd::spot_diagram)",
        "11: 1434 (cmd::ray_analysis_window)", "17: 333 (cmd::list_notes)"};
    EXPECT_EQ(planted_listing(planted), expected);
}

// The orderings and offsets that take a run of commands for granted (that they follow one
// another in the definitions, in the order of the fields they set): each is listed, both ways
// round; not a shift, an arrow, a decrement or a number ordered against something else.
TEST(CommandNames, TheGuardSeesOrderingsAndOffsets)
{
    if (std::system("command -v python3 > /dev/null") != 0) GTEST_SKIP() << "no python3";
    const std::string planted =
        "int f(int command, int x, int* p)\n"
        "{\n"
        "    if (command < 909 || command > 912) return 0;\n"
        "    if (command >= 961 && command <= 967) return fields[command - 961];\n"
        "    if (958 <= dispatcher.current_command) return 4 + 2 * (command - 909);\n"
        "    if (x < 909 || x - 961 > 0) return command << 909;\n"
        "    return command-- > 0 ? p->value : command >> 961;\n"
        "}\n";
    const std::vector<std::string> expected = {
        "3: 909 (cmd::ad)",  "3: 912 (cmd::ag)",  "4: 961 (cmd::hwv)", "4: 967 (cmd::hz2)",
        "4: 961 (cmd::hwv)", "5: 958 (cmd::hv1)", "5: 909 (cmd::ad)"};
    EXPECT_EQ(planted_listing(planted), expected);
}

// The forms a command number takes besides a comparison: an enumerator of any enum whose name
// starts with cmd_, over several lines; a constant in capitals ending in COMMAND; a number
// assigned to the current command. Not a length, an id or a flag that has the word inside its
// name, nor a count assigned to a command's field.
TEST(CommandNames, TheGuardSeesEnumeratorsCapitalsAndAssignments)
{
    if (std::system("command -v python3 > /dev/null") != 0) GTEST_SKIP() << "no python3";
    const std::string planted =
        "enum : int {\n"
        "    cmd_ray_trace = 339,\n"
        "    cmd_first_order = 340,\n"
        "};\n"
        "constexpr int HELP_TOPICS_COMMAND = 87;\n"
        "constexpr int BOX_COMMAND_LENGTH = 16;\n"
        "constexpr int COMMAND_BOX_ID = 12;\n"
        "enum : int { window_command_text = 18, PREF_STARTUP_COMMAND = 128 };\n"
        "void f()\n"
        "{\n"
        "    dispatcher.current_command = 1303;\n"
        "    record->command_count = 1372;\n"
        "    int saved_cmd = 337;\n"
        "}\n";
    const std::vector<std::string> expected = {
        "2: 339 (cmd::paraxial_ray_trace)", "3: 340 (cmd::first_order)", "5: 87 (cmd::help_topics)",
        "11: 1303 (cmd::glass_catalog)", "13: 337 (cmd::list_conditions)"};
    EXPECT_EQ(planted_listing(planted), expected);
}

// The aperture and field kinds (aperture_spec::, field_spec::) compared, assigned or switched on
// as numbers, either way round, and a sheet cell given as a number (its kind and item packed
// into one); not a named kind, nor a cell of a named kind and item, nor a number compared with
// something else.
TEST(CommandNames, TheGuardSeesBareApertureFieldKindsAndCells)
{
    if (std::system("command -v python3 > /dev/null") != 0) GTEST_SKIP() << "no python3";
    const std::string planted =
        "int f(int x)\n"
        "{\n"
        "    if (lens.apspec == 4 || 2 != lens.fldspec) return 1;\n"
        "    switch (lens.fldspec) {\n"
        "    case 1: return 2;\n"
        "    }\n"
        "    lens.apspec = 0;\n"
        "    if (lens.apspec == aperture_spec::nap || x == 3) return 3;\n"
        "    set_line_attribute(0x6000 | 902, 0);\n"
        "    set_line_attribute(715, x);\n"
        "    set_line_attribute(CELL_BUTTON | cmd::drw, x);\n"
        "    return 0;\n"
        "}\n";
    const std::vector<std::string> expected = {"3: 4 (aperture_spec::fno)",
                                               "3: 2 (field_spec::gih)",
                                               "5: 1 (field_spec::ang)",
                                               "7: 0 (aperture_spec::ebr)",
                                               "9: 24576 (a cell: CELL_<kind> | <item name>)",
                                               "10: 715 (a cell: CELL_<kind> | <item name>)"};
    EXPECT_EQ(planted_listing(planted), expected);
}

// A source of the program includes "defs/<file>.h" and "messages/<file>.h" for the names it
// uses, not the headers of every name, which would recompile it whenever any definitions or
// message file gains a name.
TEST(CommandNames, TheProgramIncludesTheNamesOfTheFilesItUses)
{
    const fs::path root = VK_SOURCE_DIR;
    std::string found;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string rel = fs::relative(it->path(), root).string();
        if (it->is_directory() && it.depth() == 0) {
            if (rel == "tests" || rel == "bench" || rel == "fuzz" || rel == "tables" ||
                rel.rfind("build", 0) == 0 || rel[0] == '.')
                it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if (!it->is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        std::ifstream in(it->path());
        std::string line;
        for (int n = 1; std::getline(in, line); ++n)
            if (line.find("#include \"slot_names.h\"") == 0 ||
                line.find("#include \"command_names.h\"") == 0 ||
                line.find("#include \"message_names.h\"") == 0)
                found += rel + ":" + std::to_string(n) + ": " + line + "\n";
    }
    EXPECT_TRUE(found.empty())
        << "headers of every name (tools/name_slots.py and tools/name_messages.py name them):\n"
        << found;
}
