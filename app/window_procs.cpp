// The procedures of the window classes. They find the slot of a window, keep children laid
// out, and route paint, scroll, mouse, keyboard and command messages to the text windows,
// the graphics layer and the command line.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/catalog_view_services.h"
#include "app/command_line.h"
#include "app/dialog_services.h"
#include "app/graphic_window_services.h"
#include "app/help_services.h"
#include "app/main_loop.h"
#include "app/menu_services.h"
#include "app/message_window_services.h"
#include "app/slider_services.h"
#include "app/spreadsheet_services.h"
#include "app/text_selection_services.h"
#include "app/window_framework.h"
#include "output/text_window.h"
#include "runtime/flags.h"
#include "runtime/menu_items.h"
#include "runtime/messages.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "messages/shell.h"

namespace {

// Handles the messages of the program's windows and turns them into calls on the text windows, the
// graphics layer, the spreadsheet, the sliders and the menus. A message first finds its slot:
// outer windows store slot + 1 in their user-data word at WM_CREATE, and children such as drawing
// areas copy it from their parent, so the parent's word has to be set first. Calls to other layers
// go mostly through service tables whose entries may be empty. Scroll messages serve both the
// scroll bars and the wheel; whether the primary button is held tells them apart.
constexpr int COMMAND_BOX_ID = 12;
constexpr int MESSAGE_SCROLL_ID = 19;
// Row r of the slider window gives its controls the number 1029 + r, as control identifier or
// user-data word; subtracting 1029 gives the row, so 1032 is row 3.
constexpr int SLIDER_ROW_ID = 1029;

// Rubber band of a graphic window's zoom rectangle.
struct rubber_band_state {
    // Set from the left press to the left release in draw_area_proc; in between, further presses
    // are ignored and mouse moves stretch the rectangle.
    bool active = false;
    int slot = 0;
    plat_point anchor, corner;
} band;

// Paints a graphic slot through the graphics layer; without it the drawing area shows its
// background.
void graphic_area_paint(int slot)
{
    if (graphic_window_service.paint) {
        graphic_window_service.paint(slot);
        return;
    }
    const plat_hwnd area = window_slots[slot].client_area;
    // The empty begin and end pair marks the area as painted; without it the system would keep
    // sending WM_PAINT.
    plat_paintstruct ps;
    plat_begin_paint(area, &ps);
    plat_end_paint(area, &ps);
}

// Closes a graphic slot through the graphics layer; without it the slot is hidden.
void graphic_window_close(int slot)
{
    if (graphic_window_service.close) graphic_window_service.close(slot);
    else window_framework_service.window_slot_show(0, slot);
}

// With swapped buttons the primary one is the right key code. The scroll handlers use this to tell
// a scroll bar being worked by hand from wheel steps, which arrive as the same scroll messages
// with no button down.
bool primary_button_held()
{
    const int vk = plat_get_system_metric(PLAT_SM_SWAPBUTTON) ? PLAT_VK_RBUTTON : PLAT_VK_LBUTTON;
    return (plat_get_key_state(vk) & 0x8000) != 0;
}

// Relies on the platform numbering its button messages without gaps from the left press to the
// middle double click.
bool is_button_message(unsigned m)
{
    return m >= PLAT_WM_LBUTTONDOWN && m <= PLAT_WM_MBUTTONDBLCLK;
}
bool is_button_down(unsigned m)
{
    return m == PLAT_WM_LBUTTONDOWN || m == PLAT_WM_RBUTTONDOWN || m == PLAT_WM_MBUTTONDOWN ||
           m == PLAT_WM_LBUTTONDBLCLK || m == PLAT_WM_RBUTTONDBLCLK || m == PLAT_WM_MBUTTONDBLCLK;
}

// A minimum width of 0 means the slot sets no limits and the system's stay. Each maximum is also
// left alone where it is 0, so a slot can limit one direction alone.
void answer_min_track(int slot, plat_lparam lparam)
{
    const window_slot& s = window_slots[slot];
    if (s.min_track_width == 0) return;
    auto* mmi = reinterpret_cast<plat_minmaxinfo*>(lparam);
    mmi->min_track_size = {s.min_track_width, s.min_track_height};
    if (s.max_track_width) mmi->max_track_size.x = s.max_track_width;
    if (s.max_track_height) mmi->max_track_size.y = s.max_track_height;
}

// A window of fixed size: its maximised and largest sizes are the slot's maximum track size.
void answer_fixed_track(int slot, plat_lparam lparam)
{
    const window_slot& s = window_slots[slot];
    auto* mmi = reinterpret_cast<plat_minmaxinfo*>(lparam);
    mmi->max_size = mmi->max_track_size = {s.max_track_width, s.max_track_height};
    mmi->min_track_size = {s.min_track_width, s.min_track_height};
}

// Strip across the top at its own height, the client area below it.
void layout_strip_and_client(int slot, int width, int height)
{
    // With a height of 400 and a strip of 30 the client area starts at 30 and gets 370. Without a
    // live strip it starts at 0, and a window lower than its strip gives it height 0, not a
    // negative one.
    window_slot& s = window_slots[slot];
    int top = 0;
    if (s.strip && plat_is_window(s.strip)) {
        plat_move_window(s.strip, 0, 0, width, s.strip_height, true);
        top = s.strip_height;
    }
    if (s.client_area)
        plat_move_window(s.client_area, 0, top, width, std::max(height - top, 0), true);
}

void focus_command_box()
{
    if (frame_state.command_box) plat_set_focus(frame_state.command_box);
}

// The user-data word of a parent, copied by drawing areas and strips.
std::intptr_t parent_user_data(plat_hwnd hwnd)
{
    return plat_get_window_long(plat_get_parent(hwnd), PLAT_GWL_USERDATA);
}

// Lays out from both ends: the toolbar strip at the top, the status bar at the foot, and the MDI
// client in what is left. A client height of 800 with a strip of 30 and a status bar of 22 leaves
// 800 - 30 - 22 = 748.
void frame_layout(plat_hwnd frame)
{
    plat_rect c;
    plat_get_client_rect(frame, &c);
    // the status bar places itself at the foot of the frame, at its own height (shown with
    // the frame: its own style says whether it is on)
    int status_h = 0;
    if (frame_state.status_bar &&
        (plat_get_window_long(frame_state.status_bar, PLAT_GWL_STYLE) & PLAT_WS_VISIBLE)) {
        // A status bar works out its own place and height when it gets WM_SIZE, whatever the
        // parameters, so the message has to come before its height is read.
        plat_send_message(frame_state.status_bar, PLAT_WM_SIZE, 0, 0);
        plat_rect s;
        plat_get_client_rect(frame_state.status_bar, &s);
        status_h = s.height();
    }
    window_slot& s0 = window_slots[SLOT_FRAME];
    int top = 0;
    if (s0.strip) {
        plat_move_window(s0.strip, 0, 0, c.width(), s0.strip_height, true);
        top = s0.strip_height;
    }
    if (frame_state.mdi_client)
        plat_move_window(frame_state.mdi_client, 0, top, c.width(),
                         std::max(c.height() - top - status_h, 0), true);
    if (frame_state.status_bar) call_if(menu_service.status_bar_update);
}

}  // namespace

