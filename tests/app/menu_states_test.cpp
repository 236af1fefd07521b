// Menu items and popups following the enable conditions of their commands, keys of items that
// cannot run, the spreadsheet rules of menu commands, the OK button and rebuilding the menus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/main_loop.h"
#include "app/menus.h"
#include "app/spreadsheet_services.h"
#include "app/window_framework.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/menu_items.h"
#include "runtime/message_table.h"
#include "runtime/messages.h"
#include "runtime/startup.h"
#include "runtime/table_files.h"
#include "tests/support/headless_start.h"
#include "tests/support/test_dir.h"

namespace {

// Reads the state by position, counted from 0 with separators included, and keeps the grey bit
// alone, so check marks or other state bits do not affect the answer.
bool greyed(plat_hmenu menu, int position)
{
    return (plat_get_menu_state(menu, unsigned(position), PLAT_MF_BYPOSITION) & PLAT_MF_GRAYED) !=
           0;
}

// The program is started once for the whole suite, so the dispatcher, the flags and the service
// table are shared by its tests. SetUp therefore puts back the values the tests depend on and
// builds a fresh bar from "test_menu_bar" for each one.
class MenuStates : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::filesystem::path data = test_process_dir("vk_menu_states_data");
        ASSERT_EQ(
            headless_start({.data = data, .root = VK_TEST_ROOT_DIR, .report = headless_quiet}), 0);
    }
    static void TearDownTestSuite()
    {
        std::filesystem::remove_all(test_process_dir("vk_menu_states_data"));
    }
    void SetUp() override
    {
        // Tests leave these globals changed: the accelerator test, for one, ends with prompt_state
        // at 2, which would spoil a later check that nothing ran.
        command_executing = 0;
        dispatcher.prompt_state = 0;
        pending_action = 0;
        menu_pool_reset();
        flag_clear(flag::text_has_lines);
        bar = menu_bar_create("test_menu_bar", 0, 1);
        ASSERT_NE(bar, plat_hmenu{});
        // An empty service table means no sheet hooks. Tests install their own, and TearDown drops
        // them so that none is called after its test.
        spreadsheet_service = {};
    }
    void TearDown() override { spreadsheet_service = {}; }
    plat_hmenu bar = 0;
};

TEST_F(MenuStates, APopupOfDisabledItemsGreysAndComesBackWithItsCondition)
{
    const plat_hmenu lines = plat_get_sub_menu(bar, 1);
    ASSERT_NE(lines, plat_hmenu{});
    const plat_hmenu more = plat_get_sub_menu(lines, 1);
    ASSERT_NE(more, plat_hmenu{});
    // The last four columns are the expected grey states of bar items 0 and 1 and of the two
    // entries in the Lines popup. The third row repeats the first, so the popup is also seen to
    // grey again after having been enabled.
    const struct {
        bool has_lines;
        bool file, lines, needs, more;  // greyed
    } cases[] = {
        {false, false, true, true, true},
        {true, false, false, false, false},
        {false, false, true, true, true},
    };
    for (const auto& c : cases) {
        if (c.has_lines) flag_set(flag::text_has_lines);
        else flag_clear(flag::text_has_lines);
        conditions_changed = true;
        menu_states_update(1);
        EXPECT_EQ(greyed(bar, 0), c.file) << c.has_lines;
        EXPECT_EQ(greyed(bar, 1), c.lines) << c.has_lines;
        EXPECT_EQ(greyed(lines, 0), c.needs) << c.has_lines;
        EXPECT_EQ(greyed(lines, 1), c.more) << c.has_lines;
    }
    // a command greys the bar; its end brings back what the conditions give
    menu_states_update(0);
    EXPECT_TRUE(greyed(bar, 0));
    menu_states_update(1);
    // The last case left text_has_lines clear, so File comes back while Lines stays grey: the
    // update with 1 works the states out again and does not simply enable everything.
    EXPECT_FALSE(greyed(bar, 0));
    EXPECT_TRUE(greyed(bar, 1));
}

