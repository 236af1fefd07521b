// The contents of the output windows: strips and labels, the text areas of the text windows
// and the spreadsheet, the command strip, the list box, the slider rows, the edit control and
// the drawing areas of graphic windows, and the two shell fonts.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/graphic_window_services.h"
#include "app/menu_services.h"
#include "app/window_framework.h"
#include "app/toolbar_strips.h"
#include "output/text_window.h"
#include "runtime/lists.h"
#include "runtime/message_table.h"
#include "runtime/service_tables.h"
#include "app/font_file.h"
#include "messages/graphics.h"
#include "messages/menus.h"
#include "messages/runtime_keywords.h"
#include "messages/window.h"

namespace {

// Creates the child controls that fill the output windows and gives each window its size limits.
// The creators that fill a window slot first call create_output_window, then read the slot's
// window handle, measure its client area and store the new controls back in window_slots, which
// the creators share along with frame_state. Order matters: the sheet's strip comes from
// text_window_create, command_strip_create then fills it and stores the prompt label in the frame
// slot, and the text and edit windows copy that label when they are created. Graphic windows also
// read the sheet's position and the headings of open windows to find a place of their own.
constexpr int SLIDER_ROWS = 32;
// First of a run of control ids, one per row: row 0 has 1029 and row 31 has 1060, so the row is
// the id minus this base.
constexpr int SLIDER_ROW_ID = 1029;
constexpr int COMMAND_BOX_ID = 12;
constexpr int MESSAGE_SCROLL_ID = 19;

// Handles of the controls of each row, filled by slider_row_create and handed out by slider_row.
slider_row_handles slider_rows[SLIDER_ROWS];
// Layout measures common to the rows: where the bar starts, and the width kept free to its right.
// Each slider_row_create call sets them again from the font and the system metrics.
int slider_label_column = 0, slider_right_part = 0;

// Turns a missing message into an empty string, so callers can pass the result on without a null
// test.
const char* text_of(int message)
{
    const char* t = message_text(message);
    return t ? t : "";
}

// Measures in the device context of the frame, so the frame window has to exist before widths are
// asked for.
int text_width(plat_hgdiobj font, const char* text)
{
    const plat_hdc dc = plat_get_dc(frame_state.frame);
    plat_select_object(dc, font);
    int w = 0;
    plat_get_text_extent(dc, text, int(std::strlen(text)), &w, nullptr);
    plat_release_dc(frame_state.frame, dc);
    return w;
}

// Adds the child style to whatever the caller asks for. PLAT_WS_VISIBLE is not added, so a control
// created without it stays hidden until it is shown. The id travels in the menu argument, as is
// usual for child windows.
plat_hwnd child(const char* cls, const char* text, std::uint32_t style, int x, int y, int w, int h,
                plat_hwnd parent, int id)
{
    return plat_create_window(0, cls, text, PLAT_WS_CHILD | style, x, y, w, h, parent,
                              std::uintptr_t(id), frame_state.instance, nullptr);
}

// The heading of an analysis picture fills the top 12 % of its drawing area.
int heading_height(int drawing_height) { return (drawing_height * 12 + 99) / 100; }

// The band of an open graphic window from its outer top to the foot of its picture's heading
// (caption, strip and heading), in the MDI client's coordinates.
plat_rect heading_band(const window_slot& s)
{
    plat_rect outer{}, area{};
    plat_get_window_rect(s.window, &outer);
    plat_get_window_rect(s.client_area, &area);
    plat_point a{outer.left, outer.top}, b{outer.right, area.top + heading_height(area.height())};
    plat_screen_to_client(frame_state.mdi_client, &a);
    plat_screen_to_client(frame_state.mdi_client, &b);
    return {a.x, a.y, b.x, b.y};
}

// Whether a rectangle of the MDI client would cover part of the heading band of an open graphic
// window other than the slot's own.
bool covers_a_heading(const plat_rect& r, int slot)
{
    for (int other = SLOT_GRAPHIC_FIRST; other <= SLOT_AUTODRAW; ++other) {
        const window_slot& o = window_slots[other];
        // The slot's own window is left out because it is the one being placed. Hidden windows
        // have no heading in sight, and heading_band needs both handles.
        if (other == slot || !o.window || !o.client_area || !plat_is_window_visible(o.window))
            continue;
        const plat_rect band = heading_band(o);
        // Strict comparisons: rectangles that only share an edge do not overlap, so a window may
        // begin exactly where a heading ends.
        if (r.left < band.right && band.left < r.right && r.top < band.bottom &&
            band.top < r.bottom)
            return true;
    }
    return false;
}

}  // namespace

