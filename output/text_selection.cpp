/*
 * Turns mouse and key input into line selections in text windows 1 and 2, and into marked lines
 * and callback events in the catalog list. A selection lives in the window record as two ring
 * slots, anchor and end, which copying and colouring read back through one function that puts them
 * in display order. The press, the pending value tip and the scroll directions are kept here
 * between messages. Timers carry on what a message began: they repeat scroll steps while a drag
 * rests at an edge, and show the tip after a short delay.
 */
#include "output/text_selection.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "output/sheet_cells.h"
#include "output/text_window.h"
#include "output/window_slots.h"
#include "platform/clipboard.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/graphics.h"
#include "messages/text_selection.h"

list_callback list_window_callback = nullptr;

namespace {

// Where the left button went down. The slot is -1 when no line was hit, and again once a drag has
// begun, so that the release is not also handled as a click.
struct press_state {
    int x = 0, y = 0;  // in line coordinates
    int slot = -1;
};
press_state press;
// The line of the previous click, against which a double click is compared; -1 for none.
int last_list_line = -1;
// The number waiting for its tip. An item_code of 0 means that nothing is waiting.
sheet_cell_state tip_cell{};
int tip_window = 0;
int copy_value = 0;

constexpr unsigned TIP_TIMER = 1003;
constexpr unsigned SCROLL_TIMER = 1002;

// Auto-scroll while a selection is dragged past the first or the last row, and while the
// catalog list is pressed above or below its rows: 0 none, -1 up, +1 down. A timer repeats
// the step instead of a busy wait, so the program keeps answering meanwhile.
int select_scroll = 0, select_scroll_type = 0;
int list_scroll = 0;

void select_scroll_timer(plat_hwnd, unsigned, std::uintptr_t, std::uint32_t);
void list_scroll_timer(plat_hwnd, unsigned, std::uintptr_t, std::uint32_t);

// Remainder that is never negative for a positive n, so stepping back from slot 0 wraps: mod(-1,
// 100) is 99. An n of 0 or less gives 0 instead of a division by zero.
int mod(int a, int n) { return n > 0 ? ((a % n) + n) % n : 0; }

// Age order of a slot, with 0 for the oldest line. Slots must be compared through this, since
// their numbers wrap: with ring_start 90 and capacity 100, slot 5 has position 15 and slot 95
// position 5.
int position(const text_window_record& r, int slot) { return mod(slot - r.ring_start, r.capacity); }

void repaint(int type)
{
    text_window_record& r = text_windows[type];
    if (r.paint_window) plat_invalidate_rect(r.paint_window, nullptr, false);
}

// Reads two bytes, high byte first: 1, 2 gives 258.
int be16(const std::uint8_t* p) { return (p[0] << 8) | p[1]; }

void tip_timer(plat_hwnd, unsigned, std::uintptr_t, std::uint32_t) { text_window_value_tip(); }

void select_scroll_timer(plat_hwnd, unsigned, std::uintptr_t, std::uint32_t)
{
    if (!text_window_autoscroll_step()) plat_kill_timer(0, SCROLL_TIMER);
}

void list_scroll_timer(plat_hwnd, unsigned, std::uintptr_t, std::uint32_t)
{
    if (!list_autoscroll()) plat_kill_timer(0, SCROLL_TIMER);
}

void start_select_scroll(int type, int direction)
{
    // Mouse moves keep arriving during a drag; setting the timer again for each would put off the
    // next step.
    if (select_scroll == direction && select_scroll_type == type) return;
    select_scroll = direction;
    select_scroll_type = type;
    plat_set_timer(0, SCROLL_TIMER, 100, select_scroll_timer);
}

void start_list_scroll(int direction)
{
    if (list_scroll == direction) return;
    list_scroll = direction;
    plat_set_timer(0, SCROLL_TIMER, 50, list_scroll_timer);
}

}  // namespace

bool text_window_selection(int type, int* first, int* count)
{
    if (type < 0 || type >= TEXT_WINDOW_TYPES) return false;
    const text_window_record& r = text_windows[type];
    if (r.sel_anchor < 0 || r.sel_end < 0 || r.capacity <= 0) return false;
    // Dragging upwards leaves the end before the anchor, so the two are ordered by position. With
    // ring_start 90 and capacity 100, anchor 5 and end 95 give first 95 and count 11. Either
    // output pointer may be null.
    const int a = position(r, r.sel_anchor), b = position(r, r.sel_end);
    if (first) *first = a <= b ? r.sel_anchor : r.sel_end;
    if (count) *count = std::abs(a - b) + 1;
    return true;
}

