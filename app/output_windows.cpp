// Creating the window of a slot, its stored placement, raising it, sizing the spreadsheet
// around its command strip, and turning list choices into command lines.
#include <algorithm>
#include <cstring>
#include <string>

#include "app/command_line.h"
#include "app/graphic_window_services.h"
#include "app/slider_services.h"
#include "app/window_framework.h"
#include "output/text_window.h"
#include "runtime/flags.h"
#include "runtime/lists.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"

// Creates the platform window for each kind of slot, keeps its placement, raises and sizes it, and
// turns a pick from the choice list into command-line text. Everything meets in window_slots and
// frame_state: create_output_window stores the handles there, and the sizing, raising and
// placement functions look them up by slot number. Raising or sizing a slot that has no window yet
// does nothing. The list functions share chosen_list_item, so that a key press steps on from the
// previous choice.
int slot_being_created = 0;
// Slot last raised by bring_slot_to_top, which returns at once when asked for the same slot again;
// -1 matches no slot, so the first request goes through.
int top_slot = -1;
// One-based position of the choice in the list, not counting a title entry; 0 means nothing is
// chosen.
int chosen_list_item = 0;

namespace {

int sheet_mode = 0;

void grey_close(plat_hwnd w)
{
    // Passing false asks for the window's own copy of the system menu, so greying Close here
    // leaves other windows alone.
    if (const plat_hmenu m = plat_get_system_menu(w, false))
        plat_enable_menu_item(m, PLAT_SC_CLOSE, PLAT_MF_GRAYED);
}

// The current list's first real entry (a first label starting with '@' is its title).
int list_offset()
{
    return current_list_count > 0 && list_item_names[0] && list_item_names[0][0] == '@' ? 1 : 0;
}

// Tells whether entry i is skipped when visible entries are counted. An entry with no value counts
// as visible.
bool hidden_value(int i)
{
    // The value list may be shorter than the list of names, so the index is checked against its
    // own size.
    const char* v = i < int(list_item_values.size()) ? list_item_values[std::size_t(i)] : nullptr;
    return v && v[0] == '$';
}

// Resizes the spreadsheet to hold rows sheet lines under its command strip.
void sheet_resize(int rows, int less)
{
    // The less argument takes pixels off the computed height; sheet_window_size passes 2,
    // sheet_window_show passes 0.
    window_slot& s = window_slots[SLOT_SHEET];
    if (!s.window) return;
    const text_window_record& r = text_windows[3];
    // This is the client area wanted, with zero rows treated as two. With a strip of 30 and lines
    // of 16, five rows need 30 + 80 = 110 and zero rows need 62.
    plat_rect want{0, 0, 0,
                   frame_state.command_strip_height + (rows == 0 ? 2 : rows) * r.line_height};
    // Grows the client rectangle by the caption and borders, because plat_set_window_pos below
    // takes outer sizes.
    plat_adjust_window_rect_ex(&want, PLAT_WS_OVERLAPPEDWINDOW, false, PLAT_WS_EX_MDICHILD);
    plat_rect client;
    plat_get_client_rect(frame_state.mdi_client, &client);
    // The sheet may fill the MDI area except for one line height, however many rows are asked for.
    const int room = client.height() - r.line_height;
    const int height = std::min(want.height() - less, room);
    // the width the user gave the sheet stays; never narrower than its standard width
    plat_rect now{};
    plat_get_window_rect(s.window, &now);
    const int width = std::max(s.min_track_width ? s.min_track_width : s.width, now.width());
    plat_set_window_pos(s.window, 0, 0, 0, width, height,
                        PLAT_SWP_NOMOVE | PLAT_SWP_NOZORDER | PLAT_SWP_NOACTIVATE);
    // The sheet opens with all its rows, up to the screen. The first text window, which the
    // layout places below the sheet, moves down under it so that the listing stays readable,
    // while it keeps four lines; a lower one is covered.
    const window_slot& text = window_slots[SLOT_TEXT_1];
    if (const plat_hwnd t = text.outer_window ? text.outer_window : text.window;
        t && plat_is_window_visible(t)) {
        plat_rect sheet_box, text_box;
        plat_get_window_rect(s.window, &sheet_box);
        plat_get_window_rect(t, &text_box);
        // Only a text window whose top edge lies strictly inside the sheet's vertical span is
        // moved; one starting level with the sheet or above it stays put.
        const bool below = text_box.top > sheet_box.top && text_box.top < sheet_box.bottom;
        // The bottom edge stays fixed and the top moves down to the sheet's bottom. With the sheet
        // ending at 300, the text window ending at 400 and lines of 16, 100 pixels remain, which
        // is at least 64, so it is moved.
        if (below && text_box.bottom - sheet_box.bottom >= 4 * r.line_height) {
            plat_point corner{text_box.left, sheet_box.bottom};
            // Window rectangles are in screen coordinates, but a child window is positioned in its
            // parent's client coordinates.
            plat_screen_to_client(frame_state.mdi_client, &corner);
            plat_set_window_pos(t, 0, corner.x, corner.y, text_box.width(),
                                text_box.bottom - sheet_box.bottom,
                                PLAT_SWP_NOZORDER | PLAT_SWP_NOACTIVATE);
        }
    }
    if (s.client_area) {
        plat_rect area;
        plat_get_client_rect(s.client_area, &area);
        // With a height of 200, a top margin of 4 and lines of 16 this gives 200 / 16 = 12, plus
        // 1, so 13 rows. The inner max prevents a division by zero while no line height is set.
        text_windows[3].visible_rows =
            std::max(1, (area.height() - r.top_margin + 4) / std::max(r.line_height, 1) + 1);
    }
}

}  // namespace