// Tries the font file, then the description of the stock font. If even that description cannot be
// had, the stock object itself is returned, and if the font cannot be created, the system fixed
// font. The result may therefore be a shared stock object and not a font made for the caller.
plat_hgdiobj font_load(const char* role, int default_stock_font)
{
    plat_logfont lf;
    const bool found = font_file_read(frame_state.font_file, role ? role : "", lf);
    if (!found && !plat_get_font_logfont(plat_get_stock_object(default_stock_font), &lf))
        return plat_get_stock_object(default_stock_font);
    const plat_hgdiobj font = plat_create_font_indirect(lf);
    return font ? font : plat_get_stock_object(PLAT_SYSTEM_FIXED_FONT);
}

// Covers the parent's whole client area at first; the final height is left to later layout.
plat_hwnd strip_create(plat_hwnd parent, int id)
{
    plat_rect c;
    plat_get_client_rect(parent, &c);
    const plat_hwnd s =
        child("ZizUvu_stat", "", PLAT_WS_VISIBLE, 0, 0, c.width(), c.height(), parent, id);
    // The id is stored one higher, so a positive id stays distinct from user data that was not
    // set. With id 0 nothing is stored.
    if (s && id) plat_set_window_long(s, PLAT_GWL_USERDATA, id + 1);
    return s;
}

plat_hwnd label_create(plat_hwnd parent, const char* text, plat_hgdiobj font)
{
    const char* t = text ? text : "";
    int lines = 1;
    // One line plus one for each line break: "a\nb" counts 2, and an empty text still counts 1.
    for (const char* p = t; *p; ++p) lines += *p == '\n';
    const plat_hdc dc = plat_get_dc(parent);
    plat_select_object(dc, font);
    int w = 0, h = 0;
    // The text is measured as a single run, so h is the height of one line and is multiplied by
    // the line count below. Callers here that pass an empty text set the label's size themselves
    // afterwards.
    plat_get_text_extent(dc, t, int(std::strlen(t)), &w, &h);
    plat_release_dc(parent, dc);
    const plat_hwnd l =
        child("STATIC", t, PLAT_WS_VISIBLE | PLAT_SS_LEFTNOWORDWRAP | PLAT_SS_NOPREFIX, 0, 0, w,
              h * lines, parent, 0);
    plat_send_message(l, PLAT_WM_SETFONT, font, 0);
    return l;
}