void text_window_mouse(int type, plat_wparam keys, plat_lparam point, unsigned message)
{
    if (type != 1 && type != 2) return;
    // Between a press on a number and its tip, all mouse messages are dropped; the tip's timer
    // lifts the hold.
    if (mouse_hold) return;
    text_window_activate(type, 0, 0);
    text_window_record& r = text_windows[type];
    // The casts to short keep coordinates left of or above the window negative. The x value is
    // then shifted by the scrolled columns, while y stays relative to the top line shown.
    const int x = short(plat_loword(std::uintptr_t(point)));
    const int y = short(plat_hiword(std::uintptr_t(point)));
    const int lx = x + r.first_column * r.char_width - r.left_margin;
    const int ly = y - r.top_margin;
    const bool shift = (keys & PLAT_MK_SHIFT) != 0;
    const int lh = std::max(r.line_height, 1);
    auto slot_at = [&](int row) { return mod(r.top_line + row, r.capacity); };
    switch (message) {
    case PLAT_WM_RBUTTONDOWN:
        call_if(window_framework_service.text_window_popup, type, x, y);
        return;
    case PLAT_WM_LBUTTONDOWN:
    case PLAT_WM_LBUTTONDBLCLK: {
        press.x = lx;
        press.y = ly;
        press.slot = -1;
        if (ly >= 0 && r.line_count > 0) {
            const int row = ly / lh;
            // A press below the newest line hits no slot. With 10 lines and the top line at
            // position 7, only rows 0 to 2 count.
            if (position(r, r.top_line) + row < r.line_count) press.slot = slot_at(row);
        }
        // Shift keeps the present selection, so that the release can move its end.
        if (!shift && r.sel_anchor >= 0) {
            r.sel_anchor = r.sel_end = -1;
            flag_clear(flag::text_selection);
            repaint(type);
        }
        // a printed number under the pointer: its full value shows in a moment
        if (press.slot >= 0) {
            sheet_cell_state cell{};
            if (text_window_field_at(cell, type, press.slot, lx / std::max(r.char_width, 1), 0) &&
                !(cell.item_code & 0x4000)) {
                tip_cell = cell;
                tip_window = type;
                copy_value = (keys & PLAT_MK_CONTROL) ? 1 : 0;
                mouse_hold = 1;
                plat_set_timer(0, TIP_TIMER, 200, tip_timer);
            }
        }
        return;
    }
    case PLAT_WM_LBUTTONUP: {
        autoscroll_stop();
        // A shift click selects up to the clicked line, from the existing anchor or else from the
        // top line shown. Press and release must fall on the same slot.
        if (shift && press.slot >= 0 && ly >= 0) {
            const int slot = slot_at(ly / lh);
            if (slot == press.slot) {
                if (r.sel_anchor < 0) r.sel_anchor = r.top_line;
                r.sel_end = slot;
                flag_set(flag::text_selection);
                repaint(type);
            }
        }
        press.slot = -1;
        return;
    }
    case PLAT_WM_MOUSEMOVE: {
        if (!(keys & PLAT_MK_LBUTTON) || ly < 0 || r.line_count == 0) return;
        // Limits the row to lines that exist and are shown: with 3 lines from the top line on and
        // 5 visible rows, a pointer in row 4 selects row 2.
        const int below = r.line_count - position(r, r.top_line);
        const int shown = std::min(below, r.visible_rows);
        const int row = std::min(ly / lh, std::max(shown - 1, 0));
        const int slot = slot_at(row);
        const bool moved = std::abs(lx - press.x) >= SELECT_DRAG_PIXELS ||
                           std::abs(ly - press.y) >= SELECT_DRAG_PIXELS;
        // A running selection follows the pointer and repaints only when the slot changes. A new
        // one needs a pressed line and a movement of at least SELECT_DRAG_PIXELS in x or y, so a
        // slightly unsteady click selects nothing.
        if (r.sel_anchor >= 0) {
            if (r.sel_end != slot) {
                r.sel_end = slot;
                repaint(type);
            }
        } else if (press.slot >= 0 && moved) {
            r.sel_anchor = press.slot;
            r.sel_end = slot;
            press.slot = -1;
            flag_set(flag::text_selection);
            repaint(type);
        }
        // at the first or the last shown row the view follows the selection
        const int edge = row == 0 ? -1 : (row >= shown - 1 && ly / lh >= shown - 1 ? 1 : 0);
        if (r.sel_anchor >= 0 && edge != 0) start_select_scroll(type, edge);
        else autoscroll_stop();
        return;
    }
    case PLAT_WM_KEYDOWN: sheet_move_cell(int(keys), type); return;
    default: return;
    }
}

