// The command line of veskapp: options, the lens file, and what is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program_options.h"

namespace {

// Checks how the words of a command line become options, a lens file or an error text. The helper
// puts the program's name in front, as a real argument list has it, so the cases list just what a
// user types. The last test hands the parsed result on to the function that builds the start-up
// arguments.
program_options parse(std::vector<const char*> words)
{
    words.insert(words.begin(), "veskapp");
    return program_options_parse(int(words.size()), words.data());
}

}  // namespace

TEST(ProgramOptions, OptionsAndTheLensFile)
{
    struct {
        std::vector<const char*> words;
        bool console, help, version;
        const char* lens;
    } cases[] = {
        {{}, false, false, false, ""},
        {{"--console"}, true, false, false, ""},
        {{"--help"}, false, true, false, ""},
        {{"-h"}, false, true, false, ""},
        {{"--version"}, false, false, true, ""},
        {{"--console", "a.len"}, true, false, false, "a.len"},
        {{"a.len", "--console"}, true, false, false, "a.len"},
        {{"--", "-odd.len"}, false, false, false, "-odd.len"},  // a file after "--"
        {{"-"}, false, false, false, "-"},
    };
    for (const auto& c : cases) {
        const program_options o = parse(c.words);
        const std::string where = c.words.empty() ? "(none)" : c.words[0];
        EXPECT_EQ(o.error, "") << where;
        EXPECT_EQ(o.console, c.console) << where;
        EXPECT_EQ(o.show_help, c.help) << where;
        EXPECT_EQ(o.show_version, c.version) << where;
        EXPECT_EQ(o.lens_file, c.lens) << where;
    }
}

TEST(ProgramOptions, UnknownOptionsAndASecondFileAreErrors)
{
    // The word to be refused stands last in each case, so words.back() is what the error text must
    // name. In the last case a valid --help does not excuse the unknown word after it.
    for (const auto& words : std::vector<std::vector<const char*>>{
             {"--bogus"}, {"-x"}, {"--console=1"}, {"a.len", "b.len"}, {"--help", "--what"}}) {
        const program_options o = parse(words);
        EXPECT_NE(o.error, "") << words.back();
        EXPECT_NE(o.error.find(words.back()), std::string::npos) << o.error;
    }
}

TEST(ProgramOptions, StartUpSeesTheProgramAndTheLensOnly)
{
    const program_options o = parse({"--console", "lens.len"});
    const std::vector<std::string> expected = {"veskapp", "lens.len"};
    // --console is used up by the parser and must not be passed on.
    EXPECT_EQ(program_options_startup_arguments(o, "veskapp"), expected);
    const std::vector<std::string> bare = {"veskapp"};
    EXPECT_EQ(program_options_startup_arguments(parse({"--console"}), "veskapp"), bare);
}
