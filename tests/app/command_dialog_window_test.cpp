// The compiled command's dialog window in this process: a function of three arguments (an
// int field, an int chosen from a list that a command makes, a text field) built from a
// hand-made definition table. The keys go to the focused control as the keyboard sends them.
#include "app/command_dialog_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/window_framework.h"
#include "platform/window.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/lists.h"
#include "runtime/messages.h"

namespace {

constexpr int provider_slot = 390;
constexpr int function = 0x2000;

// The list of the second argument: the entry valued 7 names arguments 0 and 2 with its
// leading bytes (argument 2 stays available after it), the entry valued 9 names only
// argument 0, so that it greys argument 2.
std::vector<const char*> names = {"Keep", "Grey"};
std::vector<const char*> values = {
    "\x02"
    "7",
    "\x01"
    "9"};

int fill_list()
{
    list_item_names = names;
    list_item_values = values;
    current_list_count = 2;
    return 0;
}

std::vector<int> reports;

struct CompiledDialogWindow : ::testing::Test {
    plat_hwnd window = 0;
    void (*saved_sink)(int, const char*) = nullptr;
    void SetUp() override
    {
        plat_window_reset();
        plat_wndclass c;
        c.proc = compiled_dialog_proc;
        c.class_name = "ZizUvu_QDLdbox";
        ASSERT_NE(plat_register_class(c), 0u);
        window = plat_create_window(0, "ZizUvu_QDLdbox", "", PLAT_WS_POPUP | PLAT_WS_CAPTION, 0, 0,
                                    100, 100, 0, 0, 0, nullptr);
        frame_state.compiled_dialog_box = window;
        rt_defs = runtime_definitions{};
        rt_defs.symbols.resize(5);
        rt_defs.symbols[2].kind = 1;                           // int
        rt_defs.symbols[3].kind = 1;                           // int from the list
        rt_defs.symbols[3].provider = 0x2000 + provider_slot;  // made by a command
        rt_defs.symbols[4].kind = 3 | 0x10;                    // a text
        rt_defs.symbols[4].upper_ref = 0;
        compiled_function_record f;
        f.argument_count = 3;
        f.argument_ref = 0;
        rt_defs.functions.push_back(f);
        rt_defs.argument_symbols = {2, 3, 4};
        command_table_install(provider_slot, fill_list);
        reports.clear();
        saved_sink = report_error_sink;
        report_error_sink = [](int, const char*) { reports.push_back(1); };
        command_dialog_stream = std::tmpfile();
        command_dialog_failing_allocation = -1;
    }
    void TearDown() override
    {
        if (command_dialog_visible()) plat_send_message(window, dialog_message::close, 0, 0);
        report_error_sink = saved_sink;
        if (command_dialog_stream) std::fclose(command_dialog_stream);
        command_dialog_stream = nullptr;
        command_dialog_failing_allocation = -1;
        rt_defs = runtime_definitions{};
        plat_window_reset();
    }
    static void key(int vk, bool shift = false)
    {
        if (shift) plat_set_key_state(PLAT_VK_SHIFT, true);
        plat_send_message(plat_get_focus(), PLAT_WM_KEYDOWN, plat_wparam(vk), 0);
        if (shift) plat_set_key_state(PLAT_VK_SHIFT, false);
    }
    plat_hwnd control(int id) const { return plat_get_dlg_item(window, id); }
    static int focus_id() { return plat_get_dlg_ctrl_id(plat_get_focus()); }
    static void type(const char* text)
    {
        plat_send_message(plat_get_focus(), PLAT_EM_REPLACESEL, 0, plat_lparam(text));
    }
};

}  // namespace

TEST_F(CompiledDialogWindow, AFailedAllocationAtOpeningShowsNothing)
{
    // the first allocation (the values) and a later one (a control's row) fail alike
    for (int failing : {0, 1, 2}) {
        command_dialog_failing_allocation = failing;
        EXPECT_EQ(compiled_dialog_open(function), -10) << failing;
        EXPECT_FALSE(command_dialog_visible()) << failing;
        EXPECT_FALSE(plat_is_window_visible(window)) << failing;
        EXPECT_TRUE(plat_child_windows(window).empty()) << "no half-built controls " << failing;
    }
    command_dialog_failing_allocation = -1;
    EXPECT_EQ(compiled_dialog_open(function), 0);
    EXPECT_TRUE(command_dialog_visible());
}

