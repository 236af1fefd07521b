// Menu bars from the menu lists: label markup, accelerator keys, the shipped bar, running an
// item's command text and the accelerators on key-down messages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/command_line.h"
#include "app/main_loop.h"
#include "app/menus.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/startup.h"
#include "tests/support/headless_start.h"
#include "tests/support/test_dir.h"

namespace {

using namespace accel_flag;

// Each row gives an accelerator text and what the parse must yield. Function keys count up from
// PLAT_VK_F1, so F12 is PLAT_VK_F1 + 11 and F24, the highest accepted, is PLAT_VK_F1 + 23. The
// leading letters S, A and C stand for shift, alt and control, and combine with the Ctrl+ form: "S
// Ctrl+N" carries both shift and control.
TEST(Accelerators, TheSpecificationGivesTheKeyAndItsModifiers)
{
    const struct {
        const char* spec;
        bool key;
        int vk;
        int flags;
    } cases[] = {
        {"F5", true, PLAT_VK_F1 + 4, virtual_key | no_invert},
        {"S F5", true, PLAT_VK_F1 + 4, virtual_key | no_invert | shift},
        {"A F4", true, PLAT_VK_F1 + 3, virtual_key | no_invert | alt},
        {"C F12", true, PLAT_VK_F1 + 11, virtual_key | no_invert | control},
        {"F24", true, PLAT_VK_F1 + 23, virtual_key | no_invert},
        {"Ctrl+S", true, 'S', virtual_key | no_invert | control},
        {"^P", true, 'P', virtual_key | no_invert | control},
        {"S Ctrl+N", true, 'N', virtual_key | no_invert | control | shift},
        {"Del", false, 0, 0},     // only shown
        {"F25", false, 0, 0},     // no such function key
        {"F", false, 0, 0},       // one character
        {"Ctrl+s", false, 0, 0},  // the letter must be upper case
    };
    for (const auto& c : cases) {
        // A new entry for each row keeps the key of one row out of the next; after a refused text
        // its key and flags must read 0.
        accel_entry e;
        EXPECT_EQ(accelerator_parse(c.spec, e), c.key) << c.spec;
        EXPECT_EQ(e.key, c.vk) << c.spec;
        EXPECT_EQ(e.flags, c.flags) << c.spec;
    }
}

TEST(MenuLabels, MarkupBecomesTheShownText)
{
    // A letter before the comma puts the & before its first match in the text, so "a,Save as..."
    // becomes "S&ave as...". An underscore becomes a space, and braces name a bitmap. The
    // bracketed key is kept twice: as written in accelerator, for parsing, and in desktop spelling
    // after the tab in text.
    const struct {
        const char* label;
        bool popup;
        const char* text;
        bool separator;
        const char* accelerator;
        const char* bitmap;
        bool recent;
    } cases[] = {
        {"F,File", false, "&File", false, "", "", false},
        {"x,Exit", true, "E&xit", false, "", "", false},
        {"-Save[Ctrl+S]", true, "Save\tCtrl+S", true, "Ctrl+S", "", false},
        {"-Save", false, "-Save", false, "", "", false},  // no separator in the menu bar
        {"{tick}Grid_lines", true, "Grid lines", false, "", "tick", false},
        {"-!Recent", true, "Recent", true, "", "", true},
        {"D,Delete[Del]", true, "&Delete\tDel", false, "Del", "", false},
        // the key is shown as the desktop writes it
        {"a,Save as...[S F12]", true, "S&ave as...\tShift+F12", false, "S F12", "", false},
        {"x,Exit[A F4]", true, "E&xit\tAlt+F4", false, "A F4", "", false},
        {"L,List[S Ctrl+H]", true, "&List\tCtrl+Shift+H", false, "S Ctrl+H", "", false},
        {"P,Print[^P]", true, "&Print\tCtrl+P", false, "^P", "", false},
        {"R,Revert[F5]", true, "&Revert\tF5", false, "F5", "", false},
    };
    for (const auto& c : cases) {
        // The second argument tells whether the label belongs to a popup. It decides the leading
        // hyphen: in a popup it is taken off and sets separator, in the bar it stays part of the
        // text.
        const menu_label m = menu_label_parse(c.label, c.popup);
        EXPECT_EQ(m.text, c.text) << c.label;
        EXPECT_EQ(m.separator, c.separator) << c.label;
        EXPECT_EQ(m.accelerator, c.accelerator) << c.label;
        EXPECT_EQ(m.bitmap, c.bitmap) << c.label;
        EXPECT_EQ(m.recent, c.recent) << c.label;
    }
}

// The shipped menu lists over the program's tables.
class Menus : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so all tests share the started program and its
    // globals.
    static void SetUpTestSuite()
    {
        namespace fs = std::filesystem;
        const fs::path data = test_process_dir("vk_menus_data");
        headless_start({.data = data, .report = headless_quiet});
    }
    static void TearDownTestSuite()
    {
        // The same name as in SetUpTestSuite has to be given, or the data folder stays behind.
        std::filesystem::remove_all(test_process_dir("vk_menus_data"));
    }
    void SetUp() override
    {
        // These globals outlive a test: one that queues a command leaves prompt_state at 2, which
        // would mislead the next test's checks.
        command_executing = 0;
        dispatcher.prompt_state = 0;
        menu_beeps = 0;
        bar = menu_bar_create("menu_bar", 0, 1);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use bar
        // without checking it.
        ASSERT_NE(bar, plat_hmenu{});
    }
    plat_hmenu bar = 0;
};

