// The catalog preview window and the output redirection into it.
#include "app/catalog_view.h"

#include <algorithm>

#include "app/catalog_view_services.h"
#include "app/command_line.h"
#include "app/graphic_window_services.h"
#include "app/message_line.h"
#include "app/spreadsheet_levels.h"
#include "app/toolbar_strips.h"
#include "app/window_framework.h"
#include "lensfile/lens_catalog.h"
#include "numeric/memory.h"
#include "output/graphics_context.h"
#include "output/text_selection.h"
#include "output/text_window.h"
#include "output/window_slots.h"
#include "runtime/message_table.h"
#include "runtime/messages.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "messages/sheet_labels.h"
#include "messages/window.h"

namespace {

// Graphic window of the preview's drawing.
constexpr int preview_graphic_window = 34;
constexpr int button_strip_height = 24;
// The three buttons take the numbers 1020, 1021 and 1022 from left to right.
constexpr int first_button_id = 1020;
constexpr std::uint32_t popup_style = PLAT_WS_POPUP | PLAT_WS_CAPTION | PLAT_WS_SYSMENU;

// The saved output and graphic window mean something only while redirected is true. The callback
// outlasts the redirection, because clicks are passed on only after output has gone back.
struct preview_state {
    bool redirected = false;
    int saved_output = OUTPUT_TEXT_1;
    int saved_graphic = 0;
    catalog_view_callback callback = nullptr;
    bool sheet_active = false;
    plat_hwnd list_area = 0, sheet_area = 0, label_strip = 0, button_strip = 0;
};
preview_state preview;

plat_hwnd child(const char* cls, std::uint32_t style, int x, int y, int w, int h, plat_hwnd parent,
                int id = 0)
{
    return plat_create_window(0, cls, "", PLAT_WS_CHILD | style, x, y, w, h, parent,
                              std::uintptr_t(id), frame_state.instance, nullptr);
}

int metric(int m) { return plat_get_system_metric(m); }

}  // namespace