// Returns 0 or a message number. The steps build on each other: window, font metrics, size limits,
// strip and toolbar, then text_window_init on the finished area. A failure after the first step
// returns with the window already in its slot.
int text_window_create(int slot, int capacity, int rows, int columns)
{
    if (slot < 1 || slot > 3) return msg_no_text_window_slot;
    create_output_window(slot, slot == SLOT_SHEET ? "" : text_of(msg_text_runtime_keywords));
    window_slot& s = window_slots[slot];
    if (!s.window) return msg_window_not_created;
    auto& fs = frame_state;
    const plat_hdc dc = plat_get_dc(s.window);
    plat_select_object(dc, fs.fixed_font);
    plat_textmetric tm;
    plat_get_text_metrics(dc, &tm);
    plat_release_dc(s.window, dc);
    if (columns > 0) {
        // Equal limits fix the width. With 80 columns, an average character width of 8 and a
        // scroll bar of 16 this is 16 + 78 * 8 + 2 = 642.
        s.min_track_width = s.max_track_width =
            plat_get_system_metric(PLAT_SM_CXVSCROLL) + (columns - 2) * tm.ave_char_width + 2;
        // the spreadsheet opens at its standard width and can be dragged wider, for the
        // sheets whose lines are longer
        if (slot == SLOT_SHEET) s.max_track_width = plat_get_system_metric(PLAT_SM_CXFULLSCREEN);
    } else {
        s.min_track_width = 0;
        s.max_track_width = plat_get_system_metric(PLAT_SM_CXFULLSCREEN);
    }
    s.min_track_height = 0;
    s.max_track_height =
        plat_get_system_metric(PLAT_SM_CYFULLSCREEN) + plat_get_system_metric(PLAT_SM_CYCAPTION);
    plat_rect c;
    plat_get_client_rect(s.window, &c);
    // Set before the strip, the toolbar and the text area are created, so that code running during
    // their creation can tell which slot they belong to.
    slot_being_created = slot;
    if (slot != SLOT_SHEET) {
        s.client_area =
            child("ZizUvu_tarea", "", PLAT_WS_VISIBLE | PLAT_WS_VSCROLL | PLAT_WS_HSCROLL, 0, 0,
                  c.width(), c.height(), s.window, 0);
        if (frame_switches.show_graphics_toolbar) {
            s.strip = strip_create(s.window, 0);
            if (const int rc = call_or(menu_service.toolbar_build, 0, slot); rc != 0) return rc;
        }
        // Copies the handle as it is at this moment. command_strip_create must have run before, or
        // the slot keeps what the frame slot held earlier.
        s.prompt_label = window_slots[SLOT_FRAME].prompt_label;
    } else {
        // Unlike the other text areas, the sheet's is created hidden and without a horizontal
        // scroll bar.
        s.client_area =
            child("ZizUvu_tarea", "", PLAT_WS_VSCROLL, 0, 0, c.width(), c.height(), s.window, 0);
        // Built whatever the toolbar switch says, because command_strip_create uses this strip as
        // the parent of the command line's controls.
        s.strip = strip_create(s.window, 0);
        if (const int rc = call_or(menu_service.toolbar_build, 0, slot); rc != 0) return rc;
    }
    if (!s.client_area) return msg_window_not_created;
    plat_select_object(plat_get_dc(s.client_area), fs.fixed_font);
    const text_font_info fi{fs.fixed_font, tm.ascent, tm.ave_char_width, tm.height};
    const int rc = text_window_init(s.client_area, slot, fi, capacity, rows, columns);
    if (rc != 0) return rc;
    // lay the children out in the window as it is now
    plat_send_message(s.window, PLAT_WM_SIZE, PLAT_SIZE_RESTORED,
                      plat_make_lparam(c.width(), c.height()));
    return 0;
}

