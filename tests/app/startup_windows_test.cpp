// Showing and hiding slots, captions and the effects of flag preferences, on the window
// framework built headlessly.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/main_loop.h"
#include "app/prefs_access.h"
#include "app/prefs_store.h"
#include "app/window_framework.h"
#include "app/window_show.h"
#include "output/text_window.h"
#include "runtime/definitions.h"
#include "runtime/flags.h"
#include "runtime/table_files.h"
#include "runtime/text_output.h"
#include "tests/support/headless_program.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a freshly reset window layer, framework and text output, with the headless frame
// laid out, so window_slots and frame_state refer to real windows. All of this is global state:
// whatever SetUp and TearDown do not reset, such as the log and data_directory, a test has to put
// back itself.
class Windows : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat_window_reset();
        window_framework_reset();
        text_output_reset();
        runtime_ready = 1;
        frame_alive = 0;
        // A fatal failure here makes gtest skip the test body but still run TearDown, so no test
        // works on a half-built frame.
        ASSERT_EQ(headless_frame_laid_out(), 0);
    }
    void TearDown() override
    {
        frame_alive = 0;
        prefs_release();
        output_set_sink(nullptr);
    }
    static std::string caption(int slot)
    {
        return plat_get_window_text(window_slots[slot].outer_window);
    }
};

}  // namespace

TEST_F(Windows, ShowingAndHidingKeepTheSlotState)
{
    window_slot_show(1, SLOT_TEXT_2);
    EXPECT_EQ(window_slots[SLOT_TEXT_2].state, 1u);
    EXPECT_TRUE(plat_is_window_visible(window_slots[SLOT_TEXT_2].outer_window));
    window_slot_show(1, SLOT_TEXT_2);  // already shown: only raised
    EXPECT_EQ(window_slots[SLOT_TEXT_2].state, 1u);
    window_slot_show(0, SLOT_TEXT_2);
    EXPECT_EQ(window_slots[SLOT_TEXT_2].state, 0u);
    EXPECT_FALSE(plat_is_window_visible(window_slots[SLOT_TEXT_2].outer_window));
}

TEST_F(Windows, HidingTheSpreadsheetOnlyShrinksIt)
{
    window_slot_show(1, SLOT_SHEET);
    const plat_hwnd sheet = window_slots[SLOT_SHEET].outer_window;
    // A height of 400 is set first, so that the small height checked at the end is the work of the
    // hide call.
    plat_set_window_pos(sheet, 0, 0, 0, 500, 400, PLAT_SWP_NOZORDER | PLAT_SWP_NOMOVE);
    window_slot_show(0, SLOT_SHEET);
    EXPECT_EQ(window_slots[SLOT_SHEET].state, 1u);
    EXPECT_TRUE(plat_is_window_visible(sheet));
    plat_rect r;
    plat_get_window_rect(sheet, &r);
    // Hiding this slot keeps its state at 1 and the window visible; what remains is a caption, the
    // command strip and 7 pixels.
    EXPECT_EQ(r.height(),
              plat_get_system_metric(PLAT_SM_CYCAPTION) + frame_state.command_strip_height + 7);
}

TEST_F(Windows, CaptionsOfGraphicAndTextWindows)
{
    const int g = SLOT_GRAPHIC_FIRST + 2;  // graphic window 3
    if (!window_slots[g].outer_window) gfx_window_create(g);
    ASSERT_NE(window_slots[g].outer_window, 0u);
    // A leading '@' makes the rest of the title the whole caption, which is why the 1 passed next
    // adds no " *" here though it does for "Notes" below.
    std::snprintf(window_slots[g].title, sizeof window_slots[g].title, "%s", "@Spot diagram");
    window_slot_set_title(g, 1);
    EXPECT_EQ(caption(g), "Spot diagram");  // the field alone, and no change mark

    std::snprintf(window_slots[1].title, sizeof window_slots[1].title, "%s", "Notes");
    window_slot_set_title(1, 1);
    const std::string text = caption(1);
    // Asserted, not expected: with a shorter caption size() - 12 would wrap round and substr would
    // throw. Only the tail is compared, so the words before the window number stay open.
    ASSERT_GE(text.size(), 12u);
    EXPECT_EQ(text.substr(text.size() - 12), " 1 - Notes *");

    // With an empty title the caption ends at the window number, counted from 1:
    // SLOT_GRAPHIC_FIRST + 2 shows as 3.
    window_slots[g].title[0] = '\0';
    window_slot_set_title(g, 0);
    const std::string plain = caption(g);
    ASSERT_GE(plain.size(), 2u);
    EXPECT_EQ(plain.substr(plain.size() - 2), " 3");
}

TEST_F(Windows, FrameCaptionRequestsWaitForTheLoop)
{
    set_window_captions("lens.len", nullptr);
    EXPECT_EQ(caption(SLOT_FRAME).find("lens.len"), std::string::npos);  // the loop applies it
    apply_caption_requests();
    EXPECT_EQ(caption(SLOT_FRAME), "lens.len - VESK");
    frame_alive = 0;
    set_window_captions("other.len", nullptr);  // before the loop runs: at once
    EXPECT_EQ(caption(SLOT_FRAME), "other.len - VESK");
}

