// The condition flags of the current graphic window: picture, stored command text and command
// (both not while the window is locked), and the slider window.
#include "app/graphic_menu_flags.h"
#include "tests/output/graphics_fixture.h"

namespace {

// All rows run on the same window and no flag is reset between them, so a row also shows that the
// update clears what an earlier row set: "locked" follows "command" and must lose both command
// flags.
TEST_F(GraphicsWindow, MenuFlagsDescribeTheCurrentWindow)
{
    graphic_context* c = graphics.current;
    ASSERT_NE(c, nullptr);
    // The first five bools are the state to set up, the last three the flags expected; slider
    // serves as both.
    const struct {
        const char* what;
        bool draw, text, command, locked, slider;
        bool picture, has_text, has_command;
    } cases[] = {
        {"empty", false, false, false, false, false, false, false, false},
        {"drawn", true, false, false, false, false, true, false, false},
        {"command", true, true, true, false, true, true, true, true},
        {"locked", true, true, true, true, false, true, false, false},
        {"text only", false, true, false, false, false, false, true, false},
    };
    for (const auto& k : cases) {
        // Unlock before gr_begin, since a locked window refuses drawing; the lock is set again
        // only after the picture is recorded.
        c->command.locked = 0;
        gr_begin(1);
        if (k.draw) {
            const std::uint16_t record[5] = {1, 100, 100, 900, 900};
            ASSERT_EQ(gr_append(record, 5), 0);
        }
        c->command.command_text = k.text ? "spot_diagram" : "";
        c->command.command_number = k.command ? 12 : 0;
        c->command.locked = k.locked ? 1 : 0;
        // Static, so that the captureless lambda, which the plain function hook needs, can read
        // it.
        static bool slider_open;
        slider_open = k.slider;
        dispatch_service.slider_window_open = [] { return slider_open ? 1 : 0; };
        gr_menu_flags_update();
        EXPECT_EQ(flag_test(flag::picture_present) != 0, k.picture) << k.what;
        EXPECT_EQ(flag_test(flag::window_command_text) != 0, k.has_text) << k.what;
        EXPECT_EQ(flag_test(flag::window_command_number) != 0, k.has_command) << k.what;
        EXPECT_EQ(flag_test(flag::slider_window_open) != 0, k.slider) << k.what;
    }
    // without a current window the window's flags go
    graphics.current = nullptr;
    // The "text only" row left window_command_text set, so this call has to clear it.
    gr_menu_flags_update();
    EXPECT_FALSE(flag_test(flag::window_command_text));
    EXPECT_FALSE(flag_test(flag::picture_present));
    dispatch_service.slider_window_open = nullptr;
}

}  // namespace
