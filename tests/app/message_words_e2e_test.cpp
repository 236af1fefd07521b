// Commands whose failures reached the user as "Unknown message": a command refused by its
// condition (the intensity by pupil integration before its set-up), a gradient-index
// coefficient command without a value, the exchange commands without an exchange server.
// Each now says what happened.
#include <string>

#include "tests/support/program_run.h"

namespace {

class MessageWords : public ProgramRun {};

}  // namespace

TEST_F(MessageWords, EachRefusalSaysWhatHappened)
{
    const std::string lens =
        std::string("open 1 2 \"") + VK_SOURCE_DIR + "/data/len/cooke_triplet.len\" \"\" 0\n";
    struct said {
        const char* lines;
        const char* text;  // empty: the command says nothing
    };
    const said cases[] = {
        {"dint\n", "The tables of the direct integration are not set up."},
        {"nr1\n1\n", "This command needs a value: a number, or the wavelength number and"},
        {"nz2\n1\n", "This command needs a value"},
        {"dde_disconnect\n", ""},
        {"dde_execute(\"x\", 0)\n", "The exchange server cannot start"},
    };
    for (const said& c : cases) {
        SCOPED_TRACE(c.lines);
        // the program's exchange server does not start without a runtime folder
        env = "XDG_RUNTIME_DIR= ";
        ASSERT_EQ(run(lens + c.lines + "print(\"end\")\n"), 0) << out << err;
        EXPECT_EQ((out + err).find("Unknown message"), std::string::npos) << out << err;
        if (*c.text) {
            EXPECT_NE((out + err).find(c.text), std::string::npos) << out << err;
        }
        EXPECT_NE(out.find("end"), std::string::npos) << out;
    }
}
