// The popup menus of the output windows over the program's tables: which entries each list
// provider shows, greys or removes for the window's state, and what a choice carries out
// when the popup is answered through its console form.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/history.h"
#include "app/output_popups.h"
#include "app/popup_menus.h"
#include "app/spreadsheet_levels.h"
#include "output/graphic_mouse.h"
#include "output/graphics_context.h"
#include "output/sheet_cells.h"
#include "output/text_window.h"
#include "output/window_slots.h"
#include "platform/popup_menu.h"
#include "platform/window.h"
#include "runtime/arguments.h"
#include "runtime/flags.h"
#include "runtime/lists.h"
#include "runtime/messages.h"
#include "runtime/startup.h"
#include "runtime/text_output.h"
#include "tests/support/headless_start.h"
#include "tests/support/test_dir.h"

namespace {

// The current list as the popup shows it: the keys in order, a greyed entry with "!", a
// checked one with "*", a submenu head with its count as "key$n".
std::string shown()
{
    std::string out;
    for (int k = 0; k < current_list_count; ++k) {
        const std::string name = list_item_names[size_t(k)];
        const char* value = list_item_values[size_t(k)];
        std::string key = name.substr(1, name.find('}') - 1);
        if (value && std::strcmp(value, popup_item_disabled) == 0) key = "!" + key;
        else if (value && value[0] == '$') key += value;
        if (name.size() > 5 && name[5] == '*') key = "*" + key;
        out += (out.empty() ? "" : " ") + key;
    }
    return out;
}

// The next popup is answered with this line through the console form.
std::string popup_answer;
std::string popup_listing;

unsigned answer_popup(plat_hmenu menu, void*)
{
    std::FILE* in = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::fputs(popup_answer.c_str(), in);
    std::rewind(in);
    const unsigned id = plat_popup_menu_console(menu, in, err);
    std::rewind(err);
    popup_listing.clear();
    for (char line[256]; std::fgets(line, sizeof line, err);) popup_listing += line;
    std::fclose(in);
    std::fclose(err);
    return id;
}

class OutputPopups : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        namespace fs = std::filesystem;
        const fs::path data = test_process_dir("vk_popups_data");
        headless_start({.data = data, .report = headless_quiet});
        output_popups_install();
        argument_prompt_service.prompt = prompt_argument_loop;
        plat_set_popup_menu_policy(answer_popup, nullptr);
    }
    static void TearDownTestSuite()
    {
        plat_set_popup_menu_policy(nullptr, nullptr);
        argument_prompt_service.prompt = nullptr;
        std::filesystem::remove_all(test_process_dir("vk_popups_data"));
    }
    void SetUp() override
    {
        std::fill(std::begin(flag_bits), std::end(flag_bits), 0);
        graphics_reset_all();
        for (window_slot& s : window_slots) std::memset(s.toolbars, 0, sizeof s.toolbars);
        output_popup = output_popup_state{};
        gr_output_window = 1;
        popup_answer.clear();
        sheet_posted_code = sheet_posted_argument = 0;
    }
};

TEST_F(OutputPopups, GraphicWindowEntriesFollowLockCommandZoomPictureAndToolbar)
{
    const struct {
        bool locked;
        const char* text;
        int command;
        int zoom;
        bool picture, toolbar, dialog;
        const char* expected;
    } cases[] = {
        // a locked window offers unlock, not lock, and cannot run or repeat its command
        {true, "draw_lens", 40, 1000, true, false, false,
         "!run !rpt zin !zou !unz cen prt mtf fil ulk stb clr"},
        {false, "draw_lens", 40, 1000, true, false, false,
         "run rpt zin !zou !unz cen prt mtf fil lck stb clr"},
        // no stored command; fully zoomed in; no picture; a toolbar shown
        {false, "", 0, 16000, false, true, false,
         "!run !rpt !zin zou unz cen !prt !mtf !fil lck ntb clr"},
        // an open command dialog greys both command entries
        {false, "draw_lens", 40, 2000, true, false, true,
         "!run !rpt zin zou unz cen prt mtf fil lck stb clr"},
    };
    for (const auto& c : cases) {
        graphic_context& g = graphics.contexts[1];
        g.command.locked = c.locked;
        g.command.command_text = c.text;
        g.command.command_number = c.command;
        g.zoom = std::int16_t(c.zoom);
        c.picture ? flag_set(flag::picture_present) : flag_clear(flag::picture_present);
        c.dialog ? flag_set(flag::command_dialog_open) : flag_clear(flag::command_dialog_open);
        window_slots[SLOT_GRAPHIC_FIRST].toolbars[0] = c.toolbar ? 6 : 0;
        ASSERT_EQ(gr_window_menu_cmd(), 0);
        EXPECT_EQ(shown(), c.expected) << c.locked << " " << c.zoom;
    }
}