// Lets through one message in wheel_lines while throttling is on: with 3, two calls give false and
// the third gives true and restarts the count. While the primary button is held it returns true at
// once and leaves the counter alone, so dragging a scroll bar is not slowed.
bool wheel_throttle(int* counter, bool throttle)
{
    if (!throttle || primary_button_held()) return true;
    if (frame_state.wheel_lines == 0) frame_state.wheel_lines = 3;
    if (++*counter >= frame_state.wheel_lines) {
        *counter = 0;
        return true;
    }
    return false;
}

plat_lresult frame_proc(plat_hwnd hwnd, unsigned msg, plat_wparam wparam, plat_lparam lparam)
{
    auto& fs = frame_state;
    // The number of a registered message is known only at run time, so it cannot be a case of the
    // switch; the test for 0 keeps an unregistered one from matching message 0.
    if (fs.printf_message && msg == fs.printf_message) {
        if (lparam) print_formatted("%s", reinterpret_cast<const char*>(lparam));
        return 0;
    }
    switch (msg) {
    case PLAT_WM_CREATE:
        fs.frame = hwnd;
        // The bar is created even when it is switched off and then merely lacks the visible style,
        // so frame_layout looks at that style to decide whether to reserve room for it.
        fs.status_bar =
            plat_create_window(0, "msctls_statusbar32", "",
                               PLAT_WS_CHILD | PLAT_SBARS_SIZEGRIP | PLAT_CCS_BOTTOM |
                                   (frame_switches.show_status_bar ? PLAT_WS_VISIBLE : 0u),
                               0, 0, 0, 0, hwnd, 11000, fs.instance, nullptr);
        plat_send_message(fs.status_bar, PLAT_WM_SETFONT,
                          plat_get_stock_object(PLAT_DEFAULT_GUI_FONT), 0);
        fs.mdi_client = plat_create_window(
            frame_switches.new_shell ? PLAT_WS_EX_CLIENTEDGE : 0, "MDICLIENT", "",
            PLAT_WS_CHILD | PLAT_WS_CLIPCHILDREN | PLAT_WS_VSCROLL | PLAT_WS_HSCROLL, 0, 0, 0, 0,
            hwnd, 10000, fs.instance, nullptr);
        plat_show_window(fs.mdi_client, PLAT_SW_SHOW);
        return 0;
    case PLAT_WM_SIZE:
        if (wparam != PLAT_SIZE_MINIMIZED) frame_layout(hwnd);
        return 0;
    case PLAT_WM_ACTIVATE:
        if (plat_loword(wparam) == PLAT_WA_INACTIVE) {
            set_focus_target(0);
            return 0;
        }
        focus_command_box();
        if (const plat_hwnd active =
                plat_hwnd(plat_send_message(fs.mdi_client, PLAT_WM_MDIGETACTIVE, 0, 0))) {
            const int slot = slot_of_window(active);
            set_focus_target(
                (slot != 1 && slot != 2 && window_slots[SLOT_SHEET].state) ? fs.command_box : 0);
        }
        return 0;
    case PLAT_WM_CLOSE:
        pending_action = 104;  // the main loop runs the exit; the frame is not destroyed here
        return 0;
    case PLAT_WM_SETTINGCHANGE:
        window_slots[SLOT_FRAME].max_track_width = plat_get_system_metric(PLAT_SM_CXFULLSCREEN);
        window_slots[SLOT_FRAME].max_track_height = plat_get_system_metric(PLAT_SM_CYFULLSCREEN) +
                                                    plat_get_system_metric(PLAT_SM_CYCAPTION);
        return plat_def_frame_proc(hwnd, fs.mdi_client, msg, wparam, lparam);
    case PLAT_WM_GETMINMAXINFO: answer_min_track(SLOT_FRAME, lparam); return 0;
    case PLAT_WM_NOTIFY: {
        const auto* nm = reinterpret_cast<const plat_nmhdr*>(lparam);
        if (nm && nm->from == fs.status_bar && nm->code == PLAT_NM_DBLCLK &&
            plat_is_window_visible(fs.status_bar))
            call_or(menu_service.status_bar_hook_call, msg_service_tables_result_not_available);
        return 1;
    }
    case PLAT_WM_COMMAND:
        // the open windows listed in the Window menu are the MDI client's
        if (plat_loword(wparam) >= PLAT_MDI_FIRST_CHILD)
            return plat_def_frame_proc(hwnd, fs.mdi_client, msg, wparam, lparam);
        // A high word of 0 is a menu choice and 1 an accelerator; larger values are control
        // notifications. Identifiers start at 1 and command_text counts from 0, so identifier 5
        // fetches text 4. An identifier without text does nothing.
        if (plat_hiword(wparam) <= 1 && plat_loword(wparam) >= 1)
            if (const char* text =
                    call_or(menu_service.command_text, nullptr, int(plat_loword(wparam)) - 1))
                call_or(menu_service.run_command, msg_service_tables_result_not_available, text);
        return 0;
    case PLAT_WM_QUERYNEWPALETTE: return fs.palette ? 1 : 0;
    default: return plat_def_frame_proc(hwnd, fs.mdi_client, msg, wparam, lparam);
    }
}

