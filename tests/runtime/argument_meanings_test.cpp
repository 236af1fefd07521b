// What the arguments of a command mean: the generator takes them from the definitions (a
// command's own `arg` lines, those of the command `means_as` names, the symbol's `means`),
// refuses meanings that name no argument, writes them into the definitions table, and the run
// time reads them back, asks a missing argument by its meaning and shows it in help.
#include "runtime/arguments.h"
#include "runtime/command_help.h"
#include "runtime/definitions.h"
#include "runtime/messages.h"
#include "table_sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const char* fixture_defs = R"defs(condition always_on refuse -300 0
symbol surface int
    means Surface number
    default 1
symbol value double
    default 0
    mode take
symbol choice int
    prompt msg -303
    default 0
command 40 lens_cut
    handler 40
    args surface value value
    arg 2 First cut position
    arg 3 "Second cut position (0: none)"
command 41 lens_cut_again
    handler 40
    args surface value value
    means_as lens_cut
    arg 3 Depth of the cut
command 42 cut_twice
    handler 40
    args surface value value
    means_as lens_cut_again
command 43 cut_values
    handler 41
    args open_list
    arg 1 Number of cuts
    arg 3 Last cut
command 44 cut_choice
    handler 41
    args choice value
)defs";

struct ArgumentMeanings : ::testing::Test {
    table_sandbox box;
    report_capture reports;

    void SetUp() override
    {
        reset_runtime();
        box.use();
        box.write("src/msgs/b.msg", "-303 info - Kind of the cut\n");
        box.generate_runtime(fixture_defs, "list unused\n    one 1\n");
        ASSERT_EQ(runtime_startup("", nullptr, 0), 0) << reports.last();
    }
    void TearDown() override
    {
        error_location.preparing_command = -1;
        error_location.preparing_argument = -1;
        reset_runtime();
    }
    std::string defs_path() const { return box.root_amo() + "/vkrtdefs.amo"; }
};

TEST_F(ArgumentMeanings, TheCommandsLinesThenTheNamedCommandsThenTheSymbolsMeaning)
{
    const struct {
        int command, index;
        const char* meaning;
    } cases[] = {
        {40, 0, "Surface number"},  // the symbol's
        {40, 1, "First cut position"},
        {40, 2, "Second cut position (0: none)"},  // a quoted text
        {41, 0, "Surface number"},
        {41, 1, "First cut position"},  // from lens_cut
        {41, 2, "Depth of the cut"},    // its own line wins
        {42, 2, "Depth of the cut"},    // through two commands
        {43, 0, "Number of cuts"},      // an open list's positions
        {43, 1, ""},
        {43, 2, "Last cut"},
        {43, 3, ""},
        {44, 0, ""},  // a prompted symbol: no text of the definitions
        {44, 1, ""},
        {45, 0, ""},  // no such command
        {40, 3, ""},  // no such argument
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.command) + " " + std::to_string(c.index));
        EXPECT_EQ(argument_meaning_text(c.command, c.index), c.meaning);
    }
    // help falls back on the symbol's own prompt, and on nothing
    EXPECT_EQ(help_argument_meaning(44, 0), "Kind of the cut");
    EXPECT_EQ(help_argument_meaning(44, 1), "");
    EXPECT_EQ(help_argument_meaning(41, 2), "Depth of the cut");
}