TEST_F(CompiledDialogWindow, EnterCommitsThenPressesOkAndEscRestoresThenCancels)
{
    ASSERT_EQ(compiled_dialog_open(function), 0);
    ASSERT_EQ(focus_id(), 1) << "the edit inside argument 0's field";
    key(PLAT_VK_TAB);
    key(PLAT_VK_TAB);
    ASSERT_EQ(focus_id(), 201) << "the text field";
    const plat_hwnd edit = plat_get_focus();
    plat_set_window_text(edit, "12");
    plat_send_message(edit, PLAT_EM_SETSEL, 2, 2);
    key(PLAT_VK_RETURN);  // commits and selects the whole text
    EXPECT_TRUE(command_dialog_visible());
    EXPECT_EQ(compiled_dialog_echo(), " 0 0 \"12\"");
    const plat_lparam sel = plat_send_message(edit, PLAT_EM_GETSEL, 0, 0);
    EXPECT_EQ(plat_low_signed(sel), 0);
    EXPECT_GT(plat_high_signed(sel), 0);
    // Esc with the caret moved restores the stored value; a second Esc cancels
    plat_set_window_text(edit, "99");
    plat_send_message(edit, PLAT_EM_SETSEL, 1, 1);
    key(PLAT_VK_ESCAPE);
    EXPECT_TRUE(command_dialog_visible());
    EXPECT_NE(plat_get_window_text(edit).find("12"), std::string::npos);
    key(PLAT_VK_ESCAPE);
    EXPECT_FALSE(command_dialog_visible());
    EXPECT_TRUE(plat_child_windows(window).empty());

    // Enter on the whole selected text presses OK at once (a field reached by the keys has
    // its text selected)
    ASSERT_EQ(compiled_dialog_open(function), 0);
    key(PLAT_VK_RETURN);
    EXPECT_FALSE(command_dialog_visible());
}

TEST_F(CompiledDialogWindow, TabAndShiftTabWalkTheOrderOfTheControls)
{
    ASSERT_EQ(compiled_dialog_open(function), 0);
    // forward: argument 0, the list, argument 2, OK, Cancel, Help, argument 0
    const std::vector<int> forward = {
        100, 201, dialog_control::ok, dialog_control::cancel, dialog_control::help, 1};
    for (int want : forward) {
        key(PLAT_VK_TAB);
        EXPECT_EQ(focus_id(), want);
    }
    // backward from argument 0: Help, Cancel, OK, the last argument, the list, argument 0
    const std::vector<int> backward = {
        dialog_control::help, dialog_control::cancel, dialog_control::ok, 201, 100, 1};
    for (int want : backward) {
        key(PLAT_VK_TAB, true);
        EXPECT_EQ(focus_id(), want);
    }
}

TEST_F(CompiledDialogWindow, AChosenEntryGreysTheArgumentsItDoesNotName)
{
    ASSERT_EQ(compiled_dialog_open(function), 0);
    const plat_hwnd list = control(100);
    const plat_hwnd text_field = control(200);
    ASSERT_TRUE(list && text_field);
    // no entry holds the value 0: nothing chosen, everything available
    EXPECT_TRUE(plat_is_window_enabled(text_field));
    key(PLAT_VK_TAB);
    ASSERT_EQ(plat_get_focus(), list);
    // Down drops the list down; Esc only closes it; Enter in the open list takes the entry
    key(PLAT_VK_DOWN);
    EXPECT_NE(plat_send_message(list, PLAT_CB_GETDROPPEDSTATE, 0, 0), 0);
    key(PLAT_VK_ESCAPE);
    EXPECT_EQ(plat_send_message(list, PLAT_CB_GETDROPPEDSTATE, 0, 0), 0);
    EXPECT_TRUE(command_dialog_visible()) << "Esc in the open list does not cancel";
    key(PLAT_VK_DOWN);
    key(PLAT_VK_DOWN);  // the second entry, valued 9, names only argument 0
    key(PLAT_VK_RETURN);
    EXPECT_TRUE(command_dialog_visible()) << "Enter in the open list does not press OK";
    EXPECT_FALSE(plat_is_window_enabled(text_field));
    EXPECT_FALSE(plat_is_window_enabled(control(40002))) << "its label greys too";
    EXPECT_EQ(compiled_dialog_echo(), " 0 9") << "a greyed argument is left out";
    // the first entry, valued 7, keeps argument 2
    key(PLAT_VK_DOWN);
    key(PLAT_VK_UP);
    key(PLAT_VK_RETURN);
    EXPECT_TRUE(plat_is_window_enabled(text_field));
    EXPECT_EQ(compiled_dialog_echo(), " 0 7 \"\"");
    // with the list closed, Enter presses OK
    key(PLAT_VK_RETURN);
    EXPECT_FALSE(command_dialog_visible());
}

TEST_F(CompiledDialogWindow, TooLongATextIsRefusedAndTheValueKept)
{
    ASSERT_EQ(compiled_dialog_open(function), 0);
    key(PLAT_VK_TAB);
    key(PLAT_VK_TAB);
    ASSERT_EQ(focus_id(), 201);
    type("short");
    key(PLAT_VK_RETURN);
    EXPECT_EQ(compiled_dialog_echo(), " 0 0 \"short\"");
    reports.clear();
    plat_set_window_text(plat_get_focus(), std::string(300, 'x').c_str());
    plat_send_message(plat_get_focus(), PLAT_EM_SETSEL, 1, 1);
    key(PLAT_VK_RETURN);
    EXPECT_EQ(reports.size(), 1u) << "the refusal is reported";
    EXPECT_EQ(compiled_dialog_echo(), " 0 0 \"short\"");
    EXPECT_EQ(plat_get_window_text(plat_get_focus()), "short");
}