// Returns the height the strip needs, or 0 when the sheet has no strip. Run it after
// text_window_create for the sheet and before creating windows that copy the prompt label.
int command_strip_create()
{
    auto& fs = frame_state;
    window_slot& sheet = window_slots[SLOT_SHEET];
    const plat_hwnd strip = sheet.strip;
    if (!strip) return 0;
    static const char* const names[3] = {"OK", "CANCEL", "HELP"};
    int bw = 0, bh = 0;
    for (int i = 0; i < 3; ++i) {
        // Bitmaps are kept in frame_state, so a further call uses those already loaded. A name
        // without a resource leaves its entry empty, and the button is still created.
        if (!fs.command_bitmaps[i])
            if (const plat_dib* dib = plat_find_bitmap_resource(names[i]))
                fs.command_bitmaps[i] = plat_create_dib_bitmap(*dib);
        int w = 0, h = 0;
        if (fs.command_bitmaps[i] && plat_get_bitmap_size(fs.command_bitmaps[i], &w, &h)) {
            // All three buttons get the size of the largest picture plus 4 in each direction: with
            // 20 by 18 as the largest, they become 24 by 22.
            bw = std::max(bw, w + 4);
            bh = std::max(bh, h + 4);
        }
    }
    if (bw == 0) toolbar_largest_button(&bw, &bh);  // no picture: the largest toolbar button
    // Last resort when neither a picture nor a toolbar button gave a size; a zero width would
    // leave the buttons impossible to click.
    if (bw == 0) {
        bw = 24;
        bh = 22;
    }
    fs.button_width = bw;
    fs.button_height = bh;
    tooltip_control();
    const int left = 0;  // the left toolbar group's width
    for (int i = 0; i < 3; ++i) {
        // The buttons stand in one column, each bh below the one before, with ids 16, 17 and 18.
        // They draw themselves, so the picture's handle is put in the user data of each.
        fs.command_buttons[i] = child("BUTTON", "", PLAT_WS_VISIBLE | PLAT_BS_OWNERDRAW, left,
                                      2 + bh * i, bw, bh, strip, 16 + i);
        plat_set_window_long(fs.command_buttons[i], PLAT_GWL_USERDATA,
                             std::intptr_t(fs.command_bitmaps[i]));
        if (fs.tooltips)
            plat_send_message(fs.tooltips, PLAT_TTM_ADDTOOL, 0,
                              plat_lparam(text_of(msg_run_command - i)));
    }
    plat_rect c;
    plat_get_client_rect(strip, &c);
    const int box_x = left + bw + 6;
    // Leaves 6 on either side of the box: with a strip 600 wide and buttons of 24, the box starts
    // at 30 and is 564 wide, ending at 594. Narrow strips still get 100.
    const int box_w = std::max(100, c.width() - bw - 12);
    fs.caption_label = label_create(strip, "", fs.variable_font);
    plat_move_window(fs.caption_label, box_x, 1, box_w, fs.variable_height, true);
    fs.command_box =
        child("COMBOBOX", "",
              PLAT_WS_VISIBLE | PLAT_CBS_DROPDOWN | PLAT_CBS_AUTOHSCROLL | PLAT_WS_VSCROLL |
                  PLAT_WS_BORDER,
              box_x, 1 + fs.variable_height, box_w, fs.one_line_height, strip, COMMAND_BOX_ID);
    plat_send_message(fs.command_box, PLAT_WM_SETFONT, fs.fixed_font, 0);
    plat_send_message(fs.command_box, PLAT_CB_LIMITTEXT, 256, 0);
    command_edit_install(plat_combo_edit(fs.command_box));
    const plat_hwnd prompt = label_create(strip, "", fs.variable_font);
    plat_move_window(prompt, box_x, 1 + fs.variable_height + fs.one_line_height, box_w,
                     2 * fs.variable_height, true);
    // The frame slot is where windows created later look for the prompt label; the sheet shares
    // the same control.
    window_slots[SLOT_FRAME].prompt_label = prompt;
    sheet.prompt_label = prompt;
    // Room for just the two arrows of the scroll bar, which sits at the right end of the prompt's
    // first line.
    const int sw = 2 * plat_get_system_metric(PLAT_SM_CXHSCROLL);
    fs.message_scroll = child("SCROLLBAR", "", PLAT_SBS_HORZ, box_x + box_w - sw,
                              1 + fs.variable_height + fs.one_line_height, sw,
                              plat_get_system_metric(PLAT_SM_CYHSCROLL), strip, MESSAGE_SCROLL_ID);
    command_strip_place();  // beside the toolbar groups
    // The sum of the rows placed above: 1 of margin, the caption, the box, and two lines of
    // prompt.
    return 3 * fs.variable_height + fs.one_line_height + 1;
}

// Creates only the empty list box; list_window_fill supplies the entries, the size and the
// visibility.
void list_window_create()
{
    create_output_window(SLOT_LIST, frame_state.list_title);
    window_slot& s = window_slots[SLOT_LIST];
    if (!s.window) return;
    plat_rect c;
    plat_get_client_rect(s.window, &c);
    s.second_child = child("LISTBOX", "", PLAT_WS_VISIBLE | PLAT_LBS_NOTIFY | PLAT_WS_VSCROLL, 0, 0,
                           c.width(), c.height(), s.window, 1);
    plat_send_message(s.second_child, PLAT_WM_SETFONT, frame_state.fixed_font, 0);
}

