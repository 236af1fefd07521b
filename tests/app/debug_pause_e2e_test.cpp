// The pause of the debugging mode: with Debug on it asks for lines and runs each until an
// empty answer; with Debug off it asks nothing and the next line is read as usual.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr auto npos = std::string::npos;

int count_of(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Switches the Debug preference on.
#define DEBUG_ON "set_preference Debug 0 0 0 0 0 x On\n"

class DebugPause : public ProgramRun {};

TEST_F(DebugPause, AsksOnlyWhileDebugIsOn)
{
    struct {
        const char* what;
        const char* input;
        int prompts;  // "Debug:" asked once per answer, the empty one included
    } cases[] = {
        {"Debug off", "debug_pause\nprint(7)\nprint(8)\n", 0},
        {"Debug on", DEBUG_ON "debug_pause\nprint(7)\nprint(9)\n\nprint(8)\n", 3},
        {"Debug on, one line", DEBUG_ON "debug_pause\nprint(7)\n\nprint(8)\n", 2},
        {"a failing line asks again", DEBUG_ON "debug_pause\nno_such_word(\nprint(7)\n\nprint(8)\n",
         3},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(run(c.input), 0) << c.what;
        EXPECT_EQ(count_of(err, "Debug:"), c.prompts) << c.what << "\n" << err;
        EXPECT_NE(out.find("  7\n"), npos) << c.what << out;
        EXPECT_NE(out.find("  8\n"), npos) << c.what << out;
        // the pause offers no list of choices left over from an earlier command
        EXPECT_EQ(err.find("graphics_scale"), npos) << c.what << err;
    }
}

}  // namespace
