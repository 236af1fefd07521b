// Menu item pool, enable conditions of command texts and toolbar buttons, over the
// generated tables (shell_test_needs_lines is enabled only while flag 4 is set).
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/menu_items.h"
#include "runtime/messages.h"
#include "runtime/name_index.h"
#include "runtime/startup.h"
#include "tests/support/headless_start.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Checks how menu items and toolbar buttons follow the enable condition of the command they run.
// Texts go into pools, a condition is derived from the command named in the text, and the update
// calls report an item or button whose state no longer matches the flags. The generated tables are
// loaded once for the suite; before each test the menu state is reset, both flags are cleared and
// this list is emptied. The list collects what the buttons run, through a recorder installed in
// menu_item_service.
std::vector<std::string> menu_commands;
// Stands in for command execution: it notes the text and reports success, so RunningButtons can
// check what was passed on without running it.
int record_menu_command(const char* text)
{
    menu_commands.push_back(text);
    return 0;
}
void quiet(int, const char*) {}

class MenuItems : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static std::string data =
            (std::filesystem::temp_directory_path() / "vk_menu_items_test_data").string();
        ASSERT_EQ(headless_start({.data = data, .root = VK_TEST_ROOT_DIR, .report = quiet}), 0);
    }
    void SetUp() override
    {
        menu_items_reset();
        menu_commands.clear();
        menu_item_service.run_command = record_menu_command;
        flag_clear(flag::text_has_lines);
        flag_clear(flag::spreadsheet_shown);
        // Looks the condition up in the tables, so the tests don't depend on its number. If the
        // word were not found and the result negative, the cast would give a huge index and at()
        // would throw.
        lines_condition =
            rt_defs.descriptors.at(static_cast<size_t>(symbol_find_word("shell_test_needs_lines")))
                .condition;
        // 255 is what command_condition returns for a text without a condition; were this
        // command's own condition 255, the two kinds of case could not be told apart.
        ASSERT_LT(lines_condition, 255);
    }
    void TearDown() override { menu_item_service.run_command = nullptr; }
    int lines_condition = 255;
};

TEST_F(MenuItems, ConditionOfCommandTexts)
{
    struct text_case {
        const char* text;
        bool conditional;
    } cases[] = {
        {"shell_test_needs_lines", true},
        {"  Shell_Test_Needs_Lines(1)", true},
        {"gwx(shell_test_needs_lines 1)", true},
        {"gwe \"shell_test_needs_lines", true},
        {"query anything; shell_test_needs_lines", true},
        {"shell_test_args 1, 2, ab", false},
        {"no_such_command", false},
        {"", false},
        {"gwxshell_test_needs_lines", false},  // gwx must be followed by a blank or '('
    };
    // The command is found after leading blanks, in any case of letters, inside gwx( or gwe ", and
    // after the ';' of a query. An unknown command and an empty text count as unconditional.
    for (const text_case& c : cases)
        EXPECT_EQ(command_condition(c.text), c.conditional ? lines_condition : 255) << c.text;
}

TEST_F(MenuItems, RecordsFollowTheFlags)
{
    ASSERT_EQ(menu_pool_reset_size(200), 0);
    // The returned pointer is the stored text, which the caller can hand to the menu.
    const char* copy = menu_add_item(5, 100, 7, 3, "gwx(shell_test_needs_lines 1)");
    EXPECT_STREQ(copy, "gwx(shell_test_needs_lines 1)");
    EXPECT_STREQ(menu_add_item(5, 101, 8, 3, "shell_test_args 1, 2, ab"),
                 "shell_test_args 1, 2, ab");
    menu_add_item(0, 102, 9, 4, "shell_test_needs_lines");  // no menu: no record
    ASSERT_EQ(menu_item_count(), 1);  // an item without a condition gets no record
    EXPECT_STREQ(menu_popup_first_text(3), "gwx(shell_test_needs_lines 1)");
    EXPECT_EQ(menu_popup_first_record(3), 0);
    // The one item given for popup 4 had menu 0 and so left no record.
    EXPECT_EQ(menu_popup_first_record(4), -1);
    EXPECT_EQ(menu_popup_first_text(9), nullptr);

    int old_state, new_state, word;
    uint32_t id;
    // The record starts as enabled (1); with the flag clear its condition gives 0, so the item is
    // reported as changing from 1 to 0.
    EXPECT_EQ(menu_next_item_state(&old_state, &new_state, &word, &id), plat_hmenu(5));
    EXPECT_EQ(old_state, 1);
    EXPECT_EQ(new_state, 0);
    EXPECT_EQ(word, 7);
    EXPECT_EQ(id, 100u);
    // The new state was stored by the call before, so nothing differs now: the menu is 0 and the
    // id is cleared too.
    EXPECT_EQ(menu_next_item_state(&old_state, &new_state, &word, &id), plat_hmenu(0));
    EXPECT_EQ(id, 0u);
    flag_set(flag::text_has_lines);
    EXPECT_EQ(menu_next_item_state(&old_state, &new_state, &word, &id), plat_hmenu(5));
    EXPECT_EQ(old_state, 0);
    EXPECT_EQ(new_state, 1);
}