// Builds everything from the font's cell size: the children are measured and placed first, and the
// popup, created with no size, gets its fixed size at the end. The first step that fails ends the
// build with its error.
int catalog_view_create(int list_lines, int list_rows, int list_columns, int label_lines,
                        int sheet_rows, int sheet_columns)
{
    auto& fs = frame_state;
    window_slot& s = window_slots[SLOT_CATALOG];
    slot_being_created = SLOT_CATALOG;
    s.state = 0;
    // At least one line keeps the count of newlines for the label's text below from going
    // negative.
    label_lines = std::clamp(label_lines, 1, 5);
    s.window = plat_create_window(PLAT_WS_EX_DLGMODALFRAME, "ZizUvu_gftxt", "", popup_style, 0, 0,
                                  0, 0, fs.frame, 0, fs.instance, nullptr);
    if (!s.window) return msg_window_not_created;
    s.outer_window = s.window;
    const int lh = fs.fixed_height, cw = fs.fixed_x_width;
    // Copies, because the size calculation gets their addresses and may change them; the sheet's
    // text window is set up with the counts as given.
    int columns = sheet_columns, rows = sheet_rows, sheet_w = 0, sheet_h = 0;
    text_window_size_from_cells(cw, lh, &columns, &rows, &sheet_w, &sheet_h);
    // With a line height of 16, 10 rows and borders of 1 pixel, the list is 17 * 10 + 2 + 4 = 176
    // high.
    const int list_h = (lh + 1) * list_rows + 2 * metric(PLAT_SM_CYBORDER) + 4;
    const int list_w =
        metric(PLAT_SM_CXVSCROLL) + list_columns * cw + 2 * metric(PLAT_SM_CXBORDER) + 4;
    const int client_h = list_h + sheet_h + button_strip_height;
    const int label_h = lh * label_lines + 6;
    // The sheet's width sets the width of the popup, and the drawing gets what the list leaves of
    // it, at least 1 pixel when the list is the wider.
    const int draw_w = std::max(sheet_w - list_w, 1);
    // This comes down to the list's height less the label's: a list of 176 and a label of two
    // 16-pixel lines (38) leave 138 for the drawing.
    const int draw_h = std::max(client_h - label_h - sheet_h - button_strip_height, 1);
    const int draw_outer_w = draw_w + metric(PLAT_SM_CXBORDER);

    // the drawing with the label below it, the list beside both
    s.client_area = child("ZizUvu_gmtdr", PLAT_WS_VISIBLE | PLAT_WS_BORDER, 0, 0, draw_outer_w,
                          draw_h, s.window);
    preview.label_strip = strip_create(s.window, 0);
    if (!s.client_area || !preview.label_strip) return msg_window_not_created;
    plat_move_window(preview.label_strip, 0, draw_h, draw_w, label_h, true);
    // The text starts as bare newlines, two for three lines, so the label holds its full number of
    // lines from the start.
    s.second_child = label_create(
        preview.label_strip, std::string(size_t(label_lines - 1), '\n').c_str(), fs.fixed_font);
    if (s.second_child) plat_move_window(s.second_child, 1, 3, draw_w - 2, label_h - 4, true);
    preview.list_area = child("ZizUvu_gmtsc", PLAT_WS_VISIBLE | PLAT_WS_BORDER | PLAT_WS_VSCROLL,
                              draw_outer_w, 0, list_w, list_h, s.window);
    if (!preview.list_area) return msg_window_not_created;
    const text_font_info fi{fs.fixed_font, fs.fixed_ascent, cw, lh};
    if (const int rc =
            text_window_init(preview.list_area, 0, fi, list_lines, list_rows, list_columns);
        rc != 0)
        return rc;

    // the OK, Cancel and Help buttons, then the sheet area
    const int width = draw_outer_w + list_w;
    preview.button_strip = strip_create(s.window, 0);
    if (!preview.button_strip) return msg_window_not_created;
    plat_move_window(preview.button_strip, 0, list_h, width, button_strip_height, true);
    for (int i = 0; i < 3; ++i) {
        // Each button is 20 wide and starts 20 after the last, at x = 2, 22 and 42.
        const plat_hwnd b = child("BUTTON", PLAT_WS_VISIBLE | PLAT_BS_OWNERDRAW, 2 + 20 * i, 3, 20,
                                  19, preview.button_strip, first_button_id + i);
        if (!b) return msg_window_not_created;
        // The buttons are owner-drawn, so each carries the handle of its bitmap in its user data.
        plat_set_window_long(b, PLAT_GWL_USERDATA, std::intptr_t(fs.command_bitmaps[i]));
        // The message numbers go down from msg_ok, one for each button. Without a tooltip control
        // the buttons simply have no tips.
        if (const plat_hwnd tips = tooltip_control())
            plat_send_message(tips, PLAT_TTM_ADDTOOL, 0, plat_lparam(message_text(msg_ok - i)));
    }
    preview.sheet_area = child("ZizUvu_tarea", PLAT_WS_VISIBLE, 0, list_h + button_strip_height,
                               width, sheet_h, s.window);
    if (!preview.sheet_area) return msg_window_not_created;
    plat_select_object(plat_get_dc(preview.sheet_area), fs.fixed_font);
    // The sheet's row count serves as both its lines and its visible rows, while the list takes a
    // separate number for each.
    if (const int rc =
            text_window_init(preview.sheet_area, 4, fi, sheet_rows, sheet_rows, sheet_columns);
        rc != 0)
        return rc;

    // The graphic context gets the inner size of the drawing, without the border that draw_outer_w
    // includes.
    if (const int rc =
            call_or(graphic_window_service.context_create, 0, SLOT_CATALOG, draw_w, draw_h);
        rc != 0)
        return rc;

    // a fixed size: the outer rectangle of the client area
    plat_rect outer{0, 0, width, client_h};
    plat_adjust_window_rect_ex(&outer, popup_style, false, PLAT_WS_EX_DLGMODALFRAME);
    s.width = outer.width();
    s.height = outer.height();
    // Equal smallest and largest track sizes keep the user from resizing the popup, whose children
    // are placed once, here.
    s.min_track_width = s.max_track_width = s.width;
    s.min_track_height = s.max_track_height = s.height;
    plat_set_window_pos(s.window, 0, s.x, s.y, s.width, s.height,
                        PLAT_SWP_NOZORDER | PLAT_SWP_NOACTIVATE);
    return 0;
}

// Leaves the redirection on when it returns, so the caller can draw and list straight away;
// catalog_view_end must follow before clicks reach the callback.
void catalog_view_open(const char* title, int help_id, catalog_view_callback callback,
                       sheet_callback sheet)
{
    window_slot& s = window_slots[SLOT_CATALOG];
    if (!s.window) return;
    // a sheet still shown in the preview ends with it
    if (sheet) spreadsheet_end_preview_sheet();
    // A slot still at (0, 0) counts as never placed.
    if (s.x == 0 && s.y == 0) {
        // first use: below the spreadsheet's command strip, at its left edge
        plat_rect strip{};
        if (window_slots[SLOT_SHEET].strip &&
            plat_get_window_rect(window_slots[SLOT_SHEET].strip, &strip))
            plat_set_window_pos(s.window, 0, strip.left - 4, strip.bottom, 0, 0,
                                PLAT_SWP_NOSIZE | PLAT_SWP_NOZORDER | PLAT_SWP_NOACTIVATE);
    }
    // The caller that already has the preview keeps its title, callback and help topic.
    if (preview.redirected) return;
    spreadsheet_help_context_set(-help_id);
    preview.callback = callback;
    plat_set_window_text(s.window, title ? title : "");
    catalog_view_begin();
    gr_begin(1);
    text_window_reset(OUTPUT_CATALOG_LIST, 0);
    if (sheet) {
        // the level opens in the sheet area (the main loop opens it)
        preview.sheet_active = true;
        // The flag is set only when the spreadsheet accepted the new level.
        if (spreadsheet_begin(sheet, 0, 0) == 0) spreadsheet_set_flag();
    }
}