TEST_F(MenuStates, TheKeyOfAGreyedItemIsConsumedWithoutRunningIt)
{
    conditions_changed = true;
    menu_states_update(1);
    command_line_set_text("");
    plat_msg msg;
    msg.message = PLAT_WM_KEYDOWN;
    msg.wparam = 'L';
    plat_set_key_state(PLAT_VK_CONTROL, true);
    // The result is 1 for the greyed item as well as for the enabled one below, since the key is
    // consumed either way. What tells the two apart is prompt_state, 0 and then 2.
    EXPECT_EQ(translate_accelerators(msg), 1);
    EXPECT_EQ(dispatcher.prompt_state, 0);  // nothing ran
    flag_set(flag::text_has_lines);
    menu_states_update(1);
    EXPECT_EQ(translate_accelerators(msg), 1);
    EXPECT_EQ(dispatcher.prompt_state, 2);  // now the item runs with its form
    // The key state outlives the test, so Control has to be released or later key handling would
    // still see it held.
    plat_set_key_state(PLAT_VK_CONTROL, false);
}

TEST_F(MenuStates, AMenuCommandEndsTheCellEditUnlessTheCommandHasADialog)
{
    EXPECT_EQ(menu_command_ends_edit("history"), 0);  // no active cell
    // Stands in for a sheet with an active cell; without this hook the call above gave 0 even for
    // "history".
    spreadsheet_service.edit_in_progress = [] { return 1; };
    const struct {
        const char* text;
        int ends;
    } cases[] = {
        {"history", 1},         // a command without dialog handler
        {"no_such_word 3", 1},  // not a known name
        {"set_preference", 0},  // the sheet can stay for its dialog
    };
    for (const auto& c : cases) EXPECT_EQ(menu_command_ends_edit(c.text), c.ends) << c.text;
    command_line_set_text("");
    run_menu_command("history");
    // Ending the edit shows up as action 106 left pending. It is cleared before the next command,
    // so the 0 expected there proves that "set_preference" queued nothing.
    EXPECT_EQ(pending_action, 106);
    pending_action = 0;
    run_menu_command("set_preference");
    EXPECT_EQ(pending_action, 0);
}

TEST_F(MenuStates, OkEndsTheSheetLevelOnlyWhenIdle)
{
    // Static so that the lambda can read it without a capture while the loop changes it for each
    // case.
    static int levels;
    spreadsheet_service.level_count = [] { return levels; };
    // Action 109 needs both an open level and no running command; the third row has a level but
    // still expects 0, because a command is executing.
    const struct {
        int levels, executing;
        int pending;
    } cases[] = {
        {1, 0, 109},  // an idle level closes
        {0, 0, 0},    // no level: Enter in the command box
        {1, 1, 0},    // a command runs: Enter
    };
    for (const auto& c : cases) {
        levels = c.levels;
        command_executing = c.executing;
        pending_action = 0;
        command_line_set_text("");
        menu_command_ok();
        EXPECT_EQ(pending_action, c.pending) << c.levels << c.executing;
    }
    command_executing = 0;
}

TEST_F(MenuStates, RebuildingFromAMissingListKeepsTheMenuAndSays87)
{
    static std::vector<std::string> shown;
    // The vector is static and would keep its lines if the test were repeated in one process,
    // which would break the count of 1 below.
    shown.clear();
    report_error_sink = [](int, const char* text) { shown.push_back(text ? text : ""); };
    // The rebuild is judged by the menu attached to this frame, so the window must exist and carry
    // the bar first.
    frame_state.frame =
        plat_create_window(0, "STATIC", "", PLAT_WS_VISIBLE, 0, 0, 400, 300, 0, 0, 0, nullptr);
    bar = menu_bar_create("test_menu_bar", frame_state.frame, 1);
    EXPECT_EQ(rebuild_menus_from("no_such_menu", ""), -87);
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_NE(message_text(-87), nullptr);
    EXPECT_NE(shown[0].find(message_text(-87)), std::string::npos) << shown[0];
    // Comparing handles shows that the old bar itself is still attached, not a copy with equal
    // items.
    EXPECT_EQ(plat_get_menu(frame_state.frame), bar);
    // a list that exists gives a new bar with the same items
    EXPECT_EQ(rebuild_menus_from("test_menu_bar", ""), 0);
    const plat_hmenu rebuilt = plat_get_menu(frame_state.frame);
    ASSERT_NE(rebuilt, plat_hmenu{});
    EXPECT_EQ(plat_get_menu_item_count(rebuilt), 2);
    EXPECT_EQ(plat_get_menu_string(rebuilt, 1, PLAT_MF_BYPOSITION), "&Lines");
    plat_destroy_window(frame_state.frame);
    // The window is gone, so its handle is cleared to keep later code from using it.
    frame_state.frame = 0;
    report_error_sink = [](int, const char*) {};
}