void text_window_value_tip()
{
    plat_kill_timer(0, TIP_TIMER);
    // Released before the early return, since the mouse would otherwise stay blocked when no
    // number is waiting.
    mouse_hold = 0;
    if (!tip_cell.item_code) return;
    const int ring_row = tip_cell.item_code - 1, column = tip_cell.value_field;
    const double value = outbuf_value_at(tip_window, ring_row, column);
    char tip[96];
    // Labels the number by column letter and row counted from the block start: column 2, ring row
    // 7 and block start 5 give c3 if OUTBUF_ROWS is above 2.
    const char* shown = format_real(value, 2, 0);
    std::snprintf(tip, sizeof tip, "%c%d = %s", 'a' + column,
                  mod(ring_row - outbuf_block_start(tip_window), OUTBUF_ROWS) + 1, shown);
    if (message_output_service.message_window) message_output_service.message_window(0, tip);
    if (copy_value) copy_text_to_clipboard(shown);
    copy_value = 0;
    tip_cell = sheet_cell_state{};
}

std::string text_window_copy_text(int type, int mode, int with_values)
{
    std::string out;
    if (type < 0 || type >= TEXT_WINDOW_TYPES) return out;
    const text_window_record& r = text_windows[type];
    if (!r.text_ring || r.line_count <= 0) return out;
    int first = r.ring_start, count = r.line_count;
    if (mode == 1) {
        first = r.top_line;
        count = r.line_count - position(r, r.top_line);
    } else if (mode == 2) {
        // Without a selection the call leaves both variables alone, so all lines are copied.
        text_window_selection(type, &first, &count);
    }
    for (int k = 0; k < count; ++k) {
        const int slot = mod(first + k, r.capacity);
        text_window_record& w = text_windows[type];
        const char* text = text_record_text(w, slot);
        const std::uint8_t* a = text_record_attributes(w, slot);
        const std::string line = text ? text : "";
        if (!with_values || !a || a[0] == 0) {
            out += line;
            out += "\r\n";
            continue;
        }
        for (std::size_t c = 0; c < line.size();) {
            const std::uint8_t* field = nullptr;
            // The first attribute byte is the length of the records after it. In each record,
            // bytes 0 and 1 hold the buffer row plus 1, bytes 2 and 3 the column, byte 4 the first
            // character and byte 5 the one after the last. Records with a zero row or the 0x4000
            // bit are passed over, leaving their printed text.
            for (int f = 0; f < a[0] / LINE_ATTRIBUTE_SIZE; ++f) {
                const std::uint8_t* p = a + 1 + f * LINE_ATTRIBUTE_SIZE;
                if (p[4] == c && !(be16(p) & 0x4000) && be16(p) > 0) field = p;
            }
            if (!field) {
                out += line[c++];
                continue;
            }
            out += format_real(outbuf_value_at(type, be16(field) - 1, be16(field + 2)), 2, 0);
            // Skips the printed digits: a field from 4 to 10 is replaced whole and copying resumes
            // at character 10. At least one character is always consumed, so a bad end cannot
            // stall the loop.
            c = std::max<std::size_t>(field[5], c + 1);
        }
        out += "\r\n";
    }
    return out;
}

int text_window_copy(int window, int mode, int with_values)
{
    const int type = window == 0 ? txt_window : window;
    if (type < 0 || type >= TEXT_WINDOW_TYPES || text_windows[type].line_count <= 0) return 0;
    if (mode == 1 && text_window_copy_text(type, 1, 0).empty()) return 0;
    const std::string text = text_window_copy_text(type, mode, with_values);
    if (!plat_set_clipboard_text(text)) {
        show_error(msg_clipboard_unavailable);
        return result_message_in_buffer;
    }
    show_error(msg_text_copied, type);
    return 0;
}