// Rebuilds the list box from the current list and shows the window. It does nothing before
// list_window_create has run.
void list_window_fill(int show)
{
    window_slot& s = window_slots[SLOT_LIST];
    if (!s.window || !s.second_child) return;
    // A show value other than 1 or an empty list takes back any earlier choice and hides the
    // window, leaving the old entries in the box until the next fill.
    if (show != 1 || current_list_count <= 0) {
        list_choice_clear();
        chosen_list_item = 0;
        window_framework_service.window_slot_show(0, SLOT_LIST);
        return;
    }
    plat_send_message(s.second_child, PLAT_LB_RESETCONTENT, 0, 0);
    // A first name that begins with '@' is not offered as a choice. Only index 0 is tested for
    // this.
    const int first =
        current_list_count > 0 && list_item_names[0] && list_item_names[0][0] == '@' ? 1 : 0;
    int added = 0;
    std::size_t longest = 0;
    for (int i = first; i < current_list_count && i < int(list_item_names.size()); ++i) {
        const char* v =
            i < int(list_item_values.size()) ? list_item_values[std::size_t(i)] : nullptr;
        // Entries whose value begins with '$' are left out. Together with the skipped first name
        // this means that a row number in the box can differ from the index in the list, so the
        // two must not be used for each other.
        if (v && v[0] == '$') continue;
        const char* label = list_item_names[std::size_t(i)] ? list_item_names[std::size_t(i)] : "";
        plat_send_message(s.second_child, PLAT_LB_ADDSTRING, 0, plat_lparam(label));
        longest = std::max(longest, std::strlen(label));
        ++added;
    }
    // At most 30 rows are shown, and beyond that the box scrolls. With 45 entries, the longest of
    // 19 characters, and a character width of 8, the width is 20 * 8 = 160 plus the scroll bar.
    const int rows = std::min(added, 30);
    int width = int(longest + 1) * frame_state.fixed_x_width;
    if (added > 30) width += plat_get_system_metric(PLAT_SM_CXVSCROLL);
    width = std::max(width, 100);
    const int height = frame_state.fixed_height * rows + 2;
    plat_move_window(s.second_child, 0, 0, width, height, true);
    // The box's size is the wanted client area; the call widens it by the borders to get the outer
    // size of the window.
    plat_rect frame{0, 0, width, height};
    plat_adjust_window_rect_ex(&frame, PLAT_WS_POPUP | PLAT_WS_BORDER | PLAT_WS_THICKFRAME, false,
                               0);
    plat_set_window_pos(s.window, 0, 0, 0, frame.width(), frame.height(),
                        PLAT_SWP_NOMOVE | PLAT_SWP_NOZORDER | PLAT_SWP_NOACTIVATE);
    // Equal limits keep the user from dragging the window away from the size that fits its
    // entries.
    s.min_track_width = s.max_track_width = frame.width();
    s.min_track_height = s.max_track_height = frame.height();
    plat_send_message(s.second_child, PLAT_LB_SETCURSEL, 0, 0);
    window_framework_service.window_slot_show(1, SLOT_LIST);
}