// Serves text areas of several owners. own_area tells whether this window is its slot's main area,
// and type sums that up: 1 to 3 for the text windows and the sheet, -1 for the catalog's area, 0
// for the rest, which scroll and paint as window 0 and send their clicks to list_window_mouse.
plat_lresult text_area_proc(plat_hwnd hwnd, unsigned msg, plat_wparam wparam, plat_lparam lparam)
{
    const int slot = slot_of_window(hwnd);
    // the catalog preview's own text area is its sheet area (its client area is the drawing)
    const bool own_area = slot == SLOT_CATALOG ? plat_get_class_name(hwnd) == "ZizUvu_tarea"
                                               : slot >= 0 && slot < WINDOW_SLOT_COUNT &&
                                                     window_slots[slot].client_area == hwnd;
    const int type = (slot >= 1 && slot <= 3) && own_area ? slot
                     : (slot == SLOT_CATALOG && own_area) ? -1
                                                          : 0;
    switch (msg) {
    case PLAT_WM_CREATE:
        if (plat_get_window_long(hwnd, PLAT_GWL_USERDATA) == 0)
            plat_set_window_long(hwnd, PLAT_GWL_USERDATA, parent_user_data(hwnd));
        return 0;
    case PLAT_WM_SIZE:
        if (slot == SLOT_SHEET && own_area) text_window_resized(3, wparam, lparam);
        return 0;
    case PLAT_WM_PAINT:
        if (own_area && slot >= 1 && slot <= 3) text_window_paint(slot, wparam, lparam, hwnd);
        else if (slot == SLOT_CATALOG && own_area) text_window_paint(4, wparam, lparam, hwnd);
        else text_window_paint(0, wparam, lparam, hwnd);
        return 0;
    case PLAT_WM_MOUSEMOVE:
        // The lowest bit of wparam says that the left button is down, so plain moves are dropped
        // and drags go on. In the sheet a drag counts just in row range mode.
        if (wparam & 1) {
            if (type == 1 || type == 2)
                call_if(text_selection_service.text_window_mouse, type, wparam, lparam, msg);
            else if (type == 3 && flag_test(flag::row_range_mode))
                call_if(spreadsheet_service.mouse, 3, wparam, lparam, msg);
        }
        return 0;
    case PLAT_WM_HSCROLL:
        text_window_scroll(own_area && slot >= 1 && slot <= 3 ? slot : 0, msg, wparam, lparam);
        return 0;
    case PLAT_WM_VSCROLL:
        // Three cases: an area that is not the slot's own scrolls as window 0; with the button
        // held the scroll bar is being worked and the message goes on unthrottled; otherwise it is
        // the wheel, which scrolls text windows 1 and 2.
        if (!own_area) {
            text_window_scroll(0, msg, wparam, lparam);
        } else if (primary_button_held()) {
            text_window_scroll(slot, msg, wparam, lparam);
        } else if (wheel_throttle(&frame_state.wheel_text, frame_switches.slow_mouse_wheel != 0)) {
            if (slot == 1 || slot == 2) {
                text_window_scroll(slot, msg, wparam, lparam);
            } else if (slot == SLOT_SHEET) {
                // In the sheet the wheel moves the cell as the arrow keys do; a page step counts
                // the same as a line step, one key press.
                const unsigned code = plat_loword(wparam);
                if (code == PLAT_SB_LINEUP || code == PLAT_SB_PAGEUP)
                    call_if(spreadsheet_service.arrow_key, PLAT_VK_UP);
                else if (code == PLAT_SB_LINEDOWN || code == PLAT_SB_PAGEDOWN)
                    call_if(spreadsheet_service.arrow_key, PLAT_VK_DOWN);
            }
        }
        return 0;
    default:
        if (msg == PLAT_WM_KEYDOWN || is_button_message(msg)) {
            if (slot == SLOT_SHEET && own_area)
                call_if(spreadsheet_service.mouse, 3, wparam, lparam, msg);
            else if (slot == SLOT_CATALOG && own_area)
                call_if(spreadsheet_service.mouse, 4, wparam, lparam, msg);
            else if (type == 1 || type == 2)
                call_if(text_selection_service.text_window_mouse, type, wparam, lparam, msg);
            else call_if(text_selection_service.list_window_mouse, hwnd, wparam, lparam, msg);
        }
        return plat_def_window_proc(hwnd, msg, wparam, lparam);
    }
}

// Outer window of the sheet and the text windows, an MDI child. gfx_window_proc and gfx_text_proc
// hand their menu messages to it too, so the menu cases must not depend on the slot.
plat_lresult text_window_proc(plat_hwnd hwnd, unsigned msg, plat_wparam wparam, plat_lparam lparam)
{
    const int slot = slot_of_window(hwnd);
    switch (msg) {
    case PLAT_WM_CREATE:
        plat_set_window_long(hwnd, PLAT_GWL_USERDATA, slot_being_created + 1);
        return 0;
    case PLAT_WM_SIZE: {
        // A minimised window reports no usable size, so the children keep their layout and
        // children_maximised its value.
        if (wparam == PLAT_SIZE_MINIMIZED)
            return plat_def_mdi_child_proc(hwnd, msg, wparam, lparam);
        frame_state.children_maximised = wparam == PLAT_SIZE_MAXIMIZED;
        if (slot >= 0 && slot <= 3)
            layout_strip_and_client(slot, plat_low_signed(lparam), plat_high_signed(lparam));
        if (slot == 1 || slot == 2) {
            const int page = text_page_mode;
            text_page_mode = 0;  // page mode must not hold back the repaint of the new size
            text_window_resized(slot, wparam, lparam);
            text_page_mode = page;
        }
        if (slot == SLOT_SHEET) {
            // Remembers where the sheet is, in the MDI client's coordinates: the window rectangle
            // is in screen coordinates, and MDI children are placed relative to the client.
            plat_rect r;
            plat_get_window_rect(hwnd, &r);
            plat_point p{r.left, r.top};
            plat_screen_to_client(frame_state.mdi_client, &p);
            window_slots[SLOT_SHEET].x = p.x;
            window_slots[SLOT_SHEET].y = p.y;
        }
        return plat_def_mdi_child_proc(hwnd, msg, wparam, lparam);
    }
    case PLAT_WM_MDIACTIVATE:
        // Both the window losing and the one gaining the activation get this message; lparam names
        // the one gaining it, so the test lets just that one act.
        if (plat_hwnd(lparam) == hwnd && slot >= 1 && slot <= 3 && window_slots[slot].state) {
            frame_state.popup_focus_graphic = frame_state.popup_focus_list = 0;
            focus_command_box();
            if (slot == SLOT_SHEET) {
                set_focus_target(frame_state.command_box);
            } else {
                set_focus_target(0);
                text_window_activate(slot, 0, 0);
            }
            if (plat_is_iconic(hwnd)) plat_show_window(hwnd, PLAT_SW_RESTORE);
        }
        return 0;
    case PLAT_WM_KEYDOWN:
        if (slot == SLOT_SHEET) call_if(spreadsheet_service.mouse, 3, wparam, lparam, msg);
        else if (slot == SLOT_CATALOG) call_if(spreadsheet_service.mouse, 4, wparam, lparam, msg);
        else if (slot == 1 || slot == 2)
            call_if(text_selection_service.text_window_mouse, slot, wparam, lparam, msg);
        else call_if(text_selection_service.list_window_mouse, hwnd, wparam, lparam, msg);
        return 0;
    case PLAT_WM_CLOSE:
        // No branch reaches the default procedure, which would destroy the window. Closing text
        // window 1 or 2 goes through text_window_close, and closing the sheet runs
        // command_line_escape.
        if (slot == 1 || slot == 2) {
            if (const int rc = text_window_close(slot); rc != 0) report_error(rc);
        } else if (slot == SLOT_SHEET) {
            command_line_escape();
        }
        return 0;
    case PLAT_WM_GETMINMAXINFO: {
        // This message comes before WM_CREATE has set the word, so the slot may be the fallback
        // value; the clamp keeps the index inside the table.
        const window_slot& s = window_slots[std::clamp(slot, 0, WINDOW_SLOT_COUNT - 1)];
        if (s.min_track_width) {
            auto* mmi = reinterpret_cast<plat_minmaxinfo*>(lparam);
            if (slot == SLOT_SHEET) {
                mmi->max_size.x = s.max_track_width;
                mmi->max_track_size.x = s.max_track_width;
            }
            mmi->min_track_size = {s.min_track_width, s.min_track_height};
        }
        return 0;
    }
    case PLAT_WM_COMMAND:
        if (plat_hiword(wparam) == 0) list_item_choose(int(plat_loword(wparam)), 1, 1);
        return 0;
    // Moving over a menu item chooses it without executing, the last argument being 0; WM_COMMAND
    // above passes 1. The window's own system menu is left out, as its identifiers are not list
    // items.
    case PLAT_WM_MENUSELECT:
        if (lparam != plat_lparam(plat_get_system_menu(hwnd, false)))
            list_item_choose(int(plat_loword(wparam)), 1, 0);
        return 0;
    case PLAT_WM_MENUCHAR:
        return lparam == plat_lparam(plat_get_system_menu(hwnd, false))
                   ? plat_def_mdi_child_proc(hwnd, msg, wparam, lparam)
                   : 0;
    default: return plat_def_mdi_child_proc(hwnd, msg, wparam, lparam);
    }
}