void copy_text_to_clipboard(const char* text)
{
    if (!plat_set_clipboard_text(text ? text : "")) show_error(msg_clipboard_unavailable);
}

namespace {

int colour_lines(int window, plat_colour colour, bool background)
{
    const int type = window == 0 ? txt_window : window;
    if (type != 1 && type != 2) return 0;
    text_window_record& r = text_windows[type];
    int first = 0, count = 0;
    if (!text_window_selection(type, &first, &count)) return 0;
    plat_colour* colours = background ? r.line_back_colours : r.line_text_colours;
    // A window without a colour array still loses its selection and is repainted.
    if (colours)
        for (int k = 0; k < count; ++k) colours[mod(first + k, r.capacity)] = colour;
    r.sel_anchor = r.sel_end = -1;
    flag_clear(flag::text_selection);
    repaint(type);
    return 0;
}

}  // namespace

int text_window_line_background(int window, plat_colour colour)
{
    return colour_lines(window, colour, true);
}

int text_window_line_colour(int window, plat_colour colour)
{
    return colour_lines(window, colour, false);
}

void list_window_mark_line(int n)
{
    text_window_record& r = text_windows[0];
    if (n == marked_line || r.line_count <= 0) return;
    marked_line = n;
    if (n >= 0) {
        if (n < r.top_line) r.top_line = n;
        else if (n >= r.top_line + r.visible_rows) r.top_line = n - r.visible_rows + 1;
    }
    repaint(0);
}

void list_window_mouse(plat_hwnd, plat_wparam keys, plat_lparam point, unsigned message)
{
    text_window_record& r = text_windows[0];
    const int y = short(plat_hiword(std::uintptr_t(point)));
    if (message == PLAT_WM_LBUTTONDOWN ||
        (message == PLAT_WM_MOUSEMOVE && (keys & PLAT_MK_LBUTTON))) {
        const int py = y - r.top_margin;
        if (r.line_count <= 0) return;
        if (py < 1) {
            // The first message above the rows marks one line at once and starts the timer; later
            // ones change nothing while that scroll runs.
            if (list_scroll != -1) {
                autoscroll_stop();
                list_window_mark_line(std::max(r.top_line - 1, 0));
                start_list_scroll(-1);
            }
            return;
        }
        int row = py / std::max(r.line_height, 1);
        // When the remaining lines all fit, a pointer below them marks the last one. Otherwise
        // leaving the rows downwards starts scrolling, and the timer does the marking.
        if (r.line_count - r.top_line <= r.visible_rows) {
            row = std::min(row, r.line_count - r.top_line - 1);
        } else if (row >= r.visible_rows) {
            start_list_scroll(1);
            return;
        }
        autoscroll_stop();
        list_window_mark_line(r.top_line + row);
        return;
    }
    if (message != PLAT_WM_LBUTTONUP && message != PLAT_WM_LBUTTONDBLCLK) return;
    autoscroll_stop();
    list_event e{};
    e.event_code = 3;
    // Code 4 requires that the previous click ended on the same marked line; any other double
    // click is reported as a plain click, code 3.
    if (message == PLAT_WM_LBUTTONDBLCLK && marked_line == last_list_line && marked_line >= 0) {
        e.event_code = 4;
        last_list_line = -1;
    } else {
        last_list_line = marked_line;
    }
    e.line = marked_line;
    e.text = marked_line >= 0 ? text_window_line(0, marked_line) : nullptr;
    if (!list_window_callback) return;
    if (const int rc = list_window_callback(&e); rc != 0) report_error(rc);
}