TEST_F(MenuItems, PoolLimits)
{
    EXPECT_STREQ(menu_add_item(5, 1, 0, -1, "shell_test_needs_lines"), "");  // no pool yet
    ASSERT_EQ(menu_pool_reset_size(10), 0);
    // Nine characters and the NUL fill the 10 bytes exactly, so the two bytes of "x" find no room.
    EXPECT_STREQ(menu_add_item(5, 1, 0, -1, "123456789"), "123456789");
    EXPECT_STREQ(menu_add_item(5, 2, 0, -1, "x"), "");         // does not fit any more
    ASSERT_EQ(menu_pool_reset_size(0), 0);                     // size 0: nothing happens
    EXPECT_EQ(menu_pool_reset_size(5), 0);                     // a smaller size keeps the block
    // The pool was full before, so this success shows that the call with size 5 emptied it. "abcd"
    // with its NUL takes 5 bytes, and its text is stored although popup 60 has no slot.
    EXPECT_STREQ(menu_add_item(5, 3, 0, 60, "abcd"), "abcd");  // popup outside the slots
}

TEST_F(MenuItems, ToolbarButtons)
{
    const int slot = 7;
    // Index -1 leaves the slot empty with a 512-byte pool, and repeating it changes nothing. The
    // calls below with 0 append, giving buttons 0, 1 and 2.
    ASSERT_EQ(toolbar_set_button(-1, slot, 0, 0, nullptr, 0), 0);
    ASSERT_EQ(toolbar_set_button(-1, slot, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(toolbar_button_count(slot), 0);
    EXPECT_EQ(toolbar_pool_capacity(slot), 512);

    const std::string long_text = "shell_test_args 1, 2, " + std::string(300, 'a');
    ASSERT_EQ(toolbar_set_button(0, slot, 11, 1, "shell_test_needs_lines", 4), 0);
    ASSERT_EQ(toolbar_set_button(0, slot, 12, 1, long_text.c_str(), -1), 0);
    ASSERT_EQ(toolbar_set_button(0, slot, 13, 1, long_text.c_str(), -1), 0);
    // The texts take 23, 323 and 323 bytes with their NULs. The first two make 346 and fit in 512;
    // the third makes 669 and forces the growth, so the texts read next must have survived it.
    EXPECT_EQ(toolbar_pool_capacity(slot), 1024);  // grown in 512-byte steps
    EXPECT_STREQ(toolbar_button_text(slot, 0), "shell_test_needs_lines");
    EXPECT_EQ(toolbar_button_text(slot, 2), long_text);
    EXPECT_EQ(toolbar_button_at(slot, 0)->enabled, 0);
    EXPECT_EQ(toolbar_button_at(slot, 1)->enabled, 1);
    EXPECT_EQ(toolbar_button_at(slot, 0)->value, 4);

    int enabled = -1;
    EXPECT_EQ(toolbar_button_update(slot, 0, &enabled), plat_hwnd(0));  // unchanged
    flag_set(flag::text_has_lines);
    // The button's window, 11, comes back when its state changed, and the new state is stored: the
    // same call right after gives 0.
    EXPECT_EQ(toolbar_button_update(slot, 0, &enabled), plat_hwnd(11));
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(toolbar_button_update(slot, 0, &enabled), plat_hwnd(0));
    // There are three buttons, so index 9 is answered like an unchanged one; a slot past the last
    // is refused with -1.
    EXPECT_EQ(toolbar_button_update(slot, 9, &enabled), plat_hwnd(0));
    EXPECT_EQ(toolbar_set_button(0, TOOLBAR_SLOTS, 1, 1, "x", 0), -1);
}

TEST_F(MenuItems, RunningButtons)
{
    const int slot = 2;
    toolbar_set_button(0, slot, 0, 0, "shell_test_args 1, 2, ab", 0);
    toolbar_set_button(0, slot, 0, 0, "query", 0);
    // 5 is neither of the values expected later, so the 0 below must have been set by
    // toolbar_button_run.
    dispatcher.prompt_state = 5;
    toolbar_button_run(slot, 0);
    ASSERT_EQ(menu_commands.size(), 1u);
    EXPECT_EQ(menu_commands[0], "shell_test_args 1, 2, ab");
    EXPECT_EQ(dispatcher.prompt_state, 0);  // no spreadsheet open
    flag_set(flag::spreadsheet_shown);
    toolbar_button_run(slot, 0);
    EXPECT_EQ(dispatcher.prompt_state, 1);
    // The dispatcher is shared by the whole process and SetUp does not reset this field.
    dispatcher.prompt_state = 0;
    // Without the query keyword and ';' a button is never run by the query path.
    EXPECT_EQ(toolbar_button_try(slot, 0), 0);
    EXPECT_EQ(toolbar_button_try(slot, 1), 0);
    EXPECT_EQ(toolbar_button_try(slot, 5), 0);
    // Still the two runs from above: none of the three tries reached the recorder.
    EXPECT_EQ(menu_commands.size(), 2u);
}

}  // namespace