TEST_F(Windows, LensFileNamesTheFrameCaptionAndMarksTheLensNamed)
{
    // Setting the preference has two effects: a caption request with the last part of the path in
    // brackets, which waits for apply_caption_requests, and the lens_file_named flag, which
    // follows at once and is cleared again by an empty name.
    pref_set_string(PREF_LENS_FILE, "/work/lenses/design.len");
    apply_caption_requests();
    EXPECT_EQ(caption(SLOT_FRAME), " [design.len] - VESK");  // no lens title yet
    EXPECT_EQ(flag_test(flag::lens_file_named), 1);
    pref_set_string(PREF_LENS_FILE, "");
    EXPECT_EQ(flag_test(flag::lens_file_named), 0);
    EXPECT_STREQ(pref_address(PREF_LENS_FILE), "");
}

TEST_F(Windows, StatusBarFlagHidesTheBarAtOnce)
{
    ASSERT_NE(frame_state.status_bar, 0u);
    pref_set_flag(PREF_SHOW_STATUS_BAR, 0);
    EXPECT_FALSE(plat_is_window_visible(frame_state.status_bar));
    EXPECT_EQ(frame_switches.show_status_bar, 0);
    pref_set_flag(PREF_SHOW_STATUS_BAR, 1);
    EXPECT_TRUE(plat_is_window_visible(frame_state.status_bar));
}

TEST_F(Windows, OutputLogOpensInTheDataDirectoryAndKeepsItsFile)
{
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vk_log_XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    const std::string saved = data_directory;
    data_directory = dir.string();
    // A bare file name, which opening the log joins to data_directory; the test redirects that
    // global first and restores it at the end.
    std::snprintf(frame_state.log_path, sizeof frame_state.log_path, "%s", "session.txt");
    pref_set_flag(PREF_OUTPUT_LOG, 1);
    ASSERT_NE(output_log_file, nullptr);
    EXPECT_TRUE(fs::exists(dir / "session.txt"));
    FILE* first = output_log_file;
    pref_set_flag(PREF_OUTPUT_LOG, 0);
    pref_set_flag(PREF_OUTPUT_LOG, 1);
    EXPECT_EQ(output_log_file, first);  // off and on again: the same open file
    // Switching the flag off left the file open, so the test closes it. The pointer, name and flag
    // are then cleared together, or the next log test would start with a stale FILE pointer.
    std::fclose(output_log_file);
    output_log_file = nullptr;
    output_log_name[0] = '\0';
    output_prefs.output_log = 0;
    data_directory = saved;
    fs::remove_all(dir);
}

TEST_F(Windows, TheTearDownClosesTheOutputLog)
{
    char tmpl[] = "/tmp/vk_log_XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    const std::string saved = data_directory;
    data_directory = dir.string();
    std::snprintf(frame_state.log_path, sizeof frame_state.log_path, "%s", "closing.txt");
    pref_set_flag(PREF_OUTPUT_LOG, 1);
    ASSERT_NE(output_log_file, nullptr);
    // The teardown must both close the file and null the pointer, so no fclose follows here.
    windows_teardown();
    EXPECT_EQ(output_log_file, nullptr);
    output_log_name[0] = '\0';
    output_prefs.output_log = 0;
    data_directory = saved;
    fs::remove_all(dir);
}

TEST_F(Windows, AFrameWithoutStoredSizeStartsMaximisedOverTheScreen)
{
    frame_alive = 0;
    // The idle hook is a lambda without captures, so it can hand its findings back only through
    // statics or globals.
    static plat_window_placement seen;
    static bool zoomed = false;
    // The frame is sampled from inside the loop, once it has run out of messages; the posted quit
    // then lets main_loop return.
    plat_set_idle_hook([] {
        plat_get_window_placement(frame_state.frame, &seen);
        zoomed = plat_is_zoomed(frame_state.frame);
        plat_post_quit_message(0);  // the end of input: the loop quits
        return true;
    });
    // Zero width and height stand for no stored size, which must win over the SW_SHOWNORMAL passed
    // to the loop.
    window_slots[SLOT_FRAME].width = window_slots[SLOT_FRAME].height = 0;
    main_loop(PLAT_SW_SHOWNORMAL);
    const int w = plat_get_system_metric(PLAT_SM_CXFULLSCREEN);
    const int h =
        plat_get_system_metric(PLAT_SM_CYFULLSCREEN) + plat_get_system_metric(PLAT_SM_CYCAPTION);
    EXPECT_TRUE(zoomed);
    EXPECT_EQ(seen.normal_position.width(), w);
    // The restored size is checked, not the maximised one: full width and nine tenths of the
    // height in whole pixels, so h = 787 would give 708.
    EXPECT_EQ(seen.normal_position.height(), h * 9 / 10);
    EXPECT_EQ(frame_alive, 0);
    // Left in place, the hook would end the loop of any later test at its first idle moment.
    plat_set_idle_hook(nullptr);
}