bool text_window_selection_key(int key, int type)
{
    if (type != 1 && type != 2) return false;
    if (key != PLAT_VK_PRIOR && key != PLAT_VK_NEXT && key != PLAT_VK_UP && key != PLAT_VK_DOWN)
        return false;
    text_window_record& r = text_windows[type];
    if (r.line_count <= 0 || r.capacity <= 0) return true;
    // The scroll calls below take no window argument, so the window has to be selected first.
    text_window_select(type);
    const int newest = mod(r.ring_start + r.line_count - 1, r.capacity);
    const int shown = std::max(r.visible_rows, 1);
    // the last visible slot, not beyond the newest line
    auto last_visible = [&] {
        const int below = r.line_count - 1 - position(r, r.top_line);
        return mod(r.top_line + std::min(shown - 1, below), r.capacity);
    };
    if (r.sel_anchor >= 0 && r.sel_end >= 0) {
        switch (key) {
        case PLAT_VK_PRIOR:
            if (r.sel_end == r.ring_start) return true;
            text_window_scroll_up(shown);
            // Read after scrolling, because the end goes to the new top line; last_visible() is
            // called after the scroll for the same reason.
            r.sel_end = r.top_line;
            break;
        case PLAT_VK_NEXT:
            if (r.sel_end == newest) return true;
            text_window_scroll_down(shown);
            r.sel_end = last_visible();
            break;
        case PLAT_VK_UP: {
            if (r.sel_end == r.ring_start) return true;
            // Tested before the end moves, so the view scrolls only if the end was already on the
            // top row or above it.
            const bool at_top = position(r, r.sel_end) <= position(r, r.top_line);
            r.sel_end = mod(r.sel_end - 1, r.capacity);
            if (at_top) text_window_scroll_up(1);
            break;
        }
        default: {
            if (r.sel_end == newest) return true;
            const bool at_bottom = position(r, r.sel_end) >= position(r, r.top_line) + shown - 1;
            r.sel_end = mod(r.sel_end + 1, r.capacity);
            if (at_bottom) text_window_scroll_down(1);
            break;
        }
        }
    } else {
        r.sel_anchor = r.top_line;
        switch (key) {
        case PLAT_VK_PRIOR: {
            // Stops at the oldest line and keeps the old top line, now the anchor, in view: with
            // 20 rows and the top line at position 5, up is 5. The end is worked out before
            // scrolling changes top_line.
            const int up = std::min(shown - 1, position(r, r.top_line));
            r.sel_end = mod(r.top_line - up, r.capacity);
            text_window_scroll_up(up);
            break;
        }
        case PLAT_VK_NEXT: r.sel_end = last_visible(); break;
        default: r.sel_end = r.top_line; break;
        }
        flag_set(flag::text_selection);
    }
    text_window_scrollbars(type);
    repaint(type);
    return true;
}

int text_window_autoscroll_step()
{
    const int type = select_scroll_type;
    // The button itself is asked, as it may be released where no message reaches the window.
    if (select_scroll == 0 || (type != 1 && type != 2) ||
        !(plat_get_key_state(PLAT_VK_LBUTTON) & 0x8000)) {
        select_scroll = 0;
        return 0;
    }
    text_window_record& r = text_windows[type];
    if (r.sel_anchor < 0) {
        select_scroll = 0;
        return 0;
    }
    text_window_select(type);
    const int top = r.top_line;
    if (select_scroll < 0) text_window_scroll_up(1);
    else text_window_scroll_down(1);
    text_window_scrollbars(type);
    // At the oldest or newest line the view stays put, and so must the selection's end. The result
    // is still 1, so the timer runs on until the button is released.
    if (r.top_line != top) {
        r.sel_end = mod(r.sel_end + select_scroll, r.capacity);
        repaint(type);
    }
    return 1;
}

int list_autoscroll()
{
    text_window_record& r = text_windows[0];
    if (list_scroll < 0 && r.top_line >= 1) {
        list_window_mark_line(r.top_line - 1);
        return 1;
    }
    if (list_scroll > 0 && r.line_count > r.top_line + r.visible_rows) {
        list_window_mark_line(r.top_line + r.visible_rows);
        return 1;
    }
    list_scroll = 0;
    return 0;
}

void autoscroll_stop()
{
    if (select_scroll || list_scroll) plat_kill_timer(0, SCROLL_TIMER);
    select_scroll = list_scroll = 0;
}

void text_selection_reset()
{
    // Selections in the window records are left as they are. With tip_cell emptied, a tip timer
    // still running only releases the mouse.
    autoscroll_stop();
    press = press_state{};
    last_list_line = -1;
    tip_cell = sheet_cell_state{};
    copy_value = 0;
}
