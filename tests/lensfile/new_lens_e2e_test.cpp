// A new lens at the console: a name left out of new_lens is asked for as any other argument
// left out, and the new lens has the surfaces asked for under the file name given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace {

class NewLensAtTheConsole : public ProgramRun {};

TEST_F(NewLensAtTheConsole, ALeftOutNameIsAskedFor)
{
    // the name is the next line; then 3 surfaces between the object and the image
    const int status =
        run("new_lens\nconsole_lens\nprint(imsnbr)\n"
            "new_lens second 0 3\nprint(imsnbr)\n");
    EXPECT_EQ(status, 0) << err;
    // the prompt goes to the console's error stream, the printed values to its output
    EXPECT_NE((out + err).find("Name of the new lens file"), std::string::npos) << out << err;
    EXPECT_EQ(out.find("cannot be used as the name"), std::string::npos) << out << err;
    // Independent: an image surface after n surfaces is surface n + 1 (the object is 0);
    // the default n is one surface
    const auto lines = out_lines();
    std::vector<std::string> printed;
    for (const std::string& l : lines)
        if (l == "  2" || l == "  4") printed.push_back(l);
    EXPECT_EQ(printed, (std::vector<std::string>{"  2", "  4"})) << out;
}

TEST_F(NewLensAtTheConsole, AnEmptyNameNamesWhatIsMissing)
{
    run("new_lens \"\" 0 3\n");
    const std::string all = out + err;
    EXPECT_NE(all.find("needs the name of its lens file"), std::string::npos) << all;
}

}  // namespace