TEST_F(OutputPopups, TextWindowEntriesFollowTextSelectionAndToolbar)
{
    const struct {
        bool text;
        int anchor, end;
        bool toolbar;
        const char* expected;
    } cases[] = {
        // without a selection the selection's copy entries go and its print entry greys
        {true, -1, -1, false,
         "pra prt !prs cpa$2 ca0 ca1 cpt$2 ct0 ct1 !cps fla flt !fls !bkg !tcl pgm log ech stb "
         "clr txt"},
        {true, 3, 5, true,
         "pra prt prs cpa$2 ca0 ca1 cpt$2 ct0 ct1 cps$2 cs0 cs1 fla flt fls bkg$2 bk0 bk1 tcl$2 "
         "tc0 tc1 pgm log ech ntb clr txt"},
        // an end without an anchor is no selection
        {true, -1, 5, false,
         "pra prt !prs cpa$2 ca0 ca1 cpt$2 ct0 ct1 !cps fla flt !fls !bkg !tcl pgm log ech stb "
         "clr txt"},
        {false, -1, -1, false,
         "!pra !prt !prs !cpa !cpt !cps !fla !flt !fls !bkg !tcl pgm log ech stb clr txt"},
    };
    active_text_window = 1;
    for (const auto& c : cases) {
        c.text ? flag_set(flag::text_has_lines) : flag_clear(flag::text_has_lines);
        text_windows[1].sel_anchor = c.anchor;
        text_windows[1].sel_end = c.end;
        window_slots[SLOT_TEXT_1].toolbars[2] = c.toolbar ? 2 : 0;
        ASSERT_EQ(text_window_menu_cmd(), 0);
        EXPECT_EQ(shown(), c.expected) << c.text << " " << c.anchor;
    }
    text_windows[1].sel_anchor = text_windows[1].sel_end = -1;
}

TEST_F(OutputPopups, SheetEntriesFollowTheSheetFlagsAndTheSelection)
{
    const struct {
        bool surface_rows, fixed, selected, started, group, paste;
        const char* expected;
    } cases[] = {
        // a sheet without row commands: the edit entries only, greyed without a selection
        {false, false, false, true, false, false, "!cut !cpy !pst ins ina !del !rev"},
        {false, true, true, true, false, true, "cut cpy pst"},
        // the surface sheet without a selection: the group entries grey, or go when the
        // start-up flag is clear
        {true, false, false, true, false, false,
         "!cut !cpy !pst ins ina !del !rev !inv !grp !ngr !dis cat fil !scl efl eft efb"},
        {true, false, false, false, false, false,
         "!cut !cpy !pst ins ina !del !rev !inv !grp !dis cat fil !scl efl eft efb"},
    };
    for (const auto& c : cases) {
        c.surface_rows ? flag_set(flag::surface_sheet_open) : flag_clear(flag::surface_sheet_open);
        c.fixed ? flag_set(flag::sheet_rows_fixed) : flag_clear(flag::sheet_rows_fixed);
        c.selected ? flag_set(flag::row_range_mode) : flag_clear(flag::row_range_mode);
        c.started ? flag_set(flag::started) : flag_clear(flag::started);
        c.group ? flag_set(flag::group_selected) : flag_clear(flag::group_selected);
        c.paste ? flag_set(flag::row_clipboard_filled) : flag_clear(flag::row_clipboard_filled);
        ASSERT_EQ(spreadsheet_menu_cmd(), 0);
        EXPECT_EQ(shown(), c.expected) << c.surface_rows << c.fixed << c.selected;
    }
}

