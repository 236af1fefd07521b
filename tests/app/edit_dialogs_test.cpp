// The edit window's find, replace and go-to-line dialogs: the buttons' answers and texts in
// the window form, a line number that does not read keeps the dialog open, the console form,
// and the commands that run them over the edit control.
#include "app/edit_dialogs.h"

#include "app/edit_window_commands.h"
#include "output/window_slots.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// What the idle hook does in the open dialog, one step per call: texts into its edits, then a
// button clicked (0: the window closed instead).
struct dialog_step {
    int edit;
    const char* text;
    // A positive value clicks that control and a negative one sends the close message. With 0
    // nothing is pressed, so the dialog stays open and the next step can fill another edit.
    int button;
};
// The script is shared between a test and the idle hook. Whoever assigns new steps must also set
// next_step back to 0, or the hook starts partway through or finds nothing to do.
std::vector<dialog_step> steps;
size_t next_step = 0;
std::string caption_seen;
int key_to_send = 0;  // a key posted to the dialog's first edit after the step

bool act_in_dialog()
{
    const plat_hwnd d = edit_dialog_window();
    // Returning false without advancing next_step means that idle calls made while no dialog is
    // open use up no steps.
    if (!d || next_step >= steps.size()) return false;
    // The caption is read before the button is pressed, since the click may close the window.
    caption_seen = plat_get_window_text(d);
    const dialog_step& s = steps[next_step++];
    // The text goes in before the click below, so an OK in the same step already reads it.
    if (s.edit) plat_set_window_text(plat_get_dlg_item(d, s.edit), s.text);
    if (s.button > 0) plat_button_click(plat_get_dlg_item(d, s.button));
    else if (s.button < 0) plat_send_message(d, PLAT_WM_CLOSE, 0, 0);
    // The key is posted rather than sent, so it goes through the dialog's own message loop after
    // the hook returns. It goes to the step's edit, so such a step must name one.
    if (key_to_send)
        plat_post_message(plat_get_dlg_item(d, s.edit), PLAT_WM_KEYDOWN, plat_wparam(key_to_send),
                          0);
    plat_post_message(d, PLAT_WM_NULL, 0, 0);  // the loop looks at its answer again
    return true;
}

class EditDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat_window_reset();
        plat_set_display_present(true);
        plat_set_idle_hook(act_in_dialog);
        // key_to_send is not reset here, so a test that sets it has to put it back to 0 itself.
        steps.clear();
        next_step = 0;
        caption_seen.clear();
    }
    void TearDown() override
    {
        plat_set_idle_hook(nullptr);
        plat_set_display_present(false);
        // Drops the streams a test has handed over and already closed.
        edit_dialog_console_streams(nullptr, nullptr);
        plat_window_reset();
    }
};

}  // namespace