void create_output_window(int slot, const char* title)
{
    auto& fs = frame_state;
    // Published before the window is created, because creation messages reach the window procedure
    // before the call returns and the handle is stored in the slot.
    slot_being_created = slot;
    if (slot < 0 || slot >= WINDOW_SLOT_COUNT) return;
    window_slots[slot].state = 0;
    const char* t = title ? title : "";
    plat_hwnd w = 0;
    const std::uint32_t mdi = PLAT_WS_CHILD | PLAT_WS_CLIPCHILDREN | PLAT_WS_OVERLAPPEDWINDOW;
    switch (slot) {
    case SLOT_TEXT_1:
    case SLOT_TEXT_2:
        w = plat_create_window(PLAT_WS_EX_MDICHILD, "ZizUvu_text", t, mdi, PLAT_CW_USEDEFAULT,
                               PLAT_CW_USEDEFAULT, PLAT_CW_USEDEFAULT, PLAT_CW_USEDEFAULT,
                               fs.mdi_client, 0, fs.instance, nullptr);
        break;
    case SLOT_SHEET: {
        w = plat_create_window(PLAT_WS_EX_MDICHILD, "ZizUvu_txss", t, mdi & ~PLAT_WS_MAXIMIZEBOX,
                               PLAT_CW_USEDEFAULT, PLAT_CW_USEDEFAULT, PLAT_CW_USEDEFAULT,
                               PLAT_CW_USEDEFAULT, fs.mdi_client, 0, fs.instance, nullptr);
        // The three dialog windows are created along with the sheet but belong to no slot; their
        // handles go to frame_state. The first two are owned by the MDI client, the third has no
        // owner.
        const std::uint32_t popup = PLAT_WS_POPUP | PLAT_WS_CAPTION | PLAT_WS_SYSMENU;
        fs.dialog_box = plat_create_window(PLAT_WS_EX_DLGMODALFRAME, "ZizUvu_dbox", "", popup, 0, 0,
                                           100, 100, fs.mdi_client, 0, fs.instance, nullptr);
        fs.compiled_dialog_box =
            plat_create_window(PLAT_WS_EX_DLGMODALFRAME, "ZizUvu_QDLdbox", "", popup, 0, 0, 100,
                               100, fs.mdi_client, 0, fs.instance, nullptr);
        fs.tip_box = plat_create_window(PLAT_WS_EX_DLGMODALFRAME, "ZizUvu_totd", "", popup, 0, 0,
                                        100, 100, 0, 0, fs.instance, nullptr);
        break;
    }
    case SLOT_LIST:
        w = plat_create_window(0, "ZizUvu_list", t,
                               PLAT_WS_POPUP | PLAT_WS_BORDER | PLAT_WS_THICKFRAME, 0, 0, 100, 100,
                               fs.frame, 0, fs.instance, nullptr);
        break;
    case SLOT_EDIT:
        w = plat_create_window(0, "ZizUvu_edit", t, PLAT_WS_POPUP | PLAT_WS_OVERLAPPEDWINDOW, 0, 0,
                               100, 100, fs.frame, 0, fs.instance, nullptr);
        break;
    case SLOT_SLIDER:
        w = plat_create_window(0, "ZizUvu_ctl", t, PLAT_WS_POPUP | PLAT_WS_OVERLAPPEDWINDOW, 0, 0,
                               100, 100, fs.frame, 0, fs.instance, nullptr);
        break;
    default:
        // A slot number that is neither listed above nor in the graphic range leaves w at 0, and
        // the function then returns without touching the stored handles.
        if (slot >= SLOT_GRAPHIC_FIRST && slot <= SLOT_AUTODRAW)
            w = plat_create_window(PLAT_WS_EX_MDICHILD, "ZizUvu_gfx", t, mdi, PLAT_CW_USEDEFAULT,
                                   PLAT_CW_USEDEFAULT, PLAT_CW_USEDEFAULT, PLAT_CW_USEDEFAULT,
                                   fs.mdi_client, 0, fs.instance, nullptr);
        break;
    }
    if (!w) return;
    if (slot == SLOT_TEXT_1 || slot == SLOT_SHEET || slot == SLOT_GRAPHIC_FIRST ||
        slot == SLOT_AUTODRAW)
        grey_close(w);
    // Both handles start out equal. Raising goes by outer_window, while placement and sheet sizing
    // go by window.
    window_slots[slot].window = window_slots[slot].outer_window = w;
}

