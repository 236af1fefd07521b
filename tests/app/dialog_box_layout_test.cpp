// The dialog box of built-in commands laid out from small generated tables: texts before and
// after the fields sharing a row, two radio groups side by side, and an argument that takes
// a plain default ending the form. The expected places are worked out from the measured font
// by the layout rules, independently of the code's cursor.
#include "app/command_dialog_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "app/spreadsheet_levels.h"
#include "app/window_framework.h"
#include "platform/gdi.h"
#include "platform/window.h"
#include "runtime/dispatch.h"
#include "tests/runtime/table_sandbox.h"

namespace {

const char* const defs = R"(symbol t_a int
    default 0
symbol t_b int
    default 0
symbol t_c int
    default 0
symbol t_r int
    provider list two
    must_match
symbol t_end char text
    default none
    lower 0
    upper 40
    mode take
command 4092 rows_test
    handler 93
    args t_a t_b t_c
command 4093 groups_test
    handler 93
    args t_r t_r
command 4094 ends_test
    handler 93
    args t_a t_end t_b
)";
const char* const lists = "list two\n    Aa 0\n    Bbb 1\n";
const char* const ctable = R"(record rows_test kind 3
    text 0 92 "Alpha"
    text 1 92 "w"
    text 1 93 "end\n"
record groups_test kind 2
    text 0 92 "First"
    text 1 92 "Second"
)";

struct DialogBoxLayout : ::testing::Test {
    table_sandbox box;
    plat_hwnd window = 0;
    int cw = 0, ch = 0;
    void SetUp() override
    {
        reset_runtime();
        box.use();
        box.generate_runtime(defs, lists, ctable);
        ASSERT_EQ(runtime_startup("", nullptr, 0), 0);
        plat_window_reset();
        plat_wndclass c;
        c.proc = command_dialog_proc;
        c.class_name = "ZizUvu_dbox";
        ASSERT_NE(plat_register_class(c), 0u);
        window = plat_create_window(0, "ZizUvu_dbox", "", PLAT_WS_POPUP | PLAT_WS_CAPTION, 0, 0,
                                    100, 100, 0, 0, 0, nullptr);
        frame_state.dialog_box = window;
        command_dialog_stream = std::tmpfile();
        const plat_hdc dc = plat_get_dc(window);
        plat_select_object(dc, plat_get_stock_object(PLAT_DEFAULT_GUI_FONT));
        plat_textmetric tm;
        plat_get_text_metrics(dc, &tm);
        plat_release_dc(window, dc);
        cw = tm.ave_char_width;
        ch = tm.height;
    }
    void TearDown() override
    {
        if (command_dialog_visible()) plat_send_message(window, dialog_message::close, 0, 0);
        std::fclose(command_dialog_stream);
        command_dialog_stream = nullptr;
        plat_window_reset();
        reset_runtime();
    }
    void open(int command, int count)
    {
        sheet_prompt_args.command = command;
        sheet_prompt_args.count = count;
        for (int k = 0; k < count; ++k) {
            sheet_prompt_args.records[k] = value_record{};
            sheet_prompt_args.records[k].kind = 1;
            sheet_prompt_args.pointers[k] = &sheet_prompt_args.records[k];
        }
        ASSERT_EQ(dbox_show(nullptr), 0);
    }
    int width_of(const char* text) const
    {
        const plat_hdc dc = plat_get_dc(window);
        plat_select_object(dc, plat_get_stock_object(PLAT_DEFAULT_GUI_FONT));
        int w = 0, h = 0;
        plat_get_text_extent(dc, text, int(std::strlen(text)), &w, &h);
        plat_release_dc(window, dc);
        return w;
    }
    // The control's place in the dialog's client area; x -1 when there is none.
    plat_point at(int id) const
    {
        const plat_hwnd c = plat_get_dlg_item(window, id);
        if (!c) return {-1, -1};
        plat_rect r;
        plat_get_window_rect(c, &r);
        plat_point origin{0, 0};
        plat_client_to_screen(window, &origin);
        return {r.left - origin.x, r.top - origin.y};
    }
};

}  // namespace

TEST_F(DialogBoxLayout, TextsAndFieldsShareARowUntilALineFeed)
{
    open(4092, 3);
    const int q = ch / 4, top = 4 * ch / 5;
    // text, field 0, word, field 1, text; each text followed by a gap of two characters
    const int field0 = 10 + width_of("Alpha") + 2 * cw;
    const int word = field0 + 8 * cw;
    const int field1 = word + width_of("w") + 2 * cw;
    const int after = field1 + 8 * cw;
    const struct {
        int id, x, y;
    } places[] = {
        {30000, 10, top + 3}, {0, field0, top},        {30001, word, top + 3},
        {100, field1, top},   {40001, after, top + 3}, {200, 10, top + 8 * q},
    };
    for (const auto& p : places) {
        EXPECT_EQ(at(p.id).x, p.x) << p.id;
        EXPECT_EQ(at(p.id).y, p.y) << p.id;
    }
}

TEST_F(DialogBoxLayout, TwoRadioGroupsStandSideBySide)
{
    open(4093, 2);
    const int top = 4 * ch / 5;
    // the first group's right edge R: its title, or its widest entry with its gaps
    const int entries = 10 + width_of("Aa") + 6 * cw + width_of("Bbb") + 6 * cw;
    const int right = std::max(10 + width_of("First") + 4 * cw, entries);
    EXPECT_EQ(at(30000).x, 10);
    EXPECT_EQ(at(30000).y, top);
    EXPECT_EQ(at(30001).x, right + 20);
    EXPECT_EQ(at(30001).y, top) << "at the first group's top";
    EXPECT_EQ(at(100).x, right + 20 + 5) << "the second group's first button";
    EXPECT_EQ(at(101).x, right + 20 + 5 + width_of("Aa") + 6 * cw) << "and its second";
}

TEST_F(DialogBoxLayout, AnArgumentTakingAPlainDefaultEndsTheForm)
{
    open(4094, 3);
    EXPECT_NE(at(0).x, -1) << "argument 0's field";
    EXPECT_EQ(at(100).x, -1) << "the argument that takes its default";
    EXPECT_EQ(at(200).x, -1) << "and every later one";
    EXPECT_NE(at(dialog_control::ok).x, -1);
}
