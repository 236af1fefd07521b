// The compiled command's dialog with arguments chosen from lists: a QDL function whose second
// argument takes its value from a list of the generated table. The controls each list gets
// and the typed form of the command on OK.
#include "app/command_dialog_window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/window_framework.h"
#include "platform/window.h"
#include "runtime/arguments.h"
#include "runtime/dispatch.h"
#include "runtime/name_index.h"
#include "tests/runtime/table_sandbox.h"

namespace {

const char* const lists =
    "list speeds\n    {slow}Slow_mode 1\n    {fast}Fast_mode 2\n"
    "list headed\n    @Heading 0\n    One 1\n    Two 2\n"
    "list ten\n    A0 0\n    A1 1\n    A2 2\n    A3 3\n    A4 4\n"
    "    A5 5\n    A6 6\n    A7 7\n    A8 8\n    A9 9\n"
    "list extras\n    CMD One;first~Second;second\n";

struct CompiledDialogLists : ::testing::Test {
    table_sandbox box;
    plat_hwnd window = 0;
    int function = -1;
    void SetUp() override
    {
        reset_runtime();
        box.use();
        box.write("src/qdl/t.qdl", "void cmd(int n, int mode)\n{\n    int k;\n    k = n;\n}\n");
        box.write("src/defs/a.def", "");
        box.write("src/lists/a.lst", lists);
        box.write("src/ctable/a.ct", "");
        box.write("src/msgs/tables.msg",
                  "-6 error s Wrong version: %s\n-7 error s Cannot open %s\n"
                  "-8 error s Damaged: %s\n-10 error - No memory\n-68 info - help\n"
                  "-230 info - extras\n");
        std::string errors;
        const std::string src = (box.base / "src").string();
        ASSERT_EQ(
            box.generate({"--out", box.root_amo(), "--messages", src + "/msgs", "--defs",
                          src + "/defs", "--lists", src + "/lists", "--ctable", src + "/ctable",
                          "--qdl", src + "/qdl", "--font",
                          std::string(VK_SOURCE_DIR) + "/tables/font", "--hershey", VK_HERSHEY_DIR},
                         &errors),
            0)
            << errors;
        ASSERT_EQ(runtime_startup("", nullptr, 0), 0);
        function = symbol_find_word("cmd");
        ASSERT_GE(function, 0x2000);
        plat_window_reset();
        plat_wndclass c;
        c.proc = compiled_dialog_proc;
        c.class_name = "ZizUvu_QDLdbox";
        ASSERT_NE(plat_register_class(c), 0u);
        window = plat_create_window(0, "ZizUvu_QDLdbox", "", PLAT_WS_POPUP | PLAT_WS_CAPTION, 0, 0,
                                    100, 100, 0, 0, 0, nullptr);
        frame_state.compiled_dialog_box = window;
        command_dialog_stream = std::tmpfile();
    }
    void TearDown() override
    {
        if (command_dialog_visible()) plat_send_message(window, dialog_message::close, 0, 0);
        std::fclose(command_dialog_stream);
        command_dialog_stream = nullptr;
        plat_window_reset();
        reset_runtime();
    }
    // The second argument chooses from the named list.
    void choose_from(const char* list)
    {
        const int symbol = call_arg_symbol(function, 1);
        ASSERT_GT(symbol, 1);
        rt_defs.symbols[std::size_t(symbol)].provider = std::uint16_t(0x4000 | list_find(list, 0));
    }
    plat_hwnd control(int id) const { return plat_get_dlg_item(window, id); }
    static void key(int vk)
    {
        plat_send_message(plat_get_focus(), PLAT_WM_KEYDOWN, plat_wparam(vk), 0);
    }
};

}  // namespace

TEST_F(CompiledDialogLists, TheTypedFormWritesTheChosenEntrysKey)
{
    choose_from("speeds");
    ASSERT_EQ(compiled_dialog_open(function), 0);
    // two entries: radio buttons 101 and 102 of argument 1, none chosen for the value 0
    ASSERT_TRUE(control(100) && control(101));
    EXPECT_EQ(compiled_dialog_echo(), "cmd 0 *");
    plat_set_window_text(plat_get_focus(), "3");
    plat_send_message(plat_get_focus(), PLAT_EM_SETSEL, 1, 1);
    key(PLAT_VK_RETURN);
    key(PLAT_VK_TAB);
    // the focus goes to the group's last button when none is checked; Space checks it
    EXPECT_EQ(plat_get_focus(), control(101));
    key(' ');
    EXPECT_EQ(compiled_dialog_echo(), "cmd 3 fast");
    // the arrows move between the group's buttons; Space on the first chooses slow
    key(PLAT_VK_LEFT);
    EXPECT_EQ(plat_get_focus(), control(100));
    key(' ');
    EXPECT_EQ(compiled_dialog_echo(), "cmd 3 slow");
    // Enter on a radio button presses OK
    key(PLAT_VK_RETURN);
    EXPECT_FALSE(command_dialog_visible());
}

TEST_F(CompiledDialogLists, ControlsByTheList)
{
    // '@' heading entry: no button for it; ten entries: a drop-down list
    choose_from("headed");
    ASSERT_EQ(compiled_dialog_open(function), 0);
    EXPECT_EQ(control(100), plat_hwnd(0)) << "the heading entry";
    EXPECT_TRUE(control(101) && control(102));
    EXPECT_EQ(plat_get_class_name(control(30001)), "BUTTON") << "the group box";
    plat_send_message(window, dialog_message::close, 0, 0);

    choose_from("ten");
    ASSERT_EQ(compiled_dialog_open(function), 0);
    ASSERT_TRUE(control(100));
    EXPECT_EQ(plat_get_class_name(control(100)), "COMBOBOX");
    EXPECT_EQ(plat_send_message(control(100), PLAT_CB_GETCOUNT, 0, 0), 10);
    EXPECT_EQ(control(30001), plat_hwnd(0)) << "no group box";
}

TEST_F(CompiledDialogLists, ExtraButtonsFromTheListStandSideBySideInTheFocusOrder)
{
    choose_from("speeds");
    ASSERT_EQ(compiled_dialog_open(function), 0);
    const plat_hwnd one = control(dialog_control::extra_1), two = control(dialog_control::extra_2);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(plat_get_window_text(one), "One");
    EXPECT_EQ(plat_get_window_text(two), "Second");
    plat_rect a, b;
    plat_get_window_rect(one, &a);
    plat_get_window_rect(two, &b);
    EXPECT_EQ(a.width(), b.width()) << "both as wide as the wider label";
    EXPECT_EQ(b.left, a.right + 12);
    EXPECT_EQ(a.top, b.top);
    // backward from OK: extra 2, extra 1, the last argument's last button (none checked)
    plat_set_focus(control(dialog_control::ok));
    plat_set_key_state(PLAT_VK_SHIFT, true);
    const plat_hwnd expected[] = {two, one, control(101)};
    for (plat_hwnd want : expected) {
        key(PLAT_VK_TAB);
        EXPECT_EQ(plat_get_focus(), want);
    }
    plat_set_key_state(PLAT_VK_SHIFT, false);
    // forward from the last argument: extra 1, extra 2, OK
    const plat_hwnd forward[] = {one, two, control(dialog_control::ok)};
    for (plat_hwnd want : forward) {
        key(PLAT_VK_TAB);
        EXPECT_EQ(plat_get_focus(), want);
    }
}