// Returns 0 or a message number. Strip and toolbar come first, because the drawing area starts at
// the strip's height; the context is made for the finished area, and the window is placed last.
int gfx_window_create(int slot)
{
    if (slot < SLOT_GRAPHIC_FIRST || slot > SLOT_AUTODRAW) return msg_there_no_graphic_window;
    // Numbers up to 32 get the toolbar, the scroll bars and a place in the cascade; a higher one
    // has none of these.
    const int n = slot - 6;
    create_output_window(slot, slot == SLOT_AUTODRAW ? "Autodraw" : "");
    window_slot& s = window_slots[slot];
    if (!s.window) return msg_window_not_created;
    // The slot's title carries an '@' that the window's caption does not.
    if (slot == SLOT_AUTODRAW) std::snprintf(s.title, sizeof s.title, "%s", "@Autodraw");
    const int full_w = plat_get_system_metric(PLAT_SM_CXFULLSCREEN);
    const int full_h =
        plat_get_system_metric(PLAT_SM_CYFULLSCREEN) + plat_get_system_metric(PLAT_SM_CYCAPTION);
    plat_rect c;
    plat_get_client_rect(s.window, &c);
    const int cw = std::min(c.width(), full_w), ch = std::min(c.height(), full_h);
    s.min_track_width = 0;
    s.max_track_width = full_w;
    s.max_track_height = full_h;
    slot_being_created = slot;
    if (n <= 32 && frame_switches.show_graphics_toolbar) {
        s.strip = strip_create(s.window, 0);
        if (const int rc = call_or(menu_service.toolbar_build, 0, slot); rc != 0) return rc;
    }
    const std::uint32_t bars = n <= 32 ? (PLAT_WS_VSCROLL | PLAT_WS_HSCROLL) : 0;
    s.client_area = child("ZizUvu_draw", "",
                          PLAT_WS_VISIBLE | PLAT_WS_CLIPSIBLINGS | PLAT_WS_CLIPCHILDREN | bars, 0,
                          s.strip_height, cw, std::max(ch - s.strip_height, 0), s.window, 0);
    if (!s.client_area) return msg_window_not_created;
    // The area is created with both bars in its style, then they are hidden, so they take no room
    // until something shows them.
    if (bars) plat_show_scroll_bar(s.client_area, PLAT_SB_BOTH, false);
    if (const int rc = call_or(graphic_window_service.context_create, 0, slot, cw, ch); rc != 0)
        return rc;
    // placement: the stored one, else a cascade from the top right (Autodraw beside the sheet)
    int x = s.x, y = s.y, w = s.width, h = s.height;
    // A stored placement counts only if both width and height are positive; otherwise x and y are
    // replaced as well.
    if (w <= 0 || h <= 0) {
        plat_rect mdi;
        plat_get_client_rect(frame_state.mdi_client, &mdi);
        const int drawing_h = n <= 32 ? 250 : 200;
        // Starts from the wanted drawing size, 400 by 250 or 300 by 200, plus the strip. After the
        // adjustment outer.top is negative, and its amount is the height of border and caption.
        plat_rect outer{0, 0, n <= 32 ? 400 : 300, drawing_h + (n <= 32 ? s.strip_height : 0)};
        plat_adjust_window_rect_ex(&outer, PLAT_WS_OVERLAPPEDWINDOW, false, PLAT_WS_EX_MDICHILD);
        w = outer.width();
        h = outer.height();
        plat_rect sheet{};
        if (window_slots[SLOT_SHEET].window)
            plat_get_window_rect(window_slots[SLOT_SHEET].window, &sheet);
        if (n <= 32) {
            // each window of the cascade lower by its frame's top edge, caption, strip and the
            // heading of its picture, so that what names the picture of every window below
            // stays in sight
            const int step = std::max(10, -outer.top + s.strip_height + heading_height(drawing_h));
            // the cascade starts below the command strip, which comes to the front for every
            // command: each caption stays where the mouse can take it
            plat_point bottom{sheet.left, sheet.bottom};
            plat_screen_to_client(frame_state.mdi_client, &bottom);
            // Without a sheet, or with one that ends above the client, the cascade starts at the
            // top edge.
            const int top = std::max(bottom.y, 0);
            // the cascade starts again at the top before a window would pass the bottom (a
            // client too low for two steps keeps one cascade, whose windows never coincide)
            const int fit = (mdi.height() - top - h) / step + 1;
            // SLOT_AUTODRAW exceeds every offset from SLOT_GRAPHIC_FIRST used here, so as a row
            // count it leaves the remainder below equal to the offset, and each slot has its own
            // place.
            const int rows = fit >= 2 ? fit : SLOT_AUTODRAW;
            // Place 0 lies 5 from the right edge; each further one moves a step left and a step
            // down.
            auto place = [&](int k) {
                const int left = mdi.width() - w - 5 - k * step, top_k = top + k * step;
                return plat_rect{left, top_k, left + w, top_k + h};
            };
            // the first place of the cascade that covers no open window's heading, else the
            // window's own place in it
            plat_rect chosen = place((slot - SLOT_GRAPHIC_FIRST) % rows);
            for (int k = 0; k < rows; ++k)
                if (!covers_a_heading(place(k), slot)) {
                    chosen = place(k);
                    break;
                }
            x = chosen.left;
            y = chosen.top;
        } else {
            // To the right of the sheet by its width, or at 0 when there is no sheet, and below
            // the command strip.
            x = sheet.width();
            y = plat_get_system_metric(PLAT_SM_CYCAPTION) + frame_state.command_strip_height + 4;
        }
    }
    // Neither the stacking order nor the active window changes, so creating a graphic window does
    // not take the input from the command line.
    plat_set_window_pos(s.window, 0, x, y, w, h, PLAT_SWP_NOZORDER | PLAT_SWP_NOACTIVATE);
    return 0;
}