TEST_F(Menus, TheBarHoldsEveryMenuOfItsListInOrder)
{
    ASSERT_EQ(plat_get_menu_item_count(bar), 3);
    EXPECT_EQ(plat_get_menu_string(bar, 0, PLAT_MF_BYPOSITION), "&File");
    EXPECT_EQ(plat_get_menu_string(bar, 1, PLAT_MF_BYPOSITION), "&History");
    EXPECT_EQ(plat_get_menu_string(bar, 2, PLAT_MF_BYPOSITION), "&Window");
    // File holds ten items: a popup's state is never taken for a separator's
    EXPECT_FALSE(plat_menu_state_separator(plat_get_menu_state(bar, 0, PLAT_MF_BYPOSITION)));
    const plat_hmenu file = plat_get_sub_menu(bar, 0);
    ASSERT_NE(file, plat_hmenu{});
    // Positions count from 0 and a separator takes one of its own: it stands at 4, which puts
    // Delete at 5.
    EXPECT_EQ(plat_get_menu_string(file, 2, PLAT_MF_BYPOSITION), "&Save\tCtrl+S");
    EXPECT_EQ(plat_get_menu_item_id(file, 4), 0);  // the separator before Delete
    EXPECT_TRUE(plat_menu_state_separator(plat_get_menu_state(file, 4, PLAT_MF_BYPOSITION)));
    EXPECT_EQ(plat_get_menu_string(file, 5, PLAT_MF_BYPOSITION), "&Delete a lens file...");
    // the recent-file slot without a file is greyed
    EXPECT_NE(plat_get_menu_state(file, 8, PLAT_MF_BYPOSITION) & PLAT_MF_GRAYED, 0);
    // the Window menu's items run window commands
    const plat_hmenu window = plat_get_sub_menu(bar, 2);
    ASSERT_NE(window, plat_hmenu{});
    // Item identifiers start at 1, since 0 is what a separator reports; the command texts are
    // indexed from 0, hence the front - 1 below.
    const int front = plat_get_menu_item_id(window, 4);
    ASSERT_GT(front, 0);
    EXPECT_STREQ(menu_command_text(front - 1), "print_window 0");
}

TEST_F(Menus, EveryItemRunsItsOwnCommandText)
{
    const plat_hmenu file = plat_get_sub_menu(bar, 0);
    const int save = plat_get_menu_item_id(file, 2);
    ASSERT_GT(save, 0);
    ASSERT_NE(menu_command_text(save - 1), nullptr);
    EXPECT_STREQ(menu_command_text(save - 1), "file_save");
    // An index outside the texts, on either side, gives null instead of a text.
    EXPECT_EQ(menu_command_text(-1), nullptr);
    EXPECT_EQ(menu_command_text(100000), nullptr);
    // the frame's keys: Ctrl+S names Save's identifier, F1 an extra key of its own
    bool ctrl_s = false, f1 = false;
    // Both results start false, so a key absent from the list fails the test. The flags are
    // compared whole: an entry with an additional modifier does not count as Ctrl+S.
    for (const accel_entry& e : frame_accelerators()) {
        if (e.key == 'S' && e.flags == (virtual_key | no_invert | control)) ctrl_s = e.id == save;
        if (e.key == PLAT_VK_F1 && e.flags == (virtual_key | no_invert))
            f1 = std::string(menu_command_text(e.id - 1)) == "help";
    }
    EXPECT_TRUE(ctrl_s);
    EXPECT_TRUE(f1);
}

