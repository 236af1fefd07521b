// The frame and its children built headlessly: classes, slots, layout, placements, the list
// window, graphic window cascade, the splash, question boxes and the window procedures.
#include <gtest/gtest.h>

#include "messages/window.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/window_framework.h"
#include "output/text_window.h"
#include "platform/message_box.h"
#include "runtime/definitions.h"
#include "runtime/flags.h"
#include "runtime/lists.h"
#include "runtime/text_output.h"
#include "tests/support/headless_program.h"

namespace {

// Each test runs on a new fixture object: SetUp wipes the window, frame and output state left by
// the test before and builds a headless frame, and the test then calls the framework directly or
// sends it window messages. The helpers fill the global list tables and read back what reached the
// command box or the main loop's queue.
class Framework : public ::testing::Test {
protected:
    // These own the characters that the global list_item_names and list_item_values point to, so
    // they must live as long as the list is in use.
    std::vector<std::string> names, values;
    // The resets come before headless_frame so that the frame is built on empty state. The list
    // tables are cleared as well, because their pointers would otherwise lead into the strings of
    // an earlier fixture object that no longer exists.
    void SetUp() override
    {
        plat_window_reset();
        window_framework_reset();
        text_output_reset();
        runtime_ready = 1;
        active_text_window = 1;
        output_slot = 1;
        pending_line = nullptr;
        pending_flag = 0;
        current_list_count = 0;
        list_item_names.clear();
        list_item_values.clear();
        ASSERT_EQ(headless_frame(), 0);
    }
    void TearDown() override { output_set_sink(nullptr); }
    // Fills the list tables in two passes. Pointers are taken only once names and values have
    // their final size, because a push_back that reallocates would move the strings and leave
    // earlier c_str() pointers dangling.
    void set_list(std::vector<std::pair<std::string, std::string>> items)
    {
        names.clear();
        values.clear();
        for (auto& [n, v] : items) names.push_back(n), values.push_back(v);
        list_item_names.clear();
        list_item_values.clear();
        for (std::size_t i = 0; i < names.size(); ++i) {
            list_item_names.push_back(names[i].c_str());
            // An empty value goes into the table as a null pointer, not as an empty text; the
            // "@Title" entries of the tests below rely on this.
            list_item_values.push_back(values[i].empty() ? nullptr : values[i].c_str());
        }
        current_list_count = int(names.size());
    }
    static std::string command_text() { return plat_get_window_text(frame_state.command_box); }
    // The line the command line queued for the main loop ("" none), taken off the queue.
    static std::string take_queued()
    {
        // The text is copied before the pointer is cleared, and it counts only while pending_flag
        // is 1. Taking it empties the queue, so a second call answers "" unless another line was
        // queued in between.
        std::string s = pending_flag == 1 && pending_line ? pending_line : "";
        pending_line = nullptr;
        pending_flag = 0;
        return s;
    }
};

TEST_F(Framework, SlotsHoldTheirWindowsOfTheRightClass)
{
    // One expected window per slot; mdi_child tells whether its parent is the MDI client or the
    // frame itself.
    struct row {
        int slot;
        const char* cls;
        bool mdi_child;
    };
    const row rows[] = {{0, "ZizUvu_main", false}, {1, "ZizUvu_text", true},
                        {2, "ZizUvu_text", true},  {3, "ZizUvu_txss", true},
                        {4, "ZizUvu_list", false}, {5, "ZizUvu_edit", false},
                        {6, "ZizUvu_ctl", false}};
    for (const row& r : rows) {
        const window_slot& s = window_slots[r.slot];
        ASSERT_NE(s.window, 0u) << r.slot;
        EXPECT_EQ(s.window, s.outer_window);
        EXPECT_EQ(plat_get_class_name(s.window), r.cls);
        // There are three cases: MDI children hang on the MDI client, the other windows on the
        // frame, and slot 0, being the frame, has no parent.
        EXPECT_EQ(plat_get_parent(s.window),
                  r.mdi_child ? frame_state.mdi_client : (r.slot ? frame_state.frame : 0u))
            << r.slot;
        if (r.slot) {
            // The user data holds the slot number plus one, so slot 3 stores 4. The frame is left
            // out of this check.
            EXPECT_EQ(plat_get_window_long(s.window, PLAT_GWL_USERDATA), r.slot + 1);
        }
        EXPECT_EQ(s.state, 0u) << r.slot;  // created hidden
    }
    // one prompt label under the command box serves slots 0, 1, 2, 3 and 5
    const plat_hwnd prompt = window_slots[0].prompt_label;
    ASSERT_NE(prompt, 0u);
    for (int slot : {1, 2, 3, 5}) EXPECT_EQ(window_slots[slot].prompt_label, prompt);
    for (int slot : {4, 6}) EXPECT_EQ(window_slots[slot].prompt_label, 0u);
    // every class of the system is registered
    for (const char* cls :
         {"ZizUvu_main", "ZizUvu_splsh", "ZizUvu_tarea", "ZizUvu_gmtsc", "ZizUvu_text",
          "ZizUvu_txss", "ZizUvu_edit", "ZizUvu_gfx", "ZizUvu_list", "ZizUvu_gftxt", "ZizUvu_stat",
          "ZizUvu_draw", "ZizUvu_gmtdr", "ZizUvu_ctl", "ZizUvu_dbox", "ZizUvu_QDLdbox",
          "ZizUvu_totd"})
        EXPECT_TRUE(plat_get_class_info(cls, nullptr)) << cls;
    plat_wndclass c;
    plat_get_class_info("ZizUvu_tarea", &c);
    EXPECT_EQ(c.style, PLAT_CS_VREDRAW | PLAT_CS_HREDRAW | PLAT_CS_OWNDC);
    EXPECT_NE(frame_state.printf_message, 0u);
    // Registering the same message name again must give the same number, which is how another
    // sender can find the frame's printf message by its name.
    EXPECT_EQ(plat_register_window_message("WM_ZIZUVU_PRINTF"), frame_state.printf_message);
}

TEST_F(Framework, CloseIsGreyedWhereTheWindowMustStay)
{
    // Looks up the close item by its command, not by its position, and tests the greyed bit alone,
    // since the state may carry other bits too.
    auto greyed = [](int slot) {
        const plat_hmenu m = plat_get_system_menu(window_slots[slot].window, false);
        return (plat_get_menu_state(m, PLAT_SC_CLOSE, PLAT_MF_BYCOMMAND) & int(PLAT_MF_GRAYED)) !=
               0;
    };
    EXPECT_TRUE(greyed(1));
    EXPECT_FALSE(greyed(2));
    EXPECT_TRUE(greyed(3));
    EXPECT_FALSE(plat_get_window_long(window_slots[3].window, PLAT_GWL_STYLE) &
                 PLAT_WS_MAXIMIZEBOX);
    // text window 1 cannot be closed from its system menu; the spreadsheet's close is Esc
    window_framework_service.window_slot_show(1, 1);
    // The command is sent straight to the window, so the greyed menu item cannot stop it; the
    // window procedure itself has to refuse. The state staying 1 shows that the window was not
    // even hidden.
    plat_send_message(window_slots[1].window, PLAT_WM_SYSCOMMAND, PLAT_SC_CLOSE, 0);
    EXPECT_EQ(window_slots[1].state, 1u);
    // The box gets a text first so that its being emptied by the close message can be seen.
    plat_set_window_text(frame_state.command_box, "typed");
    plat_send_message(window_slots[3].window, PLAT_WM_CLOSE, 0, 0);
    EXPECT_EQ(command_text(), "");  // Esc emptied the command box
    EXPECT_TRUE(plat_is_window(window_slots[3].window));
}

TEST_F(Framework, FrameLaysOutStripMdiClientAndStatusBar)
{
    plat_rect client, mdi, status, strip;
    plat_get_client_rect(frame_state.frame, &client);
    plat_get_window_rect(frame_state.mdi_client, &mdi);
    plat_get_window_rect(frame_state.status_bar, &status);
    plat_get_window_rect(window_slots[0].strip, &strip);
    // Window rectangles are in screen coordinates and the client rectangle is not. The frame's
    // client origin is therefore turned into a screen point and subtracted before the two are
    // compared.
    plat_point origin{0, 0};
    plat_client_to_screen(frame_state.frame, &origin);
    EXPECT_EQ(status.bottom - origin.y, client.height());
    EXPECT_EQ(status.width(), client.width());
    EXPECT_EQ(mdi.top - origin.y, window_slots[0].strip_height);
    // The MDI client fills exactly the space between strip and status bar: it starts at the
    // strip's height and ends where the bar begins, without gap or overlap.
    EXPECT_EQ(mdi.bottom, status.top);
    EXPECT_EQ(strip.width(), client.width());
    // the frame's limits: full-screen width by full-screen height plus a caption
    EXPECT_EQ(window_slots[0].max_track_width, plat_get_system_metric(PLAT_SM_CXFULLSCREEN));
    EXPECT_EQ(window_slots[0].max_track_height, plat_get_system_metric(PLAT_SM_CYFULLSCREEN) +
                                                    plat_get_system_metric(PLAT_SM_CYCAPTION));
    // closing the frame only asks the main loop to exit
    plat_send_message(frame_state.frame, PLAT_WM_CLOSE, 0, 0);
    EXPECT_TRUE(plat_is_window(frame_state.frame));
}

TEST_F(Framework, SpreadsheetAndTextWindowGeometry)
{
    const window_slot& sheet = window_slots[3];
    // The expected sizes are put together from system metrics and font heights rather than written
    // as pixels, so the test holds for whatever font the headless platform supplies.
    EXPECT_EQ(sheet.height,
              plat_get_system_metric(PLAT_SM_CYCAPTION) + frame_state.command_strip_height + 7);
    EXPECT_EQ(frame_state.command_strip_height,
              3 * frame_state.variable_height + frame_state.one_line_height + 1 + 1);
    const int cw = text_windows[3].char_width;
    EXPECT_EQ(sheet.min_track_width, plat_get_system_metric(PLAT_SM_CXVSCROLL) + 82 * cw + 2);
    // the standard width is the least; the sheet can be dragged wider, up to the screen
    EXPECT_EQ(sheet.max_track_width, plat_get_system_metric(PLAT_SM_CXFULLSCREEN));
    EXPECT_EQ(window_slots[1].min_track_width, 0);  // no column limit
    EXPECT_EQ(frame_state.one_line_height,
              frame_state.fixed_height + 2 * plat_get_system_metric(PLAT_SM_CYBORDER) + 4);
    // the text records follow the fixed font
    plat_textmetric tm;
    // The metrics are read from window 1's own drawing area, so they describe the font selected
    // there. The text window adds 1 pixel to the character height for a line, the sheet adds 7.
    const plat_hdc dc = plat_get_dc(window_slots[1].client_area);
    plat_get_text_metrics(dc, &tm);
    EXPECT_EQ(text_windows[1].char_height, tm.height);
    EXPECT_EQ(text_windows[1].baseline, tm.ascent);
    EXPECT_EQ(text_windows[1].line_height, tm.height + 1);
    EXPECT_EQ(text_windows[3].line_height, tm.height + 7);
    EXPECT_EQ(text_windows[1].capacity, 1999);
    EXPECT_EQ(text_windows[3].columns, 84);
    // the command strip holds OK, Cancel, Help and the command box
    for (int id : {16, 17, 18, 12}) EXPECT_NE(plat_get_dlg_item(sheet.strip, id), 0u) << id;
}

TEST_F(Framework, PlacementsWithAndWithoutWindow)
{
    int x, y, w, h, a, b, rev;
    // The two packed words carry eight signed toolbar bytes. The highest byte of the second one is
    // 0x80 and lands in toolbars[7], where it reads as -128; the read back must still give the
    // same two words, with no sign bits spilled into neighbouring bytes.
    window_slot_set_placement(9, 11, 22, 333, 144, 0x04030201, int(0x80FF0605), 1);
    window_slot_placement(9, &x, &y, &w, &h, &a, &b, &rev);  // graphic window 3 has no window yet
    EXPECT_EQ(x, 11);
    EXPECT_EQ(y, 22);
    EXPECT_EQ(w, 333);
    EXPECT_EQ(h, 144);
    EXPECT_EQ(a, 0x04030201);
    EXPECT_EQ(b, int(0x80FF0605));
    EXPECT_EQ(window_slots[9].toolbars[7], std::int8_t(-128));
    // a window answers its restored rectangle; the maximised frame answers zeros
    plat_set_window_pos(window_slots[2].window, 0, 30, 40, 500, 300,
                        PLAT_SWP_NOZORDER | PLAT_SWP_NOACTIVATE);
    window_slot_placement(2, &x, &y, &w, &h, &a, &b, &rev);
    EXPECT_EQ(x, 30);
    EXPECT_EQ(w, 500);
    EXPECT_EQ(rev, 0);
    plat_show_window(frame_state.frame, PLAT_SW_MAXIMIZE);
    window_slot_placement(0, &x, &y, &w, &h, &a, &b, &rev);
    // The four values are joined by OR, which is zero only when each of them is zero.
    EXPECT_EQ(x | y | w | h, 0);
}

TEST_F(Framework, GraphicWindowsCascadeFromTheTopRight)
{
    // The order matters: window 1 has to exist and be shown before window 2 is created, since the
    // place of window 2 is measured against it.
    ASSERT_EQ(gfx_window_create(7), 0);
    window_framework_service.window_slot_show(1, 7);  // window 1 open when window 2 comes
    ASSERT_EQ(gfx_window_create(8), 0);
    ASSERT_EQ(gfx_window_create(39), 0);
    plat_rect g1, g2, autodraw;
    plat_get_window_rect(window_slots[7].window, &g1);
    plat_get_window_rect(window_slots[8].window, &g2);
    plat_get_window_rect(window_slots[39].window, &autodraw);
    // each window lower and further left by the frame's top edge, caption, strip and the
    // heading of its picture (the top 12 % of the 250 pixels of drawing): what names the
    // picture of the window below stays in sight
    plat_rect frame_edge{0, 0, 0, 0};
    // An empty rectangle is grown by the window's borders and caption, so its top becomes negative
    // by the height that lies above the client area. Hence the minus sign in the step below.
    plat_adjust_window_rect_ex(&frame_edge, PLAT_WS_OVERLAPPEDWINDOW, false, PLAT_WS_EX_MDICHILD);
    // The 30 is 12 % of the 250 pixel drawing height.
    const int step = -frame_edge.top + window_slots[7].strip_height + 30;
    EXPECT_GE(step, plat_get_system_metric(PLAT_SM_CYCAPTION) + 30);
    EXPECT_EQ(g2.left - g1.left, -step);
    EXPECT_EQ(g2.top - g1.top, step);
    plat_rect mdi;
    plat_get_client_rect(frame_state.mdi_client, &mdi);
    plat_point o{0, 0};
    plat_client_to_screen(frame_state.mdi_client, &o);
    // Window 1 keeps 5 pixels between its right edge and that of the MDI client.
    EXPECT_EQ(g1.left - o.x, mdi.width() - g1.width() - 5);
    // the cascade starts below the command strip, so that every caption can be taken
    plat_rect sheet{};
    plat_get_window_rect(window_slots[SLOT_SHEET].window, &sheet);
    EXPECT_GT(sheet.bottom - o.y, 0);
    EXPECT_EQ(g1.top - o.y, sheet.bottom - o.y);  // window 1 right below it
    plat_rect c;
    plat_get_client_rect(window_slots[7].window, &c);
    EXPECT_EQ(c.width(), 400);
    EXPECT_EQ(c.height(), 250);
    // The slot's title keeps the leading "@", while the caption on the window is shown without it.
    EXPECT_STREQ(window_slots[39].title, "@Autodraw");
    EXPECT_EQ(plat_get_window_text(window_slots[39].window), "Autodraw");
    const plat_hmenu m = plat_get_system_menu(window_slots[39].window, false);
    EXPECT_TRUE(plat_get_menu_state(m, PLAT_SC_CLOSE, PLAT_MF_BYCOMMAND) & int(PLAT_MF_GRAYED));
}

TEST_F(Framework, ListWindowShowsThirtyRowsAndSkipsHiddenEntries)
{
    // One title, then 40 items of which item5 has a value starting with "$". The title and the
    // hidden item are not shown, which leaves 39 entries in the box, more than the 30 rows of its
    // height.
    std::vector<std::pair<std::string, std::string>> items = {{"@Title", ""}};
    for (int i = 0; i < 40; ++i)
        items.emplace_back("item" + std::to_string(i), i == 5 ? "$hidden" : std::to_string(i));
    set_list(items);
    list_window_fill(1);
    const plat_hwnd box = window_slots[4].second_child;
    EXPECT_EQ(plat_send_message(box, PLAT_LB_GETCOUNT, 0, 0), 39);
    plat_rect r;
    plat_get_window_rect(box, &r);
    EXPECT_EQ(r.height(), frame_state.fixed_height * 30 + 2);
    // The longest names, such as "item39", have 6 characters and the box is given 7 character
    // widths plus the scroll bar, but at least 100 pixels.
    EXPECT_EQ(r.width(), std::max(100, 7 * frame_state.fixed_x_width +
                                           plat_get_system_metric(PLAT_SM_CXVSCROLL)));
    EXPECT_EQ(window_slots[4].state, 1u);
    EXPECT_EQ(window_slots[4].min_track_width, window_slots[4].max_track_width);
    // choosing the sixth shown entry skips the hidden one
    list_item_choose(6, 0, 1);
    EXPECT_EQ(take_queued(), "item6");
    list_window_fill(0);
    EXPECT_EQ(window_slots[4].state, 0u);
    EXPECT_EQ(chosen_list_item, 0);
}

TEST_F(Framework, ListChoicesBecomeCommandLines)
{
    // The text in braces is what a choice enters, and an entry without braces enters its whole
    // name. The underscore before the closing brace marks the edit-only entry and is not part of
    // the text.
    set_list({{"@Title", ""},
              {"{lens_new} New lens", "1"},
              {"plain", "2"},
              {"{set_value_} Edit first", "3"}});
    // n is the entry's number without the title, and queued tells whether the text is expected on
    // the main loop's queue or in the command box.
    struct row {
        int n, by_index, execute;
        const char* text;
        bool queued;
    };
    const row rows[] = {
        {1, 0, 0, "lens_new", false},  // the title is not an entry
        {2, 1, 1, "lens_new", true},   // menu command after its menu-select: the box's text runs
        {2, 0, 1, "plain", true},
        {3, 0, 1, "set_value", false},  // edit-only: never entered
    };
    // The rows build on each other: the first one leaves "lens_new" in the command box, and the
    // second, with by_index set, runs what it finds there.
    for (const row& r : rows) {
        list_item_choose(r.n, r.by_index, r.execute);
        if (r.queued) {
            EXPECT_EQ(take_queued(), r.text) << r.n;
        } else {
            EXPECT_EQ(command_text(), r.text) << r.n;
        }
        // After a queued row this shows that the line was queued just once; after the others it
        // shows that nothing was queued at all.
        EXPECT_EQ(take_queued(), "") << r.n;
        EXPECT_EQ(chosen_list_item, r.n);
    }
    // the caret of an edit-only item sits at the end of the text
    const plat_lresult sel =
        plat_send_message(plat_combo_edit(frame_state.command_box), PLAT_EM_GETSEL, 0, 0);
    // The message packs the start of the selection into the low word and its end into the high
    // word. Both being 9, the length of "set_value", means an empty selection behind the last
    // character.
    EXPECT_EQ(plat_loword(std::uintptr_t(sel)), 9u);
    EXPECT_EQ(plat_hiword(std::uintptr_t(sel)), 9u);
    list_choice_clear();
    EXPECT_EQ(chosen_list_item, 0);
}

TEST_F(Framework, ListWindowKeysMoveTheChoice)
{
    std::vector<std::pair<std::string, std::string>> items;
    // The names count from 1 and the values from 0, so the number in a name equals the choice
    // number expected below.
    for (int i = 0; i < 10; ++i) items.emplace_back("e" + std::to_string(i + 1), std::to_string(i));
    set_list(items);
    list_window_fill(1);
    list_window_key(PLAT_VK_DOWN);  // no choice yet: the middle of the page
    EXPECT_EQ(chosen_list_item, 5);
    list_window_key(PLAT_VK_DOWN);
    EXPECT_EQ(chosen_list_item, 6);
    EXPECT_EQ(command_text(), "e6");
    list_window_key(PLAT_VK_NEXT);
    EXPECT_EQ(chosen_list_item, 10);  // clamped to the list
    list_window_key(PLAT_VK_PRIOR);
    EXPECT_EQ(chosen_list_item, 1);
    // The list box counts from 0 and chosen_list_item from 1, so the first entry is 0 here and 1
    // above.
    EXPECT_EQ(plat_send_message(window_slots[4].second_child, PLAT_LB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(take_queued(), "");  // keys only put the text into the command line
}

TEST_F(Framework, BringingTheTopSlotAgainDoesNotRedraw)
{
    window_framework_service.window_slot_show(1, 2);
    bring_slot_to_top(2);
    EXPECT_EQ(top_slot, 2);
    const plat_hwnd area = window_slots[2].client_area;
    // The area is marked as needing a paint by hand. If raising the slot that is already on top
    // painted it, the mark would be gone.
    plat_invalidate_rect(area, nullptr, true);
    bring_slot_to_top(2);
    plat_rect r;
    EXPECT_TRUE(plat_get_update_rect(area, &r, false));  // still waiting for its paint
    // Window 1 has to come to the top in between; otherwise the next call for slot 2 would again
    // find it on top and leave the pending paint alone.
    window_framework_service.window_slot_show(1, 1);
    bring_slot_to_top(1);
    EXPECT_EQ(plat_send_message(frame_state.mdi_client, PLAT_WM_MDIGETACTIVE, 0, 0),
              plat_lresult(window_slots[1].window));
    bring_slot_to_top(2);
    EXPECT_FALSE(plat_get_update_rect(area, &r, false));  // raised and painted at once
}

TEST_F(Framework, ActivatingATextWindowMakesItTheOutputTarget)
{
    window_framework_service.window_slot_show(1, 1);
    window_framework_service.window_slot_show(1, 2);  // shown last: the MDI client activates it
    EXPECT_EQ(active_text_window, 2);
    EXPECT_EQ(txt_window, 2);
    EXPECT_EQ(plat_get_focus(),
              plat_combo_edit(frame_state.command_box));  // the command box's edit field
    // Only an activation message is sent here, with no call to the output code, so the change of
    // active_text_window comes from the window procedure's handling of it.
    plat_send_message(frame_state.mdi_client, PLAT_WM_MDIACTIVATE, window_slots[1].window, 0);
    EXPECT_EQ(active_text_window, 1);
}

TEST_F(Framework, PenColoursFollowTheBackground)
{
    struct row {
        int white, pen, r;
    };
    // On black, pen 1 is white and pen 300 comes back black like pen 0; on white, pens 5 and -1
    // come back white like pen 0. A pen number without a colour thus gives the background instead
    // of reading past the table.
    const row rows[] = {{0, 0, 0},   {0, 1, 255}, {0, 300, 0},
                        {1, 0, 255}, {1, 5, 255}, {1, -1, 255}};
    for (const row& rw : rows) {
        frame_switches.graphics_white_bkgnd = rw.white;
        // The palette is built again after each change of the switch and before pen_rgb is asked.
        palette_build();
        int r, g, b;
        pen_rgb(rw.pen, &r, &g, &b);
        EXPECT_EQ(r, rw.r) << rw.white << " " << rw.pen;
        EXPECT_EQ(g, rw.r);
    }
    EXPECT_EQ(pen_count, 1);  // no pen colour list without the list table
}

int g_answer = 0;
std::string g_caption, g_text;
// Stands in for the user: records the caption and text of the box and returns the answer set in
// g_answer. The policy is a plain function, so the test reaches it through these globals.
int policy(const char* caption, const char* text, int, void*)
{
    g_caption = caption;
    g_text = text;
    return g_answer;
}

// The yes/no/cancel box puts the answer that keeps the work on the default button (Enter) and
// takes the one that leaves the files for nobody: a save question's Enter saves, its end of
// input does not.
TEST_F(Framework, AQuestionsDefaultButtonKeepsTheWorkAndNobodyChangesAFile)
{
    // Static because the lambda below must convert to a plain function pointer and so cannot
    // capture a local variable.
    static int style = 0;
    plat_set_message_box_policy(
        [](const char*, const char*, int s, void*) -> int {
            style = s;
            return PLAT_IDYES;
        },
        nullptr);
    // The first two columns use the box's own answers: 0 for yes, 1 for no and -9999 for cancel.
    // With {0, 1}, Enter means yes while the end of input means no.
    const struct {
        int keep_work, keep_files, enter, nobody;
    } cases[] = {{0, 1, PLAT_IDYES, PLAT_IDNO},
                 {1, 1, PLAT_IDNO, PLAT_IDNO},
                 {-9999, -9999, PLAT_IDCANCEL, PLAT_IDCANCEL},
                 {0, -9999, PLAT_IDYES, PLAT_IDCANCEL}};
    for (const auto& c : cases) {
        // The result is 0 in each case because the policy answers yes; the two defaults only
        // change the style that is examined next.
        EXPECT_EQ(yes_no_cancel_box(0, c.keep_work, c.keep_files), 0);
        EXPECT_EQ(plat_message_box_default_button(style), c.enter) << c.keep_work;
        EXPECT_EQ(plat_message_box_default_answer(style), c.nobody) << c.keep_files;
    }
    // The policy outlives the test, so it is taken out again before another test can meet it.
    plat_set_message_box_policy(nullptr, nullptr);
}

TEST_F(Framework, QuestionBoxesMapTheirAnswers)
{
    plat_set_message_box_policy(policy, nullptr);
    struct row {
        int answer, yes_no, ok;
    };
    // Each platform answer goes through both boxes. The first box gives 0 for yes, 1 for no and
    // -9999 for the rest, even for OK; the second gives 0 for OK alone and -9999 for yes, no and
    // cancel.
    const row rows[] = {{PLAT_IDYES, 0, -9999},
                        {PLAT_IDNO, 1, -9999},
                        {PLAT_IDCANCEL, -9999, -9999},
                        {PLAT_IDOK, -9999, 0}};
    for (const row& r : rows) {
        g_answer = r.answer;
        EXPECT_EQ(yes_no_cancel_box(0, 1, 1), r.yes_no);
        // The mark of an open question must be back at 0 once the box has returned, whatever the
        // answer was.
        EXPECT_EQ(modal_question, 0);
        EXPECT_EQ(ok_cancel_box("save %s?", "lens.len"), r.ok);
        EXPECT_EQ(g_text, "save lens.len?");
    }
    EXPECT_EQ(frame_state.splash, 0u);  // the OK/Cancel box closes the splash
    plat_set_message_box_policy(nullptr, nullptr);
    EXPECT_EQ(show_context_help(8191), -100);
    EXPECT_EQ(show_context_help(0), -100);
}

TEST_F(Framework, SplashTimerEndsTheSplashPhase)
{
    // The frame from SetUp is thrown away so that create_main_window can run from the start. The
    // clock is frozen before that, so the splash timer begins at a known time and moves only by
    // the advances below.
    plat_window_reset();
    window_framework_reset();
    plat_freeze_clock(true);
    create_main_window("", 1);
    ASSERT_NE(frame_state.splash, 0u);
    EXPECT_NE(frame_state.splash_timer, 0u);
    EXPECT_TRUE(plat_is_window_visible(frame_state.splash));
    plat_rect r;
    plat_get_window_rect(frame_state.splash, &r);
    EXPECT_EQ(r.width(), 600);  // no picture: the first size stays
    plat_msg m;
    // One millisecond before the timer is due: after 999 the timer must still be set, and the one
    // more that follows makes it 1000 and ends it.
    plat_advance_clock(999);
    while (plat_peek_message(&m, 0, 0, 0, PLAT_PM_REMOVE)) plat_dispatch_message(&m);
    EXPECT_NE(frame_state.splash_timer, 0u);
    plat_advance_clock(1);
    while (plat_peek_message(&m, 0, 0, 0, PLAT_PM_REMOVE)) plat_dispatch_message(&m);
    // The timer's end clears only the timer; the splash window itself is taken down by
    // splash_close.
    EXPECT_EQ(frame_state.splash_timer, 0u);
    splash_close();
    EXPECT_EQ(frame_state.splash, 0u);
    splash_close();  // nothing left to close
}

TEST_F(Framework, SplashTakesTheSizeOfItsPicture)
{
    plat_window_reset();
    window_framework_reset();
    plat_dib dib;
    dib.width = 40;
    dib.height = 20;
    // A row of 40 pixels with 3 bytes each is 120 bytes, already a multiple of 4, so the bitmap
    // needs no padding at the row ends.
    dib.bits.assign(std::size_t(40 * 3) * 20, '\x40');
    plat_register_bitmap_resource("SplashBMP", dib);
    create_main_window("", 1);
    plat_rect r;
    plat_get_window_rect(frame_state.splash, &r);
    // The window is one pixel larger than the picture on each side: 40 by 20 becomes 42 by 22.
    EXPECT_EQ(r.width(), 42);
    EXPECT_EQ(r.height(), 22);
    const int sx = plat_get_system_metric(PLAT_SM_CXSCREEN),
              fx = plat_get_system_metric(PLAT_SM_CXFULLSCREEN);
    // With a screen and a full-screen width of 1000 each, this gives 1000 - 520 - 1 = 479, and the
    // 42 pixels end at 521, centred on 500.
    EXPECT_EQ(r.left, sx - (fx + 40) / 2 - 1);
    // Forces the paint now, as the pixels are read straight from the window's raster on the next
    // line.
    plat_update_window(frame_state.splash);
    EXPECT_EQ(plat_window_raster(frame_state.splash)->pixel(5, 5), plat_rgb(0x40, 0x40, 0x40));
}

TEST_F(Framework, ShellFontsComeFromTheFontFile)
{
    // records of 32 bytes role name and a 60-byte logical font; the first match wins
    const std::string path = ::testing::TempDir() + "fonts.bin";
    // Builds one 92-byte record: the role padded with zeros to 32 bytes, then the logical font.
    // Height and weight are written lowest byte first, so a height of -20 becomes EC FF FF FF and
    // the weight 400 becomes 90 01.
    auto record = [](const char* role, int height, unsigned char pitch) {
        std::string r(92, '\0');
        std::memcpy(&r[0], role, std::strlen(role));
        for (int i = 0; i < 4; ++i) r[32 + i] = char((unsigned(height) >> (8 * i)) & 0xFF);
        r[32 + 16] = char(400 & 0xFF);
        r[32 + 17] = char(400 >> 8);
        r[32 + 27] = char(pitch);
        std::memcpy(&r[32 + 28], "Mono", 4);
        return r;
    };
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The second "fixed" record must lose to the first, and the 40 bytes at the end are less than
    // a record, so the reader has to stop there without taking them for a font.
    const std::string bytes = record("variable", -15, 2) + record("fixed", -20, 1) +
                              record("fixed", -30, 1) + std::string(40, 'x');
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::snprintf(frame_state.font_file, sizeof frame_state.font_file, "%s", path.c_str());
    struct row {
        const char* role;
        int stock;
        int height;
    };
    // The first two roles are found in the file. "other" has no record and a null role names none,
    // so these get the height of the stock font passed in, -13 or -12.
    const row rows[] = {{"fixed", PLAT_ANSI_FIXED_FONT, -20},
                        {"variable", PLAT_SYSTEM_FONT, -15},
                        {"other", PLAT_SYSTEM_FONT, -13},
                        {nullptr, PLAT_ANSI_FIXED_FONT, -12}};
    for (const row& r : rows) {
        plat_logfont lf;
        ASSERT_TRUE(plat_get_font_logfont(font_load(r.role, r.stock), &lf));
        EXPECT_EQ(lf.height, r.height) << (r.role ? r.role : "none");
    }
    std::snprintf(frame_state.font_file, sizeof frame_state.font_file, "%s",
                  "/nonexistent/fonts.bin");
    plat_logfont lf;
    plat_get_font_logfont(font_load("fixed", PLAT_ANSI_FIXED_FONT), &lf);
    EXPECT_EQ(lf.height, -12);  // a missing file: the stock font
}

TEST_F(Framework, PrintfMessageAddsALineToTheOutput)
{
    window_framework_service.window_slot_show(1, 1);
    const char* text = "from the optimiser %d";  // printed as it stands, never as a format
    // The message carries the address of the text. It is sent, not posted, so it has been handled
    // before the call returns and the text need not live any longer.
    plat_send_message(frame_state.frame, frame_state.printf_message, 0, plat_lparam(text));
    // The message leaves its text on an open line; the newline finishes it, and only then does
    // line_count show it.
    print_newline();
    ASSERT_EQ(text_windows[1].line_count, 1);
    EXPECT_STREQ(text_window_line(1, 0), "from the optimiser %d");
}

TEST_F(Framework, SwitchingTextWindowsFinishesTheLineInTheOldOne)
{
    window_framework_service.window_slot_show(1, 1);
    // No newline follows, so the line is still open when the output moves to window 2. It has to
    // be completed in window 1 and must not run on into the next window's first line.
    print_text("begun in window 1");
    text_window_activate(2, 0, 0);
    EXPECT_EQ(output_slot, 2);
    ASSERT_EQ(text_windows[1].line_count, 1);
    EXPECT_STREQ(text_window_line(1, 0), "begun in window 1");
    print_line("in window 2");
    ASSERT_EQ(text_windows[2].line_count, 1);
    EXPECT_STREQ(text_window_line(2, 0), "in window 2");
}

TEST_F(Framework, SpreadsheetGrowsAroundItsCommandStrip)
{
    sheet_window_show(5, 1);
    EXPECT_TRUE(flag_test(flag::spreadsheet_shown));
    EXPECT_TRUE(flag_test(flag::sheet_mode_1));
    EXPECT_EQ(window_slots[3].state, 1u);
    const text_window_record& r = text_windows[3];
    plat_rect c, area;
    plat_get_client_rect(window_slots[3].window, &c);
    EXPECT_EQ(c.height(), frame_state.command_strip_height + 5 * r.line_height);
    plat_get_client_rect(window_slots[3].client_area, &area);
    // The formula counts a row more than fits and forgives 4 missing pixels. With a line height of
    // 20, for example, 96 usable pixels give 100 / 20 + 1 = 6 rows, but 95 give 99 / 20 + 1 = 5.
    EXPECT_EQ(r.visible_rows, (area.height() - r.top_margin + 4) / r.line_height + 1);
    // Zero rows are raised to the least height of two, and the zero mode clears the flag that the
    // call above had set.
    sheet_window_size(0, 0);  // two rows, two pixels less
    plat_get_client_rect(window_slots[3].window, &c);
    EXPECT_EQ(c.height(), frame_state.command_strip_height + 2 * r.line_height - 2);
    EXPECT_FALSE(flag_test(flag::sheet_mode_1));
    sheet_window_hide();
    EXPECT_FALSE(flag_test(flag::spreadsheet_shown));
    // Hiding the sheet hands the output back to the active text window, so later lines do not go
    // to a hidden one.
    EXPECT_EQ(output_slot, active_text_window);
}

// A window that cannot be made, or a slot that holds no text window, is said as such, not as
// a lack of memory.
TEST_F(Framework, AWindowThatCannotBeMadeIsSaidSo)
{
    // The frame, the list window and a graphic window: none of these slots is a text window's, and
    // they are refused while the classes are still registered, so the message can only be about
    // the slot.
    for (const int slot : {0, 4, 7})
        EXPECT_EQ(text_window_create(slot, 1999, 10, 0), msg_no_text_window_slot) << slot;
    windows_teardown();  // the window classes are gone: no window of theirs can be created
    EXPECT_EQ(gfx_window_create(7), msg_window_not_created);
    // Slot 2 is a proper text window slot, so it passes the slot check and fails at the creation
    // of the window, with the other message.
    EXPECT_EQ(text_window_create(2, 1999, 10, 0), msg_window_not_created);
}

TEST_F(Framework, TeardownLeavesNoClassesBehind)
{
    // Teardown must destroy the windows as well as unregister their classes; the main, text and
    // "ZizUvu_totd" classes are looked up as samples.
    windows_teardown();
    EXPECT_FALSE(plat_is_window(window_slots[1].window));
    for (const char* cls : {"ZizUvu_main", "ZizUvu_text", "ZizUvu_totd"})
        EXPECT_FALSE(plat_get_class_info(cls, nullptr)) << cls;
}

}  // namespace