TEST_F(EditDialogs, TheButtonsOfTheReplaceDialog)
{
    // Must outlive the table below, because a step keeps only a pointer to its characters. Of
    // these 85 characters 80 are expected back.
    const std::string long_text(85, 'x');
    struct {
        const char* what;
        std::vector<dialog_step> steps;
        int answer;
        std::string find, replace;
        bool all;
    } const cases[] = {
        {"OK takes both texts",
         {{EDIT_DIALOG_FIND_TEXT, "an", 0}, {EDIT_DIALOG_REPLACE_TEXT, "AN", PLAT_IDOK}},
         1,
         "an",
         "AN",
         false},
        {"Replace all also closes with 1",
         {{EDIT_DIALOG_FIND_TEXT, "a", 0},
          {EDIT_DIALOG_REPLACE_TEXT, "aa", EDIT_DIALOG_REPLACE_ALL}},
         1,
         "a",
         "aa",
         true},
        {"Cancel keeps the texts",
         {{EDIT_DIALOG_FIND_TEXT, "zz", PLAT_IDCANCEL}},
         0,
         "old",
         "new",
         false},
        {"closing is Cancel", {{0, "", -1}}, 0, "old", "new", false},
        {"texts are cut to 80 characters",
         {{EDIT_DIALOG_FIND_TEXT, long_text.c_str(), PLAT_IDOK}},
         1,
         std::string(80, 'x'),
         "new",
         false},
    };
    for (const auto& c : cases) {
        steps = c.steps;
        next_step = 0;
        std::string find = "old", replace = "new";
        bool all = true;  // cleared by the dialog
        EXPECT_EQ(edit_find_replace_dialog(true, find, replace, &all), c.answer) << c.what;
        EXPECT_EQ(find, c.find) << c.what;
        EXPECT_EQ(replace, c.replace) << c.what;
        // Cancel and closing expect false as well: the flag is cleared even when both texts are
        // kept.
        EXPECT_EQ(all, c.all) << c.what;
        EXPECT_EQ(caption_seen, "Replace Text") << c.what;
        // The hook relies on this handle being 0 to tell that no dialog is open.
        EXPECT_EQ(edit_dialog_window(), plat_hwnd(0)) << c.what;
    }
    // the find dialog starts with the kept text and has no replace edit
    steps = {{0, "", PLAT_IDOK}};
    next_step = 0;
    std::string find = "kept", replace = "r";
    // The script types nothing, so getting "kept" back with answer 1 shows that the edit was
    // filled from the argument. The flag pointer may be null here.
    EXPECT_EQ(edit_find_replace_dialog(false, find, replace, nullptr), 1);
    EXPECT_EQ(find, "kept");
    EXPECT_EQ(caption_seen, "Find Text");
}

TEST_F(EditDialogs, ALineNumberThatDoesNotReadKeepsTheDialogOpen)
{
    // Each refused OK leaves the window open, so the hook runs again with the next text.
    // 4294967296 is 2 to the 32nd and would wrap to 0 in a 32-bit number.
    steps = {{EDIT_DIALOG_LINE, "1x", PLAT_IDOK},
             {EDIT_DIALOG_LINE, "-3", PLAT_IDOK},
             {EDIT_DIALOG_LINE, "4294967296", PLAT_IDOK},
             {EDIT_DIALOG_LINE, "12", PLAT_IDOK}};
    int line = -1;
    EXPECT_EQ(edit_go_to_line_dialog(&line), 1);
    // Had "1x" been accepted, the dialog would have closed with next_step at 1; 4 shows that the
    // first three texts were all refused.
    EXPECT_EQ(next_step, 4u);
    EXPECT_EQ(line, 12);
    EXPECT_EQ(caption_seen, "Go to Line");
    steps = {{EDIT_DIALOG_LINE, "5", PLAT_IDCANCEL}};
    next_step = 0;
    line = -1;
    EXPECT_EQ(edit_go_to_line_dialog(&line), 0);
    EXPECT_EQ(line, -1);
    // Enter in the number edit presses OK, Esc Cancel
    for (const int key : {PLAT_VK_RETURN, PLAT_VK_ESCAPE}) {
        // Button 0 leaves the closing to the posted key alone.
        steps = {{EDIT_DIALOG_LINE, "9", 0}};
        next_step = 0;
        line = -1;
        key_to_send = key;
        EXPECT_EQ(edit_go_to_line_dialog(&line), key == PLAT_VK_RETURN ? 1 : 0) << key;
        EXPECT_EQ(line, key == PLAT_VK_RETURN ? 9 : -1) << key;
    }
    key_to_send = 0;
}