plat_lresult gfx_window_proc(plat_hwnd hwnd, unsigned msg, plat_wparam wparam, plat_lparam lparam)
{
    const int slot = slot_of_window(hwnd);
    switch (msg) {
    case PLAT_WM_CREATE:
        plat_set_window_long(hwnd, PLAT_GWL_USERDATA, slot_being_created + 1);
        return 0;
    case PLAT_WM_SIZE:
        if (wparam == PLAT_SIZE_MINIMIZED)
            return plat_def_mdi_child_proc(hwnd, msg, wparam, lparam);
        frame_state.children_maximised = wparam == PLAT_SIZE_MAXIMIZED;
        layout_strip_and_client(slot, plat_low_signed(lparam), plat_high_signed(lparam));
        return plat_def_mdi_child_proc(hwnd, msg, wparam, lparam);
    case PLAT_WM_MDIACTIVATE:
        if (plat_hwnd(lparam) == hwnd && slot >= SLOT_GRAPHIC_FIRST && slot <= SLOT_AUTODRAW &&
            window_slots[slot].state) {
            focus_command_box();
            if (window_slots[SLOT_SHEET].state) set_focus_target(frame_state.command_box);
            frame_state.popup_focus_graphic = frame_state.popup_focus_list = 0;
            // Graphic slots lie 6 above the numbers the graphics layer uses: slot 9 is output
            // window 3. Number 33, the Autodraw window, is not selected for output when activated.
            const int n = slot - 6;
            if (n < 33)
                call_or(graphic_window_service.select_output_window,
                        msg_service_tables_result_not_available, n, 0, 0, 0, 0);
            if (plat_is_iconic(hwnd)) plat_show_window(hwnd, PLAT_SW_RESTORE);
        }
        return 0;
    case PLAT_WM_KEYDOWN: {
        const int key = int(wparam);
        struct pan {
            int key;
            unsigned bar_msg;
            unsigned code;
        };
        const pan pans[] = {{PLAT_VK_PRIOR, PLAT_WM_VSCROLL, PLAT_SB_PAGEUP},
                            {PLAT_VK_NEXT, PLAT_WM_VSCROLL, PLAT_SB_PAGEDOWN},
                            {PLAT_VK_UP, PLAT_WM_VSCROLL, PLAT_SB_LINEUP},
                            {PLAT_VK_DOWN, PLAT_WM_VSCROLL, PLAT_SB_LINEDOWN},
                            {PLAT_VK_LEFT, PLAT_WM_HSCROLL, PLAT_SB_LINELEFT},
                            {PLAT_VK_RIGHT, PLAT_WM_HSCROLL, PLAT_SB_LINERIGHT}};
        for (const pan& p : pans) {
            if (p.key != key) continue;
            // Zoom is counted in thousandths, 1000 being the unzoomed picture. Above that the key
            // pans the picture by the matching scroll message; at 1000, or without a graphics
            // layer, it moves the cell in the sheet.
            if (call_or(graphic_window_service.zoom, 1000, slot) > 1000)
                call_if(graphic_window_service.scroll, slot, p.bar_msg, p.code, 0);
            else sheet_move_cell(key, txt_window);
            return 0;
        }
        return 0;
    }
    case PLAT_WM_CLOSE: graphic_window_close(slot); return 0;
    case PLAT_WM_GETMINMAXINFO:
        answer_min_track(std::clamp(slot, 0, WINDOW_SLOT_COUNT - 1), lparam);
        return 0;
    case PLAT_WM_COMMAND:
    case PLAT_WM_MENUSELECT:
    case PLAT_WM_MENUCHAR: return text_window_proc(hwnd, msg, wparam, lparam);
    default: return plat_def_mdi_child_proc(hwnd, msg, wparam, lparam);
    }
}