TEST_F(Menus, AnItemOpensTheCommandsFormAndOnlyBeepsDuringACommand)
{
    command_line_set_text("");
    command_executing = 1;
    // The return value is 0 whether the command is refused or accepted; only the beep count and
    // prompt_state tell the two apart.
    EXPECT_EQ(run_menu_command("history"), 0);
    EXPECT_EQ(menu_beeps, 1);
    EXPECT_EQ(dispatcher.prompt_state, 0);  // nothing was queued
    command_executing = 0;
    EXPECT_EQ(run_menu_command("history"), 0);
    EXPECT_EQ(menu_beeps, 1);
    // State 2 marks the queued command, and the beep count has stayed at 1.
    EXPECT_EQ(dispatcher.prompt_state, 2);
}

TEST_F(Menus, AKeyRunsItsItemOnlyWithExactlyItsModifiers)
{
    plat_msg msg;
    msg.message = PLAT_WM_KEYDOWN;
    msg.wparam = 'S';
    // The message carries only the key; the modifiers come from the key state, which lasts until
    // it is set back.
    plat_set_key_state(PLAT_VK_CONTROL, true);
    EXPECT_EQ(translate_accelerators(msg), 1);
    EXPECT_EQ(dispatcher.prompt_state, 2);  // file_save was queued through the menu command
    dispatcher.prompt_state = 0;
    plat_set_key_state(PLAT_VK_SHIFT, true);  // Ctrl+Shift+S is no key of the menus
    EXPECT_EQ(translate_accelerators(msg), 0);
    // Both modifiers are released so that the next call sees S alone, and so that no later test
    // inherits them.
    plat_set_key_state(PLAT_VK_SHIFT, false);
    plat_set_key_state(PLAT_VK_CONTROL, false);
    EXPECT_EQ(translate_accelerators(msg), 0);  // S alone
    msg.wparam = PLAT_VK_F1 + 3;                // Alt+F4: a system key
    msg.message = PLAT_WM_SYSKEYDOWN;
    // No key state was set for Alt here: the system key-down message has to be enough for Alt+F4
    // to match.
    EXPECT_EQ(translate_accelerators(msg), 1);
    msg.message = PLAT_WM_KEYUP;
    // The key is still F4; only the kind of message differs, and releasing a key runs nothing.
    EXPECT_EQ(translate_accelerators(msg), 0);
}

}  // namespace

namespace {

TEST_F(Menus, DuringACommandOnlyTheHelpPopupStaysAndRecentFilesShowTheirName)
{
    // 0 is the state during a command, 1 the state when commands can run again. The shipped bar
    // holds File, History and Window, so here each of its popups is greyed.
    menu_states_update(0);
    for (int i = 0; i < plat_get_menu_item_count(bar); ++i)
        EXPECT_NE(plat_get_menu_state(bar, unsigned(i), PLAT_MF_BYPOSITION) & PLAT_MF_GRAYED, 0);
    menu_states_update(1);
    for (int i = 0; i < plat_get_menu_item_count(bar); ++i)
        EXPECT_EQ(plat_get_menu_state(bar, unsigned(i), PLAT_MF_BYPOSITION) & PLAT_MF_GRAYED, 0);
    const plat_hmenu file = plat_get_sub_menu(bar, 0);
    // Slot 0 is the item at position 8 of File. Its label shows the slot number plus one as the
    // access key, then the path, and naming a file lifts the grey.
    menu_recent_file_set(0, "/lenses/triplet.len");
    EXPECT_EQ(plat_get_menu_string(file, 8, PLAT_MF_BYPOSITION), "&1 /lenses/triplet.len");
    EXPECT_EQ(plat_get_menu_state(file, 8, PLAT_MF_BYPOSITION) & PLAT_MF_GRAYED, 0);
    // An empty name clears the slot, which greys the item again.
    menu_recent_file_set(0, "");
    EXPECT_NE(plat_get_menu_state(file, 8, PLAT_MF_BYPOSITION) & PLAT_MF_GRAYED, 0);
}

}  // namespace