TEST_F(MenuStates, ANamedCheckMarkPictureIsSetOnItsItem)
{
    namespace fs = std::filesystem;
    const fs::path root = test_process_dir("vk_menu_marks_root");
    fs::create_directories(root / "bin/bma");
    // a 2 x 2 picture at 24 bits: rows of 8 bytes
    std::string bmp(54 + 16, '\0');
    // Writes a number as four bytes, lowest first, as the bitmap headers require: the size 70 (54
    // + 16) becomes 46 00 00 00 in hexadecimal.
    const auto put32 = [&](size_t at, unsigned v) {
        for (int k = 0; k < 4; ++k) bmp[at + size_t(k)] = char((v >> (8 * k)) & 0xFF);
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, unsigned(bmp.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, 2);
    put32(22, 2);
    bmp[26] = 1;
    bmp[28] = 24;
    // The temporary stream closes at the end of this statement, so the picture is completely on
    // disk before the menu is built.
    std::ofstream(root / "bin/bma/mark.bmp", std::ios::binary) << bmp;
    const std::string saved = root_directory;
    root_directory = root.string();
    const plat_hmenu marks = menu_bar_create("test_marks_bar", 0, 1);
    // Restored before the assertion, so a failure here cannot leave the other tests with the
    // temporary root.
    root_directory = saved;
    ASSERT_NE(marks, plat_hmenu{});
    const plat_hmenu popup = plat_get_sub_menu(marks, 0);
    EXPECT_NE(plat_get_menu_item_bitmap(popup, 0, PLAT_MF_BYPOSITION, true), 0u);
    // One picture serves both states of the item, so the two queries must give the same handle.
    EXPECT_EQ(plat_get_menu_item_bitmap(popup, 0, PLAT_MF_BYPOSITION, true),
              plat_get_menu_item_bitmap(popup, 0, PLAT_MF_BYPOSITION, false));
    EXPECT_EQ(plat_get_menu_item_bitmap(popup, 1, PLAT_MF_BYPOSITION, true), 0u);  // no file
    EXPECT_EQ(plat_get_menu_string(popup, 0, PLAT_MF_BYPOSITION), "Marked");
    fs::remove_all(root);
}

}  // namespace

namespace {

TEST_F(MenuStates, AMissingSubmenuListAddsNothingAndSeparatorsTakeTheirPlace)
{
    // A missing list for one submenu does not fail the whole bar; a missing list for the bar
    // itself gives a null handle, as the last check shows.
    const plat_hmenu missing = menu_bar_create("test_missing_bar", 0, 1);
    ASSERT_NE(missing, plat_hmenu{});
    // File and Other; the middle item's list does not exist
    ASSERT_EQ(plat_get_menu_item_count(missing), 2);
    EXPECT_EQ(plat_get_menu_string(missing, 0, PLAT_MF_BYPOSITION), "&File");
    EXPECT_EQ(plat_get_menu_string(missing, 1, PLAT_MF_BYPOSITION), "&Other");
    // inside a popup the missing item's separator stays, the item itself goes
    const plat_hmenu other = plat_get_sub_menu(missing, 1);
    // The separator counts as an entry at position 1, which puts "&Last" at position 2.
    ASSERT_EQ(plat_get_menu_item_count(other), 3);
    EXPECT_TRUE(plat_menu_state_separator(plat_get_menu_state(other, 1, PLAT_MF_BYPOSITION)));
    EXPECT_EQ(plat_get_menu_string(other, 2, PLAT_MF_BYPOSITION), "&Last");
    EXPECT_EQ(menu_bar_create("no_such_menu", 0, 1), plat_hmenu{});
}

}  // namespace