plat_lresult draw_area_proc(plat_hwnd hwnd, unsigned msg, plat_wparam wparam, plat_lparam lparam)
{
    const int slot = slot_of_window(hwnd);
    const int n = slot - 6;
    // Fills with the opposite of the usual background: black where graphics are white, else white.
    // These raster operations use no source, so the source context is 0.
    auto reversed_fill = [&](plat_hdc dc) {
        plat_rect c;
        plat_get_client_rect(hwnd, &c);
        plat_bit_blt(dc, 0, 0, c.width(), c.height(), 0, 0, 0,
                     frame_switches.graphics_white_bkgnd ? PLAT_BLACKNESS : PLAT_WHITENESS);
    };
    switch (msg) {
    case PLAT_WM_CREATE: {
        plat_set_window_long(hwnd, PLAT_GWL_USERDATA, parent_user_data(hwnd));
        const plat_hdc dc = plat_get_dc(hwnd);
        if (frame_state.palette) plat_select_palette(dc, frame_state.palette, false);
        plat_realize_palette(dc);
        return 0;
    }
    case PLAT_WM_SIZE:
        call_if(graphic_window_service.resized, slot);
        if (call_or(graphic_window_service.reversed_background, 0, slot))
            reversed_fill(plat_get_dc(hwnd));
        return 0;
    case PLAT_WM_ERASEBKGND:
        if (call_or(graphic_window_service.reversed_background, 0, slot)) {
            reversed_fill(plat_hdc(wparam));
            return 1;
        }
        return plat_def_window_proc(hwnd, msg, wparam, lparam);
    case PLAT_WM_PAINT: graphic_area_paint(slot); return 0;
    case PLAT_WM_KEYDOWN:
        if (wparam == PLAT_VK_PRIOR || wparam == PLAT_VK_NEXT ||
            (wparam >= PLAT_VK_LEFT && wparam <= PLAT_VK_DOWN))
            sheet_move_cell(int(wparam), txt_window);
        return 0;
    case PLAT_WM_HSCROLL:
    case PLAT_WM_VSCROLL: {
        // While the button is held a scroll bar is being dragged and the graphics layer gets the
        // message unchanged. From here on it is the wheel, which arrives as a vertical scroll with
        // the pointer position in lparam.
        if (primary_button_held()) {
            call_if(graphic_window_service.scroll, slot, msg, wparam, lparam);
            return 0;
        }
        if (msg == PLAT_WM_HSCROLL) return 0;
        if (!wheel_throttle(&frame_state.wheel_draw, frame_switches.slow_mouse_wheel != 0))
            return 0;
        const unsigned code = plat_loword(wparam);
        plat_rect c;
        plat_get_client_rect(hwnd, &c);
        const int px = plat_low_signed(lparam), py = plat_high_signed(lparam);
        // The pointer's place chooses the action: over the strip at the right edge the wheel
        // scrolls vertically, over the one at the bottom horizontally, elsewhere it zooms. In an
        // area 800 wide with scroll bars of 17 the right strip starts at 783.
        if (px >= c.right - plat_get_system_metric(PLAT_SM_CXVSCROLL)) {
            call_if(graphic_window_service.scroll, slot, PLAT_WM_VSCROLL, plat_make_wparam(code, 1),
                    0);
        } else if (py >= c.bottom - plat_get_system_metric(PLAT_SM_CYHSCROLL)) {
            call_if(
                graphic_window_service.scroll, slot, PLAT_WM_HSCROLL,
                plat_make_wparam(code == PLAT_SB_LINEUP ? PLAT_SB_LINERIGHT : PLAT_SB_LINELEFT, 1),
                0);
        } else if (code == PLAT_SB_LINEUP &&
                   call_or(graphic_window_service.zoom, 1000, slot) < 16000) {
            // Zooms by 5 percent a step. Steps in are taken below 16000 and steps out above 1000,
            // both tested on the zoom before the step.
            call_if(graphic_window_service.zoom_by, slot, 1.05);
        } else if (code == PLAT_SB_LINEDOWN &&
                   call_or(graphic_window_service.zoom, 1000, slot) > 1000) {
            call_if(graphic_window_service.zoom_by, slot, 0.95);
        }
        return 0;
    }
    case PLAT_WM_MOUSEMOVE:
        if (band.active && band.slot == slot) {
            // Drawing the same rectangle a second time erases it, so the old one is drawn before
            // the corner changes and the new one after.
            rubber_band_draw(hwnd);
            band.corner = {plat_low_signed(lparam), plat_high_signed(lparam)};
            rubber_band_draw(hwnd);
        }
        return 0;
    default:
        if (is_button_message(msg)) {
            if (n == 33) return 0;  // the Autodraw window ignores the mouse
            if (is_button_down(msg)) {
                if (band.active) return 0;
                // Capture brings the release to this window even if the pointer has left it;
                // otherwise the band would stay active.
                plat_set_capture(hwnd);
                call_or(graphic_window_service.mouse_event, msg_service_tables_result_not_available,
                        n, msg, wparam, lparam);
                if (msg == PLAT_WM_LBUTTONDOWN) {
                    band.active = true;
                    band.slot = slot;
                    band.anchor = band.corner = {plat_low_signed(lparam), plat_high_signed(lparam)};
                }
                return 0;
            }
            plat_release_capture();
            if (msg == PLAT_WM_LBUTTONUP && band.active) {
                // Erases the last rectangle while anchor and corner still describe it;
                // rubber_band_zoom then reads the same two points. The graphics layer hears of the
                // release after the zoom.
                rubber_band_draw(hwnd);
                band.active = false;
                plat_invalidate_rect(hwnd, nullptr, false);
                rubber_band_zoom();
            }
            call_or(graphic_window_service.mouse_event, msg_service_tables_result_not_available, n,
                    msg, wparam, lparam);
            return 0;
        }
        return plat_def_window_proc(hwnd, msg, wparam, lparam);
    }
}

// Draws with a not-xor pen, so a second call with the same corners restores the pixels. The
// corners are ordered by min and max because a drag may go up or left, and 1 is added because a
// rectangle's right and bottom edges are left out: from 50 back to 20 gives 20 to 51.
void rubber_band_draw(plat_hwnd window)
{
    const plat_hdc dc = plat_get_dc(window);
    const plat_hgdiobj pen =
        plat_create_pen(PLAT_PS_DOT, 1, plat_get_sys_colour(PLAT_COLOR_HIGHLIGHT));
    const plat_hgdiobj old_pen = plat_select_object(dc, pen);
    const plat_hgdiobj old_brush = plat_select_object(dc, plat_get_stock_object(PLAT_NULL_BRUSH));
    const int old_rop = plat_set_rop2(dc, PLAT_R2_NOTXORPEN);
    plat_rectangle(
        dc, std::min(band.anchor.x, band.corner.x), std::min(band.anchor.y, band.corner.y),
        std::max(band.anchor.x, band.corner.x) + 1, std::max(band.anchor.y, band.corner.y) + 1);
    plat_set_rop2(dc, old_rop);
    plat_select_object(dc, old_brush);
    plat_select_object(dc, old_pen);
    plat_delete_object(pen);
    plat_release_dc(window, dc);
}

// Finds the factor that makes the rectangle fill the area. A band of 200 by 100 in an area of 800
// by 600 at zoom 2000 gives su = 200 / 800 / 2 = 0.125 and sv = 0.083; the larger one keeps the
// whole band visible, and 1 / 0.125 / 2 = 4 is the factor handed to zoom_by.
void rubber_band_zoom()
{
    const int w = std::abs(band.corner.x - band.anchor.x),
              h = std::abs(band.corner.y - band.anchor.y);
    // A side no longer than the system's drag distance means a click or a slip, not a rectangle,
    // and leaves the zoom alone.
    if (w <= plat_get_system_metric(PLAT_SM_CXDRAG) || h <= plat_get_system_metric(PLAT_SM_CYDRAG))
        return;
    plat_rect c;
    plat_get_client_rect(window_slots[band.slot].client_area, &c);
    if (c.width() <= 0 || c.height() <= 0) return;
    const double zoom = call_or(graphic_window_service.zoom, 1000, band.slot) / 1000.0;
    const double su = double(w) / c.width() / zoom, sv = double(h) / c.height() / zoom;
    // Measured against the unzoomed picture, a band this small is refused, which also keeps the
    // division below away from 0.
    if (su < 0.0001 || sv < 0.0001) return;
    call_if(graphic_window_service.zoom_by, band.slot, 1.0 / std::max(su, sv) / zoom);
}