// Shows the window even when output already goes there, but saves the old targets only the first
// time. Calls do not nest: a second save would record the preview itself as the place to return
// to, and one catalog_view_end undoes any number of begins.
void catalog_view_begin()
{
    window_framework_service.window_slot_show(1, SLOT_CATALOG);
    if (preview.redirected) return;
    preview.saved_output = output_slot;
    preview.saved_graphic = graphics.current_n;
    preview.redirected = true;
    output_slot = OUTPUT_CATALOG_LIST;
    text_window_select(OUTPUT_CATALOG_LIST);
    gr_select_window(preview_graphic_window);
}

void catalog_view_end()
{
    if (!preview.redirected) return;
    preview.redirected = false;
    output_overflow = 0;
    text_window_scrollbars(OUTPUT_CATALOG_LIST);
    output_slot = preview.saved_output;
    // Of the output slots, only those from the catalog list to the catalog sheet are selected
    // again as text windows here.
    if (output_slot >= OUTPUT_CATALOG_LIST && output_slot <= OUTPUT_CATALOG_SHEET)
        text_window_select(output_slot);
    // With no graphic window current before, there is nothing to go back to and the preview's
    // stays selected.
    if (preview.saved_graphic > 0) gr_select_window(preview.saved_graphic);
}

void catalog_view_click(int x, int y)
{
    if (preview.redirected || !preview.callback) return;
    const int saved = graphics.current_n;
    // The conversion to world coordinates works on the selected graphic window, so the preview's
    // is selected for it and the earlier one put back before the callback runs.
    gr_select_window(preview_graphic_window);
    catalog_view_event e;
    gr_device_to_world(x, y, &e.x, &e.y);
    if (saved > 0) gr_select_window(saved);
    if (const int rc = preview.callback(&e); rc != 0) report_error(rc);
}

// The sheet state and the output are put back before the callback hears of the close, so what it
// prints goes to the earlier target. The window is hidden last.
void catalog_view_close()
{
    preview.sheet_active = false;
    sheet_window_type = OUTPUT_SPREADSHEET;
    if (input_mode == 4) input_mode = 0;
    catalog_view_end();
    if (preview.callback) {
        catalog_view_event e;
        e.kind = 0;
        e.code = catalog_view_close_code;
        // Unlike after a click, the callback's answer is ignored: the close goes on whatever it
        // says.
        preview.callback(&e);
    }
    prompt_label_clear(SLOT_FRAME);
    window_framework_service.window_slot_show(0, SLOT_CATALOG);
}

void catalog_view_show_list(const std::vector<std::string>& lines, int row)
{
    if (!window_slots[SLOT_CATALOG].window) return;
    // Remembers whether the redirection was already on, so that a list shown by a caller in the
    // middle of its output does not end it.
    const bool was = preview.redirected;
    catalog_view_begin();
    text_window_reset(OUTPUT_CATALOG_LIST, 0);
    // The old mark belongs to lines that are gone, so it is dropped before the new row is marked.
    marked_line = -1;
    for (const std::string& line : lines)
        text_window_add_line(OUTPUT_CATALOG_LIST, 0, line.c_str(), nullptr);
    list_window_mark_line(row);
    if (!was) catalog_view_end();
}

bool catalog_view_redirected() { return preview.redirected; }

bool catalog_view_available() { return window_slots[SLOT_CATALOG].window != 0; }

plat_hwnd catalog_view_sheet_area() { return preview.sheet_area; }

bool catalog_view_sheet_active() { return preview.sheet_active; }

void catalog_view_install()
{
    // the lens catalog that start-up reads
    fill_given(catalog_view_service,
               {.create = catalog_view_create,
                .click = catalog_view_click,
                .read_lens_catalog = [](const char* name) { read_lens_catalog(name); }});
    fill_given(lens_catalog_window_service, {.show_list = catalog_view_show_list});
}

// Only forgets the state, the window handles included; no window is destroyed and the slot's own
// record stays as it is.
void catalog_view_reset() { preview = preview_state{}; }