TEST_F(EditDialogs, TheConsoleFormReadsOneLinePerField)
{
    // Undoes the setting from SetUp, so the dialogs read the streams instead of opening a window.
    plat_set_display_present(false);
    struct {
        // The lines are the find text, then, when replacing, the replace text and the answer: y
        // replaces all, n does not, and an empty answer cancels with the old texts kept. Input
        // that ends at once also cancels.
        const char* input;
        bool replace;
        int answer;
        const char* find;
        const char* replace_text;
        bool all;
    } const cases[] = {
        {"an\nAN\ny\n", true, 1, "an", "AN", true},
        {"an\n\nn\n", true, 1, "an", "", false},  // an empty replace text is a text
        {"an\nAN\n\n", true, 0, "old", "new", false},
        {"\n", false, 0, "old", "new", false},  // an empty find text cancels
        {"", false, 0, "old", "new", false},
    };
    for (const auto& c : cases) {
        std::FILE* in = fmemopen(const_cast<char*>(c.input), std::strlen(c.input), "r");
        std::FILE* err = std::tmpfile();
        edit_dialog_console_streams(in, err);
        std::string find = "old", replace = "new";
        bool all = false;
        EXPECT_EQ(edit_find_replace_dialog(c.replace, find, replace, &all), c.answer) << c.input;
        EXPECT_EQ(find, c.find) << c.input;
        EXPECT_EQ(replace, c.replace_text) << c.input;
        EXPECT_EQ(all, c.all) << c.input;
        std::fclose(in);
        std::fclose(err);
    }
    // "abc" does not read as a number, so the next line is tried and gives 7.
    const char input[] = "abc\n7\n";
    std::FILE* in = fmemopen(const_cast<char*>(input), std::strlen(input), "r");
    std::FILE* err = std::tmpfile();
    edit_dialog_console_streams(in, err);
    int line = 0;
    EXPECT_EQ(edit_go_to_line_dialog(&line), 1);
    EXPECT_EQ(line, 7);
    std::fclose(in);
    std::fclose(err);
}

TEST_F(EditDialogs, TheCommandsRunThemOverTheEditControl)
{
    edit_window_commands_install();
    plat_wndclass c;
    c.proc = plat_def_window_proc;
    c.class_name = "EditHost";
    plat_register_class(c);
    const plat_hwnd host = plat_create_window(0, "EditHost", "", PLAT_WS_POPUP | PLAT_WS_VISIBLE, 0,
                                              0, 400, 300, 0, 0, 0, nullptr);
    const plat_hwnd edit =
        plat_create_window(0, "EDIT", "banana", PLAT_WS_CHILD | PLAT_WS_VISIBLE | PLAT_ES_MULTILINE,
                           0, 0, 400, 300, host, 5, 0, nullptr);
    ASSERT_TRUE(edit);
    // The commands take no window argument, so the control is handed to them through the slot.
    window_slots[SLOT_EDIT].client_area = edit;
    // Swallows the error reports of the refused cases; the default sink is put back at the end of
    // the test.
    report_error_sink = [](int, const char*) {};
    struct {
        int command;
        std::vector<dialog_step> steps;
        int result;
        const char* text;
    } const cases[] = {
        {22,
         {{EDIT_DIALOG_FIND_TEXT, "a", 0},
          {EDIT_DIALOG_REPLACE_TEXT, "aa", EDIT_DIALOG_REPLACE_ALL}},
         0,
         "baanaanaa"},
        {23, {{EDIT_DIALOG_LINE, "0", PLAT_IDOK}}, 0, "baanaanaa"},
        {23, {{EDIT_DIALOG_LINE, "3", PLAT_IDOK}}, -9998, "baanaanaa"},  // one line only
        {22, {{EDIT_DIALOG_FIND_TEXT, "", PLAT_IDOK}}, -102, "baanaanaa"},
    };
    for (const auto& k : cases) {
        steps = k.steps;
        next_step = 0;
        dispatcher.current_command = k.command;
        EXPECT_EQ(edit_window_command(), k.result) << k.command;
        // Read back from the control itself, so a replacement made only in a copy of the text
        // would fail.
        EXPECT_EQ(plat_get_window_text(edit), k.text) << k.command;
    }
    report_error_sink = message_show_default;
    // The slot outlives the test, while TearDown resets the windows, so the handle must not stay
    // behind.
    window_slots[SLOT_EDIT].client_area = 0;
}