plat_lresult gfx_strip_proc(plat_hwnd hwnd, unsigned msg, plat_wparam wparam, plat_lparam lparam)
{
    switch (msg) {
    case PLAT_WM_CREATE:
        plat_set_window_long(hwnd, PLAT_GWL_USERDATA, SLOT_CATALOG + 1);
        plat_realize_palette(plat_get_dc(hwnd));
        return 0;
    case PLAT_WM_SIZE: call_if(graphic_window_service.resized, SLOT_CATALOG); return 0;
    case PLAT_WM_PAINT: graphic_area_paint(SLOT_CATALOG); return 0;
    case PLAT_WM_LBUTTONDOWN:
        call_if(catalog_view_service.click, plat_low_signed(lparam), plat_high_signed(lparam));
        return 0;
    default: return plat_def_window_proc(hwnd, msg, wparam, lparam);
    }
}

plat_lresult gfx_text_proc(plat_hwnd hwnd, unsigned msg, plat_wparam wparam, plat_lparam lparam)
{
    switch (msg) {
    case PLAT_WM_CREATE: plat_set_window_long(hwnd, PLAT_GWL_USERDATA, SLOT_CATALOG + 1); return 0;
    case PLAT_WM_GETMINMAXINFO: answer_fixed_track(SLOT_CATALOG, lparam); return 0;
    case PLAT_WM_ACTIVATE:
        if (plat_loword(wparam) != PLAT_WA_INACTIVE) {
            // Places the frame directly behind this popup, without moving, sizing or activating
            // it, so that the program's main window comes up along with the popup.
            plat_set_window_pos(frame_state.frame, hwnd, 0, 0, 0, 0,
                                PLAT_SWP_NOMOVE | PLAT_SWP_NOSIZE | PLAT_SWP_NOACTIVATE);
            set_focus_target(0);
            frame_state.popup_focus_graphic = 1;
        } else {
            frame_state.popup_focus_graphic = 0;
        }
        return 0;
    case PLAT_WM_CLOSE: command_line_escape(); return 0;
    case PLAT_WM_COMMAND:
    case PLAT_WM_MENUSELECT: return text_window_proc(hwnd, msg, wparam, lparam);
    default: return plat_def_window_proc(hwnd, msg, wparam, lparam);
    }
}

plat_lresult list_window_proc(plat_hwnd hwnd, unsigned msg, plat_wparam wparam, plat_lparam lparam)
{
    switch (msg) {
    case PLAT_WM_CREATE: plat_set_window_long(hwnd, PLAT_GWL_USERDATA, SLOT_LIST + 1); return 0;
    case PLAT_WM_GETMINMAXINFO:
        if (window_slots[SLOT_LIST].min_track_width) answer_fixed_track(SLOT_LIST, lparam);
        return 0;
    case PLAT_WM_ACTIVATE:
        if (plat_loword(wparam) != PLAT_WA_INACTIVE) {
            plat_set_window_pos(frame_state.frame, hwnd, 0, 0, 0, 0,
                                PLAT_SWP_NOMOVE | PLAT_SWP_NOSIZE | PLAT_SWP_NOACTIVATE);
            if (window_slots[SLOT_LIST].second_child)
                plat_set_focus(window_slots[SLOT_LIST].second_child);
            set_focus_target(0);
            frame_state.popup_focus_list = 1;
        } else {
            frame_state.popup_focus_list = 0;
        }
        return 0;
    case PLAT_WM_COMMAND:
        if (plat_hwnd(lparam) == window_slots[SLOT_LIST].second_child &&
            (plat_hiword(wparam) == PLAT_LBN_SELCHANGE || plat_hiword(wparam) == PLAT_LBN_DBLCLK)) {
            const int sel = int(
                plat_send_message(window_slots[SLOT_LIST].second_child, PLAT_LB_GETCURSEL, 0, 0));
            // The list box counts from 0 and gives -1 with no selection; the items count from 1,
            // so row 0 chooses item 1. by_index is 0 here, unlike the menu messages in
            // text_window_proc.
            if (sel >= 0) list_item_choose(sel + 1, 0, 1);
        }
        return 0;
    case PLAT_WM_CTLCOLORLISTBOX:
        plat_set_bk_colour(plat_hdc(wparam), plat_get_sys_colour(PLAT_COLOR_BTNFACE));
        return plat_lresult(frame_state.face_brush);
    default: return plat_def_window_proc(hwnd, msg, wparam, lparam);
    }
}

plat_lresult edit_window_proc(plat_hwnd hwnd, unsigned msg, plat_wparam wparam, plat_lparam lparam)
{
    const plat_hwnd edit = window_slots[SLOT_EDIT].client_area;
    switch (msg) {
    case PLAT_WM_CREATE: plat_set_window_long(hwnd, PLAT_GWL_USERDATA, SLOT_EDIT + 1); return 0;
    case PLAT_WM_SIZE:
        if (edit) {
            plat_move_window(edit, 0, 0, plat_low_signed(lparam), plat_high_signed(lparam), true);
            // Leaves a left margin of two characters: with an X of 8 the text starts at 16. It is
            // sent after the move, since a change of size resets an edit control's text rectangle.
            plat_rect r{2 * frame_state.fixed_x_width, 0, plat_low_signed(lparam),
                        plat_high_signed(lparam)};
            plat_send_message(edit, PLAT_EM_SETRECT, 0, plat_lparam(&r));
        }
        return 0;
    case PLAT_WM_ACTIVATE:
        frame_state.popup_focus_graphic = frame_state.popup_focus_list = 0;
        if (plat_loword(wparam) != PLAT_WA_INACTIVE) {
            plat_set_window_pos(frame_state.frame, hwnd, 0, 0, 0, 0,
                                PLAT_SWP_NOMOVE | PLAT_SWP_NOSIZE | PLAT_SWP_NOACTIVATE);
            if (edit) plat_set_focus(edit);
            set_focus_target(edit);
        }
        return 0;
    case PLAT_WM_CLOSE: window_framework_service.window_slot_show(0, SLOT_EDIT); return 0;
    case PLAT_WM_GETMINMAXINFO: answer_min_track(SLOT_EDIT, lparam); return 0;
    case PLAT_WM_COMMAND:
        if (plat_hwnd(lparam) == edit && plat_hiword(wparam) == PLAT_EN_SETFOCUS) {
            set_focus_target(edit);
            return 0;
        }
        if (plat_hiword(wparam) <= 1 && lparam == 0) {
            // accelerator identifiers from 1001 on stand for the edit menu's identifiers
            const unsigned id = plat_loword(wparam);
            // Accelerator 1005 and menu identifier 4 both fetch edit command 4.
            const int item = plat_hiword(wparam) == 1 && id >= 1001 ? int(id) - 1001 : int(id);
            if (const char* text = call_or(menu_service.edit_command_text, nullptr, item))
                call_or(menu_service.run_command, msg_service_tables_result_not_available, text);
        }
        return plat_def_window_proc(hwnd, msg, wparam, lparam);
    case PLAT_WM_INITMENUPOPUP:
        // The flag is brought up to date as the menu opens, ahead of states_update, so that call
        // runs with the control's present undo state.
        if (plat_send_message(edit, PLAT_EM_CANUNDO, 0, 0)) flag_set(flag::edit_can_undo);
        else flag_clear(flag::edit_can_undo);
        call_if(menu_service.states_update, 1);
        return 0;
    default: return plat_def_window_proc(hwnd, msg, wparam, lparam);
    }
}