int slider_window_create(int slot)
{
    create_output_window(slot, text_of(msg_sliders_window));
    window_slot& s = window_slots[slot];
    if (!s.window) return 0;
    // All rows are created at once and hidden; slider_row gives access to their controls.
    for (int row = 0; row < SLIDER_ROWS; ++row) slider_row_create(slot, row);
    const int full_w = plat_get_system_metric(PLAT_SM_CXFULLSCREEN);
    const int full_h =
        plat_get_system_metric(PLAT_SM_CYFULLSCREEN) + plat_get_system_metric(PLAT_SM_CYCAPTION);
    s.min_track_width = 315;
    s.min_track_height = 150;
    s.max_track_width = full_w;
    s.max_track_height = full_h;
    // Takes the right half of the screen near the top: a full width of 1920 gives x 960 and width
    // 950, leaving 10 at the right.
    plat_set_window_pos(s.window, 0, full_w / 2, 10, full_w / 2 - 10, full_h / 2 - 20,
                        PLAT_SWP_NOZORDER | PLAT_SWP_NOACTIVATE);
    return 0;
}

// Returns null for a row outside 0 to 31. The pointer leads into the static table, so it stays
// usable, but its handles are empty until slider_row_create has filled them.
const slider_row_handles* slider_row(int row)
{
    return row >= 0 && row < SLIDER_ROWS ? &slider_rows[row] : nullptr;
}

