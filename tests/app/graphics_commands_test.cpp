// Drawing commands: arrays shorter than the count are refused before anything is read or
// drawn, and long box commands are refused.
#include "app/graphics_commands.h"

#include "runtime/dispatch.h"
#include "runtime/qdl_math.h"
#include "tests/runtime/handler_call.h"
#include "tests/support/program_run.h"
#include "messages/math.h"
#include "messages/sliders.h"

#include <gtest/gtest.h>

#include <vector>

TEST(GraphicsCommands, ShortArraysAreRefused)
{
    std::vector<double> x(3, 0.5), y(2, 0.5);
    for (const int command : {47, 48, 49, 50}) {
        EXPECT_EQ(call_args().array(x, 3).array(y, 2).integer(3).integer(1).real(1).run(
                      command, graphics_arrays_command),
                  msg_array_too_short)
            << command;
        EXPECT_EQ(call_args().array(x, 3).array(y, 2).integer(-1).integer(1).real(1).run(
                      command, graphics_arrays_command),
                  msg_array_requirement)
            << command;
    }
}

TEST(GraphicsCommands, BoxCommandsOfSixteenCharactersAtMost)
{
    std::vector<char> t;
    EXPECT_EQ(call_args().text(t, "a_box_command_17c").run(52, graphics_window_command),
              msg_box_command_too_long);
}

class WindowCommandTexts : public ProgramRun {};

TEST_F(WindowCommandTexts, SetRunAgainOffAndLocked)
{
    ASSERT_EQ(
        run("x = 0\ngr_command(2, \"Title:x = x + 1\")\ngr_regenerate(2)\nprint(x)\n"
            "gr_regenerate_all\nprint(x)\ngr_command(2, \"OFF\")\ngr_regenerate(2)\nprint(x)\n"
            "gr_lock(2)\ngr_command(2, \"x = 100\")\nprint(x)\n"),
        0);
    // set and run (1), again (2), every window (3); "OFF" empties it; a locked window refuses
    EXPECT_NE(out.find("   2.000000\n   3.000000\n   3.000000\n   3.000000\n"), std::string::npos)
        << out << err;
    EXPECT_NE(err.find("This window is locked."), std::string::npos) << err;
}