TEST_F(ArgumentMeanings, AMissingArgumentIsAskedByItsMeaning)
{
    const int surface = command_arg_symbol(40, 0);
    const int value = command_arg_symbol(40, 1);
    ASSERT_GT(surface, 1);
    ASSERT_GT(value, 1);
    const symbol_record& r = rt_defs.symbols[size_t(value)];
    // outside a command the generic prompt names the symbol
    const std::string generic = symbol_prompt_text(r);
    EXPECT_EQ(generic.find("cut"), std::string::npos) << generic;
    error_location.preparing_command = 41;
    error_location.preparing_argument = 2;
    EXPECT_EQ(symbol_prompt_text(r), "Depth of the cut");
    error_location.preparing_argument = 1;
    EXPECT_EQ(symbol_prompt_text(r), "First cut position");
    // another argument's symbol is asked by its own prompt
    error_location.preparing_argument = 0;
    EXPECT_EQ(symbol_prompt_text(r), generic);
    EXPECT_EQ(symbol_prompt_text(rt_defs.symbols[size_t(surface)]), "Surface number");
    // a prompted symbol keeps its prompt where its command says nothing
    error_location.preparing_command = 44;
    error_location.preparing_argument = 0;
    EXPECT_EQ(symbol_prompt_text(rt_defs.symbols[size_t(command_arg_symbol(44, 0))]),
              "Kind of the cut");
}

TEST_F(ArgumentMeanings, AReloadReadsThemAgain)
{
    ASSERT_EQ(runtime_reload(), 0) << reports.last();
    EXPECT_EQ(argument_meaning_text(42, 1), "First cut position");
    EXPECT_EQ(argument_meaning_text(43, 2), "Last cut");
}

TEST_F(ArgumentMeanings, ADamagedBlockIsRefused)
{
    std::ifstream in(defs_path(), std::ios::binary);
    const std::vector<uint8_t> good((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    in.close();
    // the meanings are the table's last block: its offsets end the file
    const size_t offsets = 45 * 4;
    ASSERT_GT(good.size(), offsets);
    auto load = [&](const std::vector<uint8_t>& bytes) {
        std::ofstream(defs_path(), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        reset_runtime();
        reports.reports.clear();
        return runtime_startup("", nullptr, 0);
    };
    for (size_t cut : {size_t(1), size_t(4), offsets / 2, offsets + 3}) {
        SCOPED_TRACE("cut " + std::to_string(cut));
        const std::vector<uint8_t> bad(good.begin(), good.end() - long(cut));
        EXPECT_NE(load(bad), 0);
        EXPECT_EQ(reports.last().rfind("Damaged: ", 0), 0u) << reports.last();
    }
    // the offset of command 40's meanings points past the texts
    std::vector<uint8_t> bad = good;
    std::fill(bad.end() - long(offsets) + 40 * 4, bad.end() - long(offsets) + 41 * 4, 0x7F);
    EXPECT_NE(load(bad), 0);
    EXPECT_EQ(reports.last().rfind("Damaged: ", 0), 0u) << reports.last();
    EXPECT_EQ(load(good), 0) << reports.last();
    EXPECT_EQ(argument_meaning_text(40, 1), "First cut position");
}

TEST_F(ArgumentMeanings, TheGeneratorRefusesMeaningsThatNameNoArgument)
{
    const struct {
        const char* why;
        const char* source;
        const char* where;
    } cases[] = {
        {"beyond the arguments", "command 1 a\n    args s\n    arg 2 Two\n", "a.def:5:"},
        {"argument 0", "command 1 a\n    args s\n    arg 0 None\n", "a.def:5:"},
        {"no text", "command 1 a\n    args s\n    arg 1 \"\"\n", "a.def:5:"},
        {"given twice", "command 1 a\n    args s\n    arg 1 One\n    arg 1 Again\n", "a.def:6:"},
        {"an unknown command", "command 1 a\n    args s\n    means_as b\n", "a.def:5:"},
        {"itself", "command 1 a\n    args s\n    means_as a\n", "a.def:5:"},
        {"a prompted symbol", "symbol p int\n    prompt msg -303\n    means P\n", "a.def:3:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::filesystem::remove_all(box.base / "src/bad");
        box.write("src/bad/a.def", std::string("symbol s int\n    means S\n") + c.source);
        std::string errors;
        EXPECT_NE(box.generate({"--out", (box.base / "out").string(), "--defs",
                                (box.base / "src/bad").string()},
                               &errors),
                  0);
        // after the two lines of the symbol s
        EXPECT_NE(errors.find(c.where), std::string::npos) << errors;
    }
}

}  // namespace