// Lays out one row from left to right: name, value, horizontal bar, third label, vertical arrows.
// The window in the slot must exist, since its client width decides where the right-hand parts go.
void slider_row_create(int slot, int row)
{
    if (row < 0 || row >= SLIDER_ROWS) return;
    const plat_hwnd win = window_slots[slot].window;
    const int height = 3 + plat_get_system_metric(PLAT_SM_CYHSCROLL) + 3;
    plat_rect c;
    plat_get_client_rect(win, &c);
    slider_row_handles& r = slider_rows[row];
    // Without the visible style the strip and all its controls stay hidden. Rows are stacked by
    // number, each a scroll bar high plus 3 above and below.
    r.strip = child("ZizUvu_stat", "", 0, 0, row * height, c.width(), height, win, 0);
    // Stores the slot one higher, so slot 0 can be told from user data that was not set.
    plat_set_window_long(r.strip, PLAT_GWL_USERDATA, slot + 1);
    // Label widths are counted in capital X: twelve for the name and for the value, eight for the
    // third label.
    const int label_w = text_width(frame_state.variable_font, "XXXXXXXXXXXX");
    const int third_w = text_width(frame_state.variable_font, "XXXXXXXX");
    r.name_label = label_create(r.strip, "", frame_state.variable_font);
    plat_move_window(r.name_label, 0, 3, label_w, frame_state.variable_height, true);
    r.value_label = label_create(r.strip, "", frame_state.variable_font);
    plat_move_window(r.value_label, label_w, 3, label_w, frame_state.variable_height, true);
    slider_label_column = 2 * label_w + 2;
    slider_right_part = third_w + plat_get_system_metric(PLAT_SM_CXVSCROLL);
    // The bar takes what the fixed parts leave: with labels of 96, a third label of 64, a scroll
    // bar of 16 and a client of 600, it starts at 194 and is 600 - 194 - 80 = 326 wide. In a
    // narrow window it keeps 10.
    r.value_bar = child("SCROLLBAR", "", PLAT_WS_VISIBLE | PLAT_SBS_HORZ, slider_label_column, 3,
                        std::max(c.width() - slider_label_column - slider_right_part, 10),
                        plat_get_system_metric(PLAT_SM_CYHSCROLL), r.strip, SLIDER_ROW_ID + row);
    plat_set_window_long(r.value_bar, PLAT_GWL_USERDATA, SLIDER_ROW_ID + row);
    r.third_label = label_create(r.strip, "", frame_state.variable_font);
    plat_move_window(r.third_label, c.width() - slider_right_part, 3, third_w,
                     frame_state.variable_height, true);
    // Has the same id and user data as the horizontal bar of its row, so a handler must tell the
    // two apart by handle or by direction.
    r.updown =
        child("SCROLLBAR", "", PLAT_WS_VISIBLE | PLAT_SBS_VERT,
              c.width() - plat_get_system_metric(PLAT_SM_CXVSCROLL), 0,
              plat_get_system_metric(PLAT_SM_CXVSCROLL), height, r.strip, SLIDER_ROW_ID + row);
    plat_set_window_long(r.updown, PLAT_GWL_USERDATA, SLIDER_ROW_ID + row);
}

int edit_window_create(int slot)
{
    create_output_window(slot, text_of(msg_edit_window));
    window_slot& s = window_slots[slot];
    if (!s.window) return 0;
    plat_rect c;
    plat_get_client_rect(s.window, &c);
    s.client_area = child("EDIT", "",
                          PLAT_WS_VISIBLE | PLAT_ES_MULTILINE | PLAT_ES_AUTOVSCROLL |
                              PLAT_ES_AUTOHSCROLL | PLAT_WS_VSCROLL | PLAT_WS_HSCROLL,
                          0, 0, c.width(), c.height(), s.window, 0);
    // Replaces the control's default text limit with 65535 characters.
    plat_send_message(s.client_area, PLAT_EM_LIMITTEXT, 65535, 0);
    if (frame_switches.show_menubar)
        if (const plat_hmenu bar =
                call_or(menu_service.bar_create, plat_hmenu{}, text_of(msg_edit_menu), s.window, 0))
            plat_set_menu(s.window, bar);
    plat_send_message(s.client_area, PLAT_WM_SETFONT, frame_state.fixed_font, 0);
    // tab stops every four characters, in dialog units of the fixed font (4 per average width)
    const int base = std::max(frame_state.fixed_x_width, 1);
    // With characters 8 wide, "XXXX" measures 32 and the stop is 4 * 32 / 8 = 16 dialog units,
    // which is four characters.
    const int stop = 4 * text_width(frame_state.fixed_font, "XXXX") / base;
    // A count of 1 makes the control repeat this single distance across the whole line.
    plat_send_message(s.client_area, PLAT_EM_SETTABSTOPS, 1, plat_lparam(&stop));
    s.min_track_width = 200;
    s.min_track_height = 100;
    s.max_track_width = plat_get_system_metric(PLAT_SM_CXSCREEN);
    s.max_track_height = plat_get_system_metric(PLAT_SM_CYSCREEN);
    // Taken from the frame slot, as the text windows do, so the command strip has to exist by now.
    s.prompt_label = window_slots[SLOT_FRAME].prompt_label;
    return 0;
}