TEST_F(OutputPopups, AGraphicChoiceIsCarriedOutAndAGreyedOneIsNot)
{
    gr_create_context(1, 200, 100, 0);
    graphic_context& g = graphics.contexts[1];
    g.command.locked = 1;
    g.command.command_text = "draw_lens";
    g.command.command_number = 40;
    flag_set(flag::picture_present);
    // the locked window's command entry is greyed: choosing it does nothing
    popup_answer = "Run the window's command\n";
    gr_window_popup(1, 100, 50);
    EXPECT_NE(popup_listing.find("Run the window's command (greyed)"), std::string::npos)
        << popup_listing;
    EXPECT_EQ(popup_listing.find("Lock the window"), std::string::npos) << popup_listing;
    EXPECT_EQ(g.command.locked, 1);
    popup_answer = "Unlock the window\n";
    gr_window_popup(1, 100, 50);
    EXPECT_EQ(g.command.locked, 0);
    // zoom in doubles the zoom, zoom out halves it again; an empty answer changes nothing
    popup_answer = "Zoom in\n";
    gr_window_popup(1, 100, 50);
    EXPECT_EQ(g.zoom, 2000);
    popup_answer = "\n";
    gr_window_popup(1, 100, 50);
    EXPECT_EQ(g.zoom, 2000);
    popup_answer = "Zoom out\n";
    gr_window_popup(1, 100, 50);
    EXPECT_EQ(g.zoom, 1000);
    // the popup point is gone after the popup
    EXPECT_EQ(output_popup.graphic, 0);
}

// Running the window's stored text from its popup records its printed values from the ring row
// the run started at: the rows of the user's own values before it are not pushed along.
TEST_F(OutputPopups, RunningTheWindowCommandKeepsTheOutputRingWhereItWas)
{
    gr_create_context(1, 200, 100, 0);
    graphic_context& g = graphics.contexts[1];
    g.command.command_text = "printf(\"%.3f\\n\", 2.5)";
    g.command.command_number = 40;
    flag_set(flag::picture_present);
    outbuf_append(1, 0, 0.0);
    print_real(7.0);
    print_newline();
    const outbuf_window_state before = outbuf_state(active_text_window);
    popup_answer = "Run the window's command\n";
    gr_window_popup(1, 100, 50);
    const outbuf_window_state after = outbuf_state(active_text_window);
    EXPECT_EQ(after.current_row, before.current_row);
    EXPECT_EQ(after.block_start, before.block_start);
    EXPECT_FALSE(flag_test(flag::output_suppressed));
}

TEST_F(OutputPopups, TheSheetPopupDefersItsRowCommands)
{
    // a sheet level is open; without a selection Insert and Insert after go to the main loop
    const int depth = sheet_depth;
    sheet_depth = 1;
    const struct {
        const char* answer;
        int code, argument;
    } cases[] = {{"Insert\n", 1, 0}, {"Insert after\n", 1, 1}, {"Delete\n", 0, 0}, {"\n", 0, 0}};
    for (const auto& c : cases) {
        sheet_posted_code = sheet_posted_argument = 0;
        popup_answer = c.answer;
        spreadsheet_popup(SLOT_SHEET, 10, 10);
        EXPECT_EQ(sheet_posted_code, c.code) << c.answer;
        EXPECT_EQ(sheet_posted_argument, c.argument) << c.answer;
    }
    // without an open level nothing is asked
    sheet_depth = 0;
    popup_listing = "untouched";
    popup_answer = "Insert\n";
    spreadsheet_popup(SLOT_SHEET, 10, 10);
    EXPECT_EQ(popup_listing, "untouched");
    sheet_depth = depth;
}

}  // namespace