void window_slot_placement(int slot, int* x, int* y, int* w, int* h, int* word1, int* word2,
                           int* reversed_background)
{
    // For a slot out of range the outputs are left unwritten, so the caller must have set them
    // beforehand.
    if (slot < 0 || slot >= WINDOW_SLOT_COUNT) return;
    const window_slot& s = window_slots[slot];
    if (s.window) {
        plat_window_placement wp;
        plat_get_window_placement(s.window, &wp);
        // The normal position is the restored one, so a minimised or maximised window still
        // reports the size it will return to. A maximised frame is the exception and reports four
        // zeros.
        const plat_rect& r = wp.normal_position;
        if (slot == SLOT_FRAME && plat_is_zoomed(s.window)) {
            *x = *y = *w = *h = 0;
        } else {
            *x = r.left;
            *y = r.top;
            *w = r.width();
            *h = r.height();
        }
    } else {
        *x = s.x;
        *y = s.y;
        *w = s.width;
        *h = s.height;
    }
    // the eight toolbar bytes travel as two words
    std::uint32_t a = 0, b = 0;
    // The lowest byte holds the first toolbar: 1, 2, 0, -1 packs to 0xFF000201. Going through
    // uint8_t stops a negative byte from spreading its sign over the higher bits.
    for (int i = 0; i < 4; ++i) {
        a |= std::uint32_t(std::uint8_t(s.toolbars[i])) << (8 * i);
        b |= std::uint32_t(std::uint8_t(s.toolbars[4 + i])) << (8 * i);
    }
    *word1 = int(a);
    *word2 = int(b);
    *reversed_background = (slot >= SLOT_GRAPHIC_FIRST && slot <= SLOT_AUTODRAW)
                               ? call_or(graphic_window_service.reversed_background, 0, slot)
                               : 0;
}

