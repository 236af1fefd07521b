// The console front end shows no window: the message loop paints none of them, while the lines
// of the text windows are kept and echoed, and a window's pixels read (as a picture export or
// a print of the window reads them) are those the display front end would have painted.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/console_frontend.h"
#include "app/window_framework.h"
#include "output/text_window.h"
#include "platform/window_unseen.h"
#include "runtime/definitions.h"
#include "runtime/text_output.h"
#include "tests/support/headless_program.h"

namespace {

int text_area_paints = 0;
plat_wndproc text_area_proc = nullptr;

plat_lresult counting_proc(plat_hwnd hwnd, unsigned msg, plat_wparam wparam, plat_lparam lparam)
{
    if (msg == PLAT_WM_PAINT) ++text_area_paints;
    return plat_call_window_proc(text_area_proc, hwnd, msg, wparam, lparam);
}

void pump()
{
    plat_msg m;
    while (plat_peek_message(&m, 0, 0, 0, PLAT_PM_REMOVE)) plat_dispatch_message(&m);
}

std::string file_text(std::FILE* f)
{
    std::string text;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;) text += char(c);
    return text;
}

class ConsoleWindows : public ::testing::Test {
protected:
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    plat_hwnd area = 0;

    // The program's start on the console: the front end, then the frame with text window 1,
    // then the echo; seen = true turns the windows back to being painted by the loop.
    void start(bool seen)
    {
        plat_window_reset();
        window_framework_reset();
        text_output_reset();
        console_frontend_install(in, out, err);
        runtime_ready = 1;
        active_text_window = 1;
        output_slot = 1;
        ASSERT_EQ(headless_frame(), 0);
        window_framework_service.window_slot_show(1, 1);
        console_output_install();
        if (seen) plat_set_windows_unseen(false);
        area = window_slots[1].client_area;
        text_area_paints = 0;
        text_area_proc = reinterpret_cast<plat_wndproc>(plat_set_window_long(
            area, PLAT_GWL_WNDPROC, reinterpret_cast<std::intptr_t>(counting_proc)));
    }
    void TearDown() override
    {
        output_set_sink(nullptr);
        plat_set_idle_hook(nullptr);
        plat_set_windows_unseen(false);
        console_frontend_close();
        for (std::FILE** f : {&in, &out, &err})
            if (*f) {
                std::fclose(*f);
                *f = nullptr;
            }
    }
    // Lines printed in turns of the loop, as commands print them between two messages.
    void print_in_turns(int lines)
    {
        char line[64];
        for (int i = 0; i < lines; ++i) {
            std::snprintf(line, sizeof line, "Line %02d of the listing", i);
            print_line(line);
            if (i % 5 == 4) pump();
        }
        pump();
    }
};

TEST_F(ConsoleWindows, TheLoopPaintsNoTextWindowButItsLinesAreKeptAndEchoed)
{
    start(false);
    print_in_turns(30);
    EXPECT_EQ(text_area_paints, 0);
    plat_msg m;
    EXPECT_FALSE(plat_peek_message(&m, 0, 0, 0, PLAT_PM_NOREMOVE));  // no paint waits either
    // the window holds every line (what listings and print_window read), the console echoed them
    std::string echoed;
    for (int i = 0; i < 30; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "Line %02d of the listing", i);
        ASSERT_NE(text_window_line(1, i), nullptr) << i;
        EXPECT_EQ(std::string(text_window_line(1, i)), line);
        echoed += std::string(line) + "\n";
    }
    EXPECT_EQ(text_windows[1].line_count, 30);
    EXPECT_EQ(file_text(out), echoed);
}

TEST_F(ConsoleWindows, ReadPixelsAreThoseTheDisplayWouldHavePainted)
{
    // a listing that scrolls the window, and one after the window was cleared
    for (const bool cleared : {false, true}) {
        SCOPED_TRACE(cleared ? "cleared" : "scrolled");
        const auto output = [&] {
            print_in_turns(30);
            if (!cleared) return;
            text_window_clear();
            pump();
            print_in_turns(3);
        };
        start(true);
        output();
        EXPECT_GT(text_area_paints, 0);
        const plat_raster seen = plat_compose_window(frame_state.frame);
        TearDown();
        in = std::tmpfile();
        out = std::tmpfile();
        err = std::tmpfile();

        start(false);
        output();
        EXPECT_EQ(text_area_paints, 0);
        const plat_raster unseen = plat_compose_window(frame_state.frame);
        // reading the pixels paints what was owed, once
        EXPECT_EQ(text_area_paints, 1);
        ASSERT_EQ(seen.width, unseen.width);
        ASSERT_EQ(seen.height, unseen.height);
        EXPECT_TRUE(seen.rgb == unseen.rgb);
        TearDown();
        in = std::tmpfile();
        out = std::tmpfile();
        err = std::tmpfile();
    }
}

}  // namespace