plat_lresult slider_window_proc(plat_hwnd hwnd, unsigned msg, plat_wparam wparam,
                                plat_lparam lparam)
{
    switch (msg) {
    case PLAT_WM_CREATE: plat_set_window_long(hwnd, PLAT_GWL_USERDATA, SLOT_SLIDER + 1); return 0;
    case PLAT_WM_SIZE: {
        // the rows in use are stacked from the top at the full width
        int y = 0;
        // Hidden rows take no room: visible rows of heights 40 and 30 land at 0 and 40, and the
        // next would start at 70. Rows keep their own height and get the window's width.
        for (plat_hwnd row : plat_child_windows(hwnd)) {
            if (!plat_is_window_visible(row)) continue;
            plat_rect r;
            plat_get_window_rect(row, &r);
            plat_move_window(row, 0, y, plat_low_signed(lparam), r.height(), true);
            y += r.height();
        }
        return 0;
    }
    case PLAT_WM_ACTIVATE:
        frame_state.popup_focus_graphic = frame_state.popup_focus_list = 0;
        if (plat_loword(wparam) != PLAT_WA_INACTIVE) {
            plat_set_window_pos(frame_state.frame, hwnd, 0, 0, 0, 0,
                                PLAT_SWP_NOMOVE | PLAT_SWP_NOSIZE | PLAT_SWP_NOACTIVATE);
            set_focus_target(0);
        }
        return 0;
    case PLAT_WM_CLOSE:
        window_framework_service.window_slot_show(0, SLOT_SLIDER);
        call_if(slider_service.clear_all);
        return 0;
    case PLAT_WM_GETMINMAXINFO: answer_min_track(SLOT_SLIDER, lparam); return 0;
    default: return plat_def_window_proc(hwnd, msg, wparam, lparam);
    }
}

namespace {
// The toolbar button whose command ran when it was pressed (0 none).
plat_hwnd ran_on_press = 0;
}  // namespace