// Counterpart of window_slot_placement. The position and size are only stored, without moving an
// open window, and window_slot_placement reports the live window's geometry instead while one
// exists.
void window_slot_set_placement(int slot, int x, int y, int w, int h, int word1, int word2,
                               int reversed_background)
{
    if (slot < 0 || slot >= WINDOW_SLOT_COUNT) return;
    window_slot& s = window_slots[slot];
    s.x = x;
    s.y = y;
    s.width = w;
    s.height = h;
    for (int i = 0; i < 4; ++i) {
        // The shift is done unsigned and the cast keeps the low eight bits, so 0xFF000201 gives
        // back 1, 2, 0, -1.
        s.toolbars[i] = std::int8_t(std::uint32_t(word1) >> (8 * i));
        s.toolbars[4 + i] = std::int8_t(std::uint32_t(word2) >> (8 * i));
    }
    if (slot >= SLOT_GRAPHIC_FIRST && slot <= SLOT_AUTODRAW)
        call_if(graphic_window_service.set_reversed_background, slot, reversed_background);
}

void bring_slot_to_top(int slot)
{
    if (slider_busy || slot == top_slot || slot < 0 || slot >= WINDOW_SLOT_COUNT) return;
    const plat_hwnd w = window_slots[slot].outer_window;
    if (!w) return;
    // Windows outside the MDI client are raised directly, after being restored if minimised; MDI
    // children must be activated through the client so that its own record of the active child
    // stays right.
    if (plat_get_parent(w) != frame_state.mdi_client) {
        if (plat_is_iconic(w)) plat_open_icon(w);
        plat_bring_window_to_top(w);
    } else {
        int maximised = 0;
        const plat_hwnd active = plat_hwnd(plat_send_message(
            frame_state.mdi_client, PLAT_WM_MDIGETACTIVE, 0, plat_lparam(&maximised)));
        // Activating a child while another is maximised would maximise the new one too, so the old
        // one is restored first.
        if (active && active != w && maximised)
            plat_send_message(frame_state.mdi_client, PLAT_WM_MDIRESTORE, active, 0);
        plat_send_message(frame_state.mdi_client, PLAT_WM_MDIACTIVATE, w, 0);
    }
    // Paints pending areas of the window and its children before returning, rather than waiting
    // for the message loop.
    plat_redraw_window(w, nullptr, PLAT_RDW_ALLCHILDREN | PLAT_RDW_UPDATENOW);
    top_slot = slot;
}

// Sizes the sheet before showing it, so it appears at its final height, and raises it last.
void sheet_window_show(int rows, int mode)
{
    flag_set(flag::spreadsheet_shown);
    sheet_mode = mode;
    if (mode == 1) flag_set(flag::sheet_mode_1);
    else flag_clear(flag::sheet_mode_1);
    sheet_resize(rows, 0);
    if (window_slots[SLOT_SHEET].client_area)
        plat_show_window(window_slots[SLOT_SHEET].client_area, PLAT_SW_SHOWNA);
    window_framework_service.window_slot_show(1, SLOT_SHEET);
    bring_slot_to_top(SLOT_SHEET);
}

// Changes mode and height without setting the shown flag or showing the window; sheet_window_show
// does that.
void sheet_window_size(int rows, int mode)
{
    sheet_mode = mode;
    if (mode == 1) flag_set(flag::sheet_mode_1);
    else flag_clear(flag::sheet_mode_1);
    sheet_resize(rows, 2);
    bring_slot_to_top(SLOT_SHEET);
}

void sheet_window_hide()
{
    flag_clear(flag::spreadsheet_shown);
    flag_clear(flag::sheet_mode_1);
    // Text window 3 is the sheet's own record, the one sheet_resize measures with.
    text_window_reset(3, 0);
    if (window_slots[SLOT_SHEET].client_area)
        plat_show_window(window_slots[SLOT_SHEET].client_area, PLAT_SW_HIDE);
    window_framework_service.window_slot_show(0, SLOT_SHEET);
    // Output goes back to the active text window, since the sheet is no longer visible.
    output_slot = active_text_window;
}

// Resolves choice n to a list entry, extracts its command text, and places or runs it. With
// by_index, n counts every entry after the title, otherwise only visible ones. For a title, A, B
// and C with B hidden, n = 2 picks B by index and C by visible count.
void list_item_choose(int n, int by_index, int execute)
{
    if (n < 1 || current_list_count <= 0) return;
    const int offset = list_offset();
    int index = -1;
    if (by_index) {
        index = offset + n - 1;
    } else {
        for (int i = offset, k = 0; i < current_list_count; ++i) {
            if (hidden_value(i)) continue;
            if (++k == n) {
                index = i;
                break;
            }
        }
    }
    if (index < 0 || index >= current_list_count || index >= int(list_item_names.size())) return;
    const char* label = list_item_names[std::size_t(index)];
    if (!label) return;
    std::string text;
    // A label such as "{plot} Draw it" supplies only the text in braces; without a closing brace
    // the rest of the label is used.
    if (label[0] == '{') {
        const char* end = std::strchr(label + 1, '}');
        text = end ? std::string(label + 1, end) : std::string(label + 1);
    } else {
        text = label;
    }
    // A trailing underscore marks a command the user still has to complete: it is removed and the
    // text is not run, even when execute is set.
    const bool edit_only = !text.empty() && text.back() == '_';
    if (edit_only) text.pop_back();
    if (!(by_index && execute)) {
        command_line_set_text(text.c_str());
        if (edit_only && frame_state.command_box) {
            const plat_hwnd edit = plat_combo_edit(frame_state.command_box);
            const int end = int(text.size());
            // Equal start and end select nothing and put the caret behind the text, ready for
            // typing.
            plat_send_message(edit, PLAT_EM_SETSEL, plat_wparam(end), end);
        }
    }
    chosen_list_item = n;
    if (execute && !edit_only) command_line_enter();
}

void list_choice_clear()
{
    if (chosen_list_item == 0) return;
    // An index of -1 removes the list box selection.
    if (window_slots[SLOT_LIST].second_child)
        plat_send_message(window_slots[SLOT_LIST].second_child, PLAT_LB_SETCURSEL, plat_wparam(-1),
                          0);
    chosen_list_item = 0;
}

void list_window_key(int key)
{
    const plat_hwnd box = window_slots[SLOT_LIST].second_child;
    if (!window_slots[SLOT_LIST].state || !box) return;
    // The list box counts from 0 while choices count from 1, hence the added 1 here and the
    // subtracted 1 when sending positions back.
    const int first = int(plat_send_message(box, PLAT_LB_GETTOPINDEX, 0, 0)) + 1;
    const int page = std::min(int(plat_send_message(box, PLAT_LB_GETCOUNT, 0, 0)), 36);
    const int last = first + page - 1;
    int choice = chosen_list_item;
    if (choice == 0) {
        // With nothing chosen yet, any key picks the middle of the page: for entries 1 to 36 that
        // is (1 + 36) / 2 = 18.
        choice = (first + last) / 2;
    } else if (choice < first) {
        // A choice scrolled off above the page is only brought back into view; the key does not
        // move it.
        plat_send_message(box, PLAT_LB_SETTOPINDEX, plat_wparam(choice - 1), 0);
        return;
    } else if (choice <= last) {
        int step;
        switch (key) {
        // Page steps keep one entry of overlap: with a page of 36, choice 10 goes to 45. A key not
        // listed here is itself taken as the signed step.
        case PLAT_VK_PRIOR: step = 1 - page; break;
        case PLAT_VK_NEXT: step = page - 1; break;
        case PLAT_VK_UP: step = -1; break;
        case PLAT_VK_DOWN: step = 1; break;
        default: step = key; break;
        }
        const int entries = std::max(1, current_list_count - list_offset());
        choice = std::clamp(choice + step, 1, entries);
        // Moving above the page makes the choice the top line; moving below it needs no step here,
        // as setting the selection scrolls it into view.
        if (choice < first) plat_send_message(box, PLAT_LB_SETTOPINDEX, plat_wparam(choice - 1), 0);
    } else {
        return;  // a choice below the page stays as it is
    }
    if (choice != chosen_list_item) {
        plat_send_message(box, PLAT_LB_SETCURSEL, plat_wparam(choice - 1), 0);
        // Puts the entry's text on the command line without running it, and records the choice
        // from which the next key steps.
        list_item_choose(choice, 0, 0);
    }
}