// Serves the toolbar strips, the command strip and the slider rows; the slot and the identifiers
// of the children tell which. The word is read directly, because slot_of_window would answer with
// the slot being created where -1 is wanted for an unset word.
plat_lresult command_area_proc(plat_hwnd hwnd, unsigned msg, plat_wparam wparam, plat_lparam lparam)
{
    const std::intptr_t user = plat_get_window_long(hwnd, PLAT_GWL_USERDATA);
    const int slot = user > 0 ? int(user - 1) : -1;
    switch (msg) {
    case PLAT_WM_CREATE:
        if (user == 0) {
            // a strip is its parent's slot's; the frame keeps no slot word of its own
            std::intptr_t of = parent_user_data(hwnd);
            if (of <= 0)
                of = plat_get_parent(hwnd) == frame_state.frame ? SLOT_FRAME + 1
                                                                : slot_being_created + 1;
            plat_set_window_long(hwnd, PLAT_GWL_USERDATA, of);
        }
        return 0;
    case PLAT_WM_SIZE:
        if (slot == SLOT_SLIDER) {
            // a slider row: the value bar takes the width less the label column (row id in the bar)
            for (plat_hwnd c : plat_child_windows(hwnd))
                if (plat_get_class_name(c) == "SCROLLBAR")
                    call_if(slider_service.show_value, plat_get_dlg_ctrl_id(c) - SLIDER_ROW_ID);
        }
        return 0;
    case PLAT_WM_PAINT: {
        plat_paintstruct ps;
        const plat_hdc dc = plat_begin_paint(hwnd, &ps);
        plat_rect c;
        plat_get_client_rect(hwnd, &c);
        // With the newer shell the frame's strip gets a groove, a shadow line at 0 and a highlight
        // line at 1. Other strips look raised: highlight at the top, shadow on the last row.
        const bool frame_strip = hwnd == window_slots[SLOT_FRAME].strip && frame_switches.new_shell;
        plat_select_object(dc, frame_strip ? frame_state.shadow_pen : frame_state.highlight_pen);
        plat_move_to(dc, 0, 0, nullptr);
        plat_line_to(dc, c.right, 0);
        plat_select_object(dc, frame_strip ? frame_state.highlight_pen : frame_state.shadow_pen);
        const int y = frame_strip ? 1 : c.bottom - 1;
        plat_move_to(dc, 0, y, nullptr);
        plat_line_to(dc, c.right, y);
        plat_end_paint(hwnd, &ps);
        return 0;
    }
    case PLAT_WM_DRAWITEM: {
        const auto* di = reinterpret_cast<const plat_drawitem*>(lparam);
        if (!di) return 0;
        // True for 13 to 19 and 1020 to 1022, the buttons of fixed purpose; 20 to 1019 are toolbar
        // buttons. Fixed buttons are just redrawn on a press and act on the click.
        const bool fixed =
            di->ctl_id >= 13 && di->ctl_id <= 1022 && !(di->ctl_id >= 20 && di->ctl_id <= 1019);
        if (di->action & PLAT_ODA_DRAWENTIRE) {
            draw_strip_button(di->item, (di->state & PLAT_ODS_SELECTED) ? 1 : 0, di->dc, -1);
        } else if (di->action & PLAT_ODA_SELECT) {
            if (fixed) {
                draw_strip_button(di->item, (di->state & PLAT_ODS_SELECTED) ? 1 : 0, di->dc, -1);
            } else if (plat_is_window_enabled(di->item) && di->item != held_strip_button) {
                draw_strip_button(di->item, (di->state & PLAT_ODS_SELECTED) ? 1 : 0, di->dc, -1);
                if (di->state & PLAT_ODS_SELECTED) {
                    // what runs on the press does not run again on the release's click
                    if (command_executing) {
                        // Noted before the run, so that a click message arriving while the command
                        // works finds it. While another command is executing the button runs at
                        // the press; the focus goes back to the command box first.
                        ran_on_press = di->item;
                        focus_command_box();
                        toolbar_button_run(slot,
                                           int(di->ctl_id) - 20);  // identifier i is record i - 20
                    } else if (toolbar_button_try(slot, int(di->ctl_id) - 20) != 0) {
                        ran_on_press = di->item;
                        // toolbar_button_try returned non-zero, so the button counts as run; as
                        // held_strip_button it is passed over by the selection redraws above until
                        // that variable changes.
                        held_strip_button = di->item;
                    } else {
                        ran_on_press = 0;
                    }
                }
            }
        }
        return 1;
    }
    case PLAT_WM_COMMAND: {
        const unsigned id = plat_loword(wparam), code = plat_hiword(wparam);
        if (id == COMMAND_BOX_ID) {
            if (code == PLAT_CBN_DROPDOWN) {
                frame_state.list_dropped = 1;
                bring_slot_to_top(SLOT_SHEET);
            } else if (code == PLAT_CBN_CLOSEUP) {
                frame_state.list_dropped = 0;
                if (!command_executing && call_or(spreadsheet_service.cell_editing, 0))
                    call_if(spreadsheet_service.cell_edit_cancel);
            }
            return 0;
        }
        if (code != PLAT_BN_CLICKED) return 0;
        if (id >= 16 && id <= 18) {
            // Set just for the length of the call below and cleared after it, so the code behind
            // the button can see that the press belongs to the sheet.
            frame_state.command_from_sheet = slot == SLOT_SHEET || user > 41;
            if (id == 16) call_if(dialog_service.command_ok);
            else if (id == 17) command_line_escape();
            else if (flag_test(flag::spreadsheet_shown)) show_context_help(0);
            else call_or(help_service.show, msg_service_tables_result_not_available, 0, 0);
            focus_command_box();
            frame_state.command_from_sheet = 0;
        } else if (id >= 20 && id <= 1019) {
            // The click that follows a run on the press is swallowed once. The note is cleared at
            // the same time, so the next click on the same button runs again.
            const bool ran = plat_hwnd(lparam) == ran_on_press;
            ran_on_press = 0;
            if (!ran && plat_is_window_enabled(plat_hwnd(lparam)))
                toolbar_button_run(slot, int(id) - 20);
        } else if (id >= 1020 && id <= 1022) {
            plat_set_focus(hwnd);
            frame_state.popup_focus_graphic = 1;
            if (id == 1020) call_if(dialog_service.command_ok);
            else if (id == 1021) command_line_escape();
            else show_context_help(0);
        }
        return 0;
    }
    case PLAT_WM_HSCROLL:
        if (plat_get_dlg_ctrl_id(plat_hwnd(lparam)) == MESSAGE_SCROLL_ID)
            call_if(message_window_service.scroll, int(plat_loword(wparam)));
        else if (slot == SLOT_SLIDER)
            call_if(slider_service.scroll,
                    int(plat_get_window_long(plat_hwnd(lparam), PLAT_GWL_USERDATA)) - SLIDER_ROW_ID,
                    int(plat_loword(wparam)), int(plat_hiword(wparam)), 0);
        return 0;
    case PLAT_WM_VSCROLL: {
        const int row =
            int(plat_get_window_long(plat_hwnd(lparam), PLAT_GWL_USERDATA)) - SLIDER_ROW_ID;
        const unsigned code = plat_loword(wparam);
        // With the button held this comes from the row's up-down arrows. Up goes to the service as
        // a step right with 1, down as a step left with -1, since the value bar lies horizontally.
        if (primary_button_held()) {
            if (code == PLAT_SB_LINEUP)
                call_if(slider_service.scroll, row, PLAT_SB_LINERIGHT, 0, 1);
            else if (code == PLAT_SB_LINEDOWN)
                call_if(slider_service.scroll, row, PLAT_SB_LINELEFT, 0, -1);
            return 0;
        }
        // Throttled here whatever slow_mouse_wheel says; that switch chooses between a line and a
        // page for the step that gets through.
        if (!wheel_throttle(&frame_state.wheel_slider, true)) return 0;
        const bool slow = frame_switches.slow_mouse_wheel != 0;
        if (code == PLAT_SB_LINEUP || code == PLAT_SB_PAGEUP)
            call_if(slider_service.scroll, row, slow ? PLAT_SB_LINERIGHT : PLAT_SB_PAGERIGHT, 0, 0);
        else if (code == PLAT_SB_LINEDOWN || code == PLAT_SB_PAGEDOWN)
            call_if(slider_service.scroll, row, slow ? PLAT_SB_LINELEFT : PLAT_SB_PAGELEFT, 0, 0);
        return 0;
    }
    default: return plat_def_window_proc(hwnd, msg, wparam, lparam);
    }
}

plat_lresult splash_proc(plat_hwnd hwnd, unsigned msg, plat_wparam wparam, plat_lparam lparam)
{
    if (msg == PLAT_WM_PAINT) {
        plat_paintstruct ps;
        const plat_hdc dc = plat_begin_paint(hwnd, &ps);
        if (!ps.paint.empty()) splash_paint(dc);
        plat_end_paint(hwnd, &ps);
        return 0;
    }
    return plat_def_window_proc(hwnd, msg, wparam, lparam);
}

namespace {
plat_wndproc command_edit_previous = nullptr;
}

void command_edit_install(plat_hwnd edit)
{
    // Install once per edit field: a second call would save command_edit_subclass as its own
    // predecessor, and forwarding would then call itself without end. The single variable also
    // means that one field can be served at a time.
    command_edit_previous = reinterpret_cast<plat_wndproc>(plat_set_window_long(
        edit, PLAT_GWL_WNDPROC, reinterpret_cast<std::intptr_t>(command_edit_subclass)));
}

plat_lresult command_edit_subclass(plat_hwnd hwnd, unsigned msg, plat_wparam wparam,
                                   plat_lparam lparam)
{
    // A click or paste in the command box takes it back from a cell edit in the sheet, which is
    // cancelled before the field's own procedure sees the message. While a command is executing
    // the edit is left alone.
    if ((msg == PLAT_WM_LBUTTONUP || msg == PLAT_WM_PASTE) && !command_executing &&
        call_or(spreadsheet_service.cell_editing, 0))
        call_if(spreadsheet_service.cell_edit_cancel);
    return plat_call_window_proc(command_edit_previous, hwnd, msg, wparam, lparam);
}
