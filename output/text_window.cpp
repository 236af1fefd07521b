// Text window records: creation, storing lines into the rings, emptying, closing, activation
// and page mode.
#include "output/text_window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "numeric/memory.h"
#include "output/window_slots.h"
#include "platform/window_unseen.h"
#include "runtime/flags.h"
#include "runtime/text_output.h"
#include "runtime/service_tables.h"
#include "runtime/result_codes.h"
#include "messages/graphics.h"
#include "messages/runtime_tables.h"
#include "messages/window.h"

// Stores finished output lines for five window types and drives the windows that show them. The
// blocks in storage and head_storage own the text and attributes, and the records hold raw
// pointers into them, so text_window_init must run for a type before it can take lines.
// text_window_add_line selects the record, picks a slot, copies the line, then paints that row or
// leaves a repaint pending. The active text window reuses its oldest slot when full; other records
// fill up and then refuse lines. Scrolling and painting work on the current record, so
// text_window_select has to come before them.
text_window_record text_windows[TEXT_WINDOW_TYPES];
text_window_record sheet_head_record;

int txt_window = 1;
int sheet_window_type = 3;
int sheet_open = 0;
int current_text_type = -1;
int new_page_pending = 0;
int output_overflow = 0;
int scrollbar_update_type = -1;
int wide_sheet_lines = 0;
int mouse_hold = 0;
int marked_line = -1;
int text_page_mode = 0;
int scrollbar_info_calls = 1;

text_sheet_services text_sheet_service = {};

// Entries are listed by hand, so one added to the struct but not here would go unreported when it
// is empty.
void text_sheet_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, text_sheet_service, VK_ENTRY(paint_line), VK_ENTRY(redraw_cell_or_frame),
                  VK_ENTRY(scroll_keep_cell), VK_ENTRY(after_scroll), VK_ENTRY(hide_cell),
                  VK_ENTRY(resized_cell_check), VK_ENTRY(forget_reported_cell), VK_ENTRY(key),
                  VK_ENTRY(db_move_row), VK_ENTRY(db_columns), VK_ENTRY(list_mark_line));
}

namespace {

constexpr int PAGE_LINES = 1998;  // lines a page takes after its first
// Slots of the head record's own block. If its visible_rows were 10, the tenth head line would be
// refused and set output_overflow.
constexpr int HEAD_CAPACITY = 9;

// Storage behind the record pointers; the rings are allocated once per record.
// Zeroed memory from calloc: the system hands large blocks over as zero pages that become
// resident only when a line is written to them, so a ring of thousands of lines costs nothing
// at start-up.
struct free_block {
    // Memory from calloc has to go back through free; the default deleter of unique_ptr would use
    // delete[].
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using zeroed_block = std::unique_ptr<T[], free_block>;

// A count of 0 succeeds and leaves the block null; false means that calloc failed. The new block
// is obtained before reset frees the old one.
template <class T>
bool zeroed_assign(zeroed_block<T>& block, std::size_t count)
{
    block.reset(count ? static_cast<T*>(std::calloc(count, sizeof(T))) : nullptr);
    return !count || block;
}

struct ring_storage {
    zeroed_block<char> text;
    zeroed_block<std::uint8_t> attrs;
    std::vector<plat_colour> back, fore;
};
ring_storage storage[TEXT_WINDOW_TYPES];
ring_storage head_storage;

// While this is set, the current record is sheet_head_record although current_text_type stays 3.
// text_window_select clears it.
bool head_is_current = false;

// Shared pen and brush of the window-text colour.
plat_hgdiobj shared_text_pen = 0, shared_text_brush = 0;

bool is_sheet_type(int type) { return type == 3 || type == 4; }

// The % operator keeps the sign of its left side, so the result is shifted to be non-negative:
// mod(-1, 100) gives 99. A record not yet set up has capacity 0 and gets 0 instead of a division
// by zero.
int mod(int a, int m) { return m > 0 ? ((a % m) + m) % m : 0; }

void flag_assign(int n, bool on)
{
    if (on) flag_set(n);
    else flag_clear(n);
}

// Needs capacity, columns and attr_bytes_per_line in the record beforehand. The record's pointers
// are assigned last, once all allocations have succeeded. Without colours the two colour pointers
// are null, and painting falls back to the system colours.
int allocate_rings(text_window_record& r, ring_storage& s, bool colours)
{
    try {
        // One byte more than the columns holds the terminating zero: 1000 lines of 128 columns
        // take 129000 bytes.
        if (!zeroed_assign(s.text, std::size_t(r.capacity) * (r.columns + 1)) ||
            !zeroed_assign(s.attrs, std::size_t(r.capacity) * r.attr_bytes_per_line))
            return msg_no_memory;
        if (colours) {
            s.back.assign(std::size_t(r.capacity), r.back_colour);
            s.fore.assign(std::size_t(r.capacity), r.text_colour);
        } else {
            s.back.clear();
            s.fore.clear();
        }
    } catch (const std::bad_alloc&) {
        return msg_no_memory;
    }
    r.text_ring = s.text.get();
    r.attr_ring = s.attrs.get();
    r.line_back_colours = colours ? s.back.data() : nullptr;
    r.line_text_colours = colours ? s.fore.data() : nullptr;
    return 0;
}

// Slot numbers past either end wrap round, so callers may add a row offset to a slot directly:
// with capacity 100, slot 103 is slot 3.
char* text_slot(text_window_record& r, int slot)
{
    return r.text_ring + std::size_t(mod(slot, r.capacity)) * (r.columns + 1);
}
std::uint8_t* attr_slot(text_window_record& r, int slot)
{
    return r.attr_ring + std::size_t(mod(slot, r.capacity)) * r.attr_bytes_per_line;
}

// Number of stored lines above the view. With capacity 100, ring_start 98 and top_line 2 it is 4,
// for slots 98, 99, 0 and 1.
int position_of(const text_window_record& r) { return mod(r.top_line - r.ring_start, r.capacity); }

// Forgets the lines by resetting counts and indices; text in the other slots stays until it is
// overwritten. first_column and page_lines_left keep their values.
void empty_record(text_window_record& r)
{
    if (r.text_ring) r.text_ring[0] = 0;
    if (r.attr_ring) r.attr_ring[0] = 0;
    r.widest_line = r.line_count = r.ring_start = r.top_line = 0;
    r.sel_anchor = r.sel_end = -1;
}

// Fills the window with its background; a window no one sees is left to be painted so.
void fill_client(text_window_record& r)
{
    if (!r.paint_window || !r.dc) return;
    if (plat_windows_unseen()) {
        plat_invalidate_rect(r.paint_window, nullptr, true);
        return;
    }
    plat_rect c;
    plat_get_client_rect(r.paint_window, &c);
    plat_fill_rect(r.dc, c, r.back_brush);
}

}  // namespace

// With nothing selected yet, the record of text window 1 is returned, so callers get a valid
// reference at any time.
text_window_record& text_window_current()
{
    if (head_is_current) return sheet_head_record;
    return text_windows[current_text_type < 0 ? 1 : current_text_type];
}

bool text_window_head_current() { return head_is_current; }

// Builds the record from scratch, so lines the type held before are lost. Character sizes are
// raised to at least 1 because widths and heights are later divided by them.
int text_window_init(plat_hwnd window, int type, const text_font_info& fi, int capacity, int rows,
                     int columns)
{
    if (type < 0 || type >= TEXT_WINDOW_TYPES) return fail(msg_text_window_type, type);
    text_window_record& r = text_windows[type];
    std::memset(&r, 0, sizeof r);
    const bool sheet = is_sheet_type(type);
    r.char_width = std::max(fi.char_width, 1);
    r.char_height = std::max(fi.char_height, 1);
    r.baseline = fi.ascent;
    r.left_margin = sheet ? 4 : 2;
    r.top_margin = sheet ? 3 : 2;
    // A 16 pixel font gives lines of 17 pixels in a text window and 23 in a sheet.
    r.line_height = r.char_height + (sheet ? 7 : 1);
    // The block holds at least one full view. text_window_resized clamps its rows to this capacity
    // and needs it to be 1 or more.
    r.capacity = std::max({capacity, rows, 1});
    r.visible_rows = std::max(rows, 1);
    r.columns = columns > 0 ? columns : 128;
    r.line_width_px = r.char_width * r.columns + 2 * r.left_margin;
    r.view_height_px = sheet ? (r.char_height + 7) * rows : (r.char_height + 1) * rows + 3;
    // The first byte of a slot is the count, which leaves 60 attribute bytes in a text window, 240
    // in a sheet and none in the catalog list.
    r.attr_bytes_per_line = type == 0 ? 1 : sheet ? 241 : 61;
    r.sel_anchor = r.sel_end = -1;
    r.back_colour = plat_get_sys_colour(PLAT_COLOR_WINDOW);
    r.text_colour = plat_get_sys_colour(PLAT_COLOR_WINDOWTEXT);
    // Pen and brush are created once, in the text colour of that moment, and every later record
    // borrows the same handles.
    if (!shared_text_pen) shared_text_pen = plat_create_pen(PLAT_PS_SOLID, 1, r.text_colour);
    if (!shared_text_brush) shared_text_brush = plat_create_solid_brush(r.text_colour);
    r.text_pen = shared_text_pen;
    r.text_brush = shared_text_brush;
    r.back_brush = window ? plat_get_class_background(window) : 0;
    if (!r.back_brush) r.back_brush = plat_get_sys_colour_brush(PLAT_COLOR_WINDOW);
    r.vscroll_window = type <= 3 ? window : 0;
    r.hscroll_window = (type >= 1 && type <= 3) ? window : 0;
    r.owner_window = r.paint_window = window;
    r.font = fi.font;
    plat_rect client{};
    if (window) plat_get_client_rect(window, &client);
    // The added column stands for one cut off at the right edge: 650 pixels at 8 per character
    // give 82.
    r.visible_columns = client.width() > 0 ? client.width() / r.char_width + 1 : r.columns;
    if (const int rc = allocate_rings(r, storage[type], !sheet); rc != 0) return rc;
    if (window) {
        r.dc = plat_get_dc(window);
        plat_set_text_colour(r.dc, r.text_colour);
        plat_set_bk_colour(r.dc, r.back_colour);
        if (r.font) plat_select_object(r.dc, r.font);
        plat_set_text_align(r.dc, PLAT_TA_BASELINE | PLAT_TA_LEFT);
        if (sheet) plat_set_bk_mode(r.dc, PLAT_TRANSPARENT);
    }
    if (type == 3) {
        // The head starts as a copy to share font, colours, spacing and device context, then gets
        // storage of its own. With visible_rows at 0 it takes no lines until that value is raised.
        sheet_head_record = r;
        sheet_head_record.capacity = HEAD_CAPACITY;
        sheet_head_record.line_count = 0;
        sheet_head_record.visible_rows = 0;
        if (const int rc = allocate_rings(sheet_head_record, head_storage, false); rc != 0)
            return rc;
    }
    // text_window_select returns early for the type that is already current. Forgetting it here
    // makes the next call put pen and brush into the new device context.
    if (current_text_type == type) current_text_type = -1;
    if (type != 4) text_window_scrollbars(type);
    return 0;
}

void text_window_select(int type)
{
    if (type < 0 || type >= TEXT_WINDOW_TYPES) return;
    // The right type alone is not enough: after a head line the flag must still be cleared, or
    // drawing would go on using the head record.
    if (current_text_type == type && !head_is_current) return;
    current_text_type = type;
    head_is_current = false;
    text_window_record& r = text_windows[type];
    if (r.dc) {
        plat_select_object(r.dc, r.text_pen);
        plat_select_object(r.dc, r.back_brush);
    }
    if (type == 3) {
        // The head is drawn in the sheet's own window, so its handles are brought into line with
        // the sheet record.
        sheet_head_record.owner_window = r.owner_window;
        sheet_head_record.paint_window = r.paint_window;
        sheet_head_record.dc = r.dc;
    }
}

// The pointer leads into the ring: its text changes when the slot is reused, and it dangles once
// the type is set up again or all records are reset.
const char* text_window_line(int type, int n)
{
    if (type < 0 || type >= TEXT_WINDOW_TYPES) return nullptr;
    text_window_record& r = text_windows[type];
    if (!r.text_ring || n < 0 || n >= r.line_count) return nullptr;
    return text_slot(r, r.ring_start + n);
}

const std::uint8_t* text_window_line_attributes(int type, int n)
{
    if (type < 0 || type >= TEXT_WINDOW_TYPES) return nullptr;
    text_window_record& r = text_windows[type];
    if (!r.attr_ring || n < 0 || n >= r.line_count) return nullptr;
    return attr_slot(r, r.ring_start + n);
}

// text_window_add_line checks against the same column count, so a line cut to this width is
// accepted.
int text_window_line_width(int type)
{
    if (type < 0 || type >= TEXT_WINDOW_TYPES) return 0;
    return text_windows[type].columns;
}

void text_window_fill_sink(output_sink& sink)
{
    sink.add_line = [](int slot, int bytes, const char* line, const unsigned char* attrs) {
        text_window_add_line(slot, bytes, line, attrs);
    };
    sink.line_width = text_window_line_width;
}

// Stores one finished line and paints it if it falls inside the view. The screen row is worked out
// from the state before the line is stored, and the slot afterwards, since a full ring moves its
// start when it takes a line.
void text_window_add_line(int type, int attr_count, const char* text, const std::uint8_t* attrs)
{
    if (type < 0 || type >= TEXT_WINDOW_TYPES || !text) return;
    if (type == 0 && window_slots[SLOT_CATALOG].state == 0) return;
    if (type == 1 || type == 2) window_framework_service.bring_slot_to_top(type);
    text_window_select(type);
    text_window_record* rp = &text_windows[type];
    // The first lines of a sheet go to the head until it holds visible_rows of them, and the rest
    // go to the body. With 2 head rows, the third line is the first body line.
    if (type == 3 && sheet_head_record.line_count < sheet_head_record.visible_rows) {
        rp = &sheet_head_record;
        head_is_current = true;
    }
    text_window_record& r = *rp;
    if (!r.text_ring) return;
    const int length = int(std::strlen(text));
    // Lines wider than a slot or attribute runs longer than an attribute slot are refused: the
    // output layer never sends them, and storing them would overrun the slot.
    if (length > r.columns || attr_count < 0 || attr_count > r.attr_bytes_per_line - 1) return;
    // Screen row just below the last line in view. With 100 lines, 90 of them above the view, and
    // 25 rows it is 10.
    int shown = std::min(r.line_count - position_of(r), r.visible_rows);
    const bool ring = type == active_text_window && &r == &text_windows[type];
    bool new_page = false;
    int slot;
    if (!ring) {
        // Records filled this way do not overwrite old lines; a full one refuses the new line and
        // reports it through output_overflow.
        if (r.line_count >= r.capacity) {
            output_overflow = 1;
            return;
        }
        slot = r.line_count++;
        if (length > TEXT_WIDE_LINE) {
            wide_sheet_lines = 1;
            scrollbar_update_type = 3;
        }
    } else {
        // The ring must not move while mouse_hold is set, so the line is not stored.
        if (mouse_hold) return;
        if (!text_page_mode) {
            // A view that was scrolled back is first brought down to the newest line: 100 lines
            // with 60 above a view of 25 rows leave 15 to scroll.
            const int below = r.line_count - position_of(r) - r.visible_rows;
            if (below > 0) {
                text_window_scroll_down(below);
                text_window_scrollbars(type);
                shown = std::min(r.line_count - position_of(r), r.visible_rows);
            }
        } else if (!new_page_pending) {
            // Once the page has used up its allowance, further lines are dropped until a new page
            // is pending.
            if (r.page_lines_left <= 0) return;
            --r.page_lines_left;
        } else if (length > 0) {
            // The first line with text opens the page. Empty lines before it are stored but
            // neither start the page nor count against it.
            new_page = true;
            r.page_lines_left = PAGE_LINES;
        }
        // In a full ring this is the slot of the oldest line: with capacity 100, ring_start 98 and
        // 100 lines it is 98, and ring_start then moves on to 99.
        slot = mod(r.ring_start + r.line_count, r.capacity);
        if (r.line_count < r.capacity) ++r.line_count;
        else r.ring_start = mod(r.ring_start + 1, r.capacity);
        r.widest_line = std::max(r.widest_line, length + 2);
        scrollbar_update_type = type;
        flag_set(flag::text_has_lines);
        flag_assign(flag::text_selection, r.sel_anchor >= 0 && r.sel_end >= 0);
    }
    std::memcpy(text_slot(r, slot), text, std::size_t(length) + 1);
    std::uint8_t* a = attr_slot(r, slot);
    a[0] = std::uint8_t(attr_count);
    if (attr_count > 0 && attrs) std::memcpy(a + 1, attrs, std::size_t(attr_count));
    if (r.line_back_colours) {
        r.line_back_colours[slot] = plat_get_sys_colour(PLAT_COLOR_WINDOW);
        r.line_text_colours[slot] = plat_get_sys_colour(PLAT_COLOR_WINDOWTEXT);
    }

    if (new_page) {
        // The page starts at the top row; earlier lines stay in the ring above it and can be
        // scrolled back to.
        r.top_line = slot;
        new_page_pending = 0;
    }

    // painting
    if (type == sheet_window_type && sheet_open) return;
    if (!r.dc) return;
    // No one sees the window (the console): its rows are painted from the ring when its pixels
    // are wanted, as a full repaint draws them.
    const bool unseen = plat_windows_unseen();
    if (new_page) {
        fill_client(r);
        shown = 0;
    } else if (shown >= r.visible_rows) {
        if (!ring || text_page_mode) return;
        // The rows move up by one and the last row is painted further down. An unseen window skips
        // the pixels but still advances top_line, so that the later repaint starts at the right
        // line.
        if (!unseen) text_window_scroll_pixels(0, r.visible_rows - 1, 0);
        r.top_line = mod(r.top_line + 1, r.capacity);
        shown = r.visible_rows - 1;
    }
    if (unseen) {
        plat_invalidate_rect(r.paint_window, nullptr, true);
        return;
    }
    text_window_paint_line(r.top_margin + r.line_height * shown, slot, 1);
    plat_update_window(r.paint_window);
}

// A negative mode blanks the window and keeps the lines, 0 empties the record, and 1 empties it
// but keeps top_line. Modes from 0 up also direct output_slot to this type.
void text_window_reset(int type, int mode)
{
    if (type < 0 || type >= TEXT_WINDOW_TYPES) return;
    text_window_select(type);
    text_window_record& r = text_windows[type];
    if (r.paint_window && r.line_count > 0) fill_client(r);
    if (type == sheet_window_type) {
        flag_clear(flag::row_range_mode);
        call_if(text_sheet_service.forget_reported_cell);
    }
    if (mode < 0) return;
    const int top = r.top_line;
    empty_record(r);
    if (mode == 1) r.top_line = top;
    if (type == 3) {
        empty_record(sheet_head_record);
        if (mode == 0) wide_sheet_lines = 0;
    }
    output_slot = type;
    output_overflow = 0;
    if (r.line_back_colours) {
        std::fill_n(r.line_back_colours, r.capacity, plat_get_sys_colour(PLAT_COLOR_WINDOW));
        std::fill_n(r.line_text_colours, r.capacity, plat_get_sys_colour(PLAT_COLOR_WINDOWTEXT));
    }
}

void text_window_clear()
{
    if (output_slot == 0) return;
    text_window_reset(active_text_window, 0);
    outbuf_append(-1, -1, 0.0);
    text_window_scrollbars(active_text_window);
    flag_clear(flag::text_has_lines);
    flag_clear(flag::text_selection);
}

void text_window_show_line(int count, int n)
{
    if (n < 0) {
        if (text_sheet_service.list_mark_line) text_sheet_service.list_mark_line(-1);
        else marked_line = -1;
        return;
    }
    // The reset zeroes top_line, so it has to run before the new top is computed.
    text_window_reset(0, 0);
    marked_line = n;
    text_window_record& r = text_windows[0];
    // Puts line n near the middle without running past the end. With 20 rows and 200 lines, n = 50
    // gives top 41 and n = 195 gives 180; a list shorter than the view gives 0.
    if (count != 0)
        r.top_line = std::max(0, std::min(n - (r.visible_rows - 1) / 2, count - r.visible_rows));
}

namespace {

void set_close_enabled(int slot, bool enabled)
{
    const plat_hwnd w = window_slots[slot].window;
    if (!w) return;
    const plat_hmenu m = plat_get_system_menu(w, false);
    if (m)
        plat_enable_menu_item(m, PLAT_SC_CLOSE,
                              PLAT_MF_BYCOMMAND | (enabled ? PLAT_MF_ENABLED : PLAT_MF_GRAYED));
}

}  // namespace

// An n of 0 means the text window that is not txt_window, and rows or columns of 0 keep that
// dimension. Returns n if the window was already open, and 0 if it had to be shown or n is neither
// 1 nor 2.
int text_window_activate(int n, int rows, int columns)
{
    if (n == 0) n = txt_window == 1 ? 2 : 1;
    if (n != 1 && n != 2) return 0;
    int result = n;
    if (n != active_text_window) {
        const int old = active_text_window;
        window_framework_service.window_slot_set_title(old, 0);
        window_framework_service.window_slot_set_title(n, 1);
        if (output_slot == old) {
            output_slot = n;
            output_sync();  // a pending line still goes to the old window
        }
        active_text_window = n;
        // In page mode the next line with text starts a fresh page in the newly active window.
        new_page_pending = 1;
    }
    text_window_record& r = text_windows[n];
    const plat_hwnd win = window_slots[n].window;
    if ((rows != 0 || columns != 0) && win) {
        int c = columns, rr = rows, w = 0, h = 0;
        text_window_size_from_cells(r.char_width, r.line_height, &c, &rr, &w, &h);
        plat_rect client;
        plat_get_client_rect(win, &client);
        if (columns == 0) w = client.width();
        if (rows == 0) h = client.height();
        if (w != client.width() || h != client.height()) {
            plat_rect frame{0, 0, w, h};
            // w and h are client sizes, while plat_set_window_pos takes the outer size, so frame
            // and title bar are added here.
            plat_adjust_window_rect_ex(&frame, PLAT_WS_OVERLAPPEDWINDOW, false,
                                       PLAT_WS_EX_MDICHILD | PLAT_WS_EX_CLIENTEDGE);
            plat_set_window_pos(win, 0, 0, 0, frame.width(), frame.height(),
                                PLAT_SWP_NOMOVE | PLAT_SWP_NOZORDER | PLAT_SWP_NOACTIVATE);
        }
    }
    if (window_slots[n].state == 0) {
        window_framework_service.window_slot_show(1, n);
        if (window_slots[1].state && window_slots[2].state) {
            set_close_enabled(1, true);
            set_close_enabled(2, true);
        }
        outbuf_append(-1, -1, 0.0);
        result = 0;
    }
    // Both flags describe the text window in use, so they are set again from its record after a
    // switch.
    flag_assign(flag::text_has_lines, r.line_count > 0);
    flag_assign(flag::text_selection, r.sel_anchor >= 0 && r.sel_end >= 0);
    txt_window = n;
    return result;
}

int text_window_close(int n)
{
    if (n == 0) n = txt_window;
    if (n != 1 && n != 2) return 0;
    if (window_slots[n].state == 0) return 0;
    const int other = n == 1 ? 2 : 1;
    if (window_slots[other].state == 0) return msg_last_text_window;
    window_framework_service.window_slot_show(0, n);
    empty_record(text_windows[n]);
    window_slots[n].title[0] = 0;
    text_window_scrollbars(n);
    // Activating the other window also redirects output that was going to the closed one.
    if (n == active_text_window) text_window_activate(other, 0, 0);
    // Close is greyed on the window left alone, in step with the refusal to close the last one
    // above.
    if (!(window_slots[1].state && window_slots[2].state)) set_close_enabled(other, false);
    return 0;
}

void text_window_set_title(const char* text)
{
    if (!text) return;
    const int slot = active_text_window;
    // 46 characters and the terminating zero make up the 47 bytes; a longer title is cut.
    std::snprintf(window_slots[slot].title, 47, "%.46s", text);
    window_framework_service.window_slot_set_title(slot, 1);
}

void text_windows_reset_all()
{
    for (int t = 0; t < TEXT_WINDOW_TYPES; ++t) {
        std::memset(&text_windows[t], 0, sizeof text_windows[t]);
        // The record was cleared just before, so no record keeps a pointer into the block freed
        // here.
        storage[t] = {};
    }
    std::memset(&sheet_head_record, 0, sizeof sheet_head_record);
    head_storage = {};
    head_is_current = false;
    // With the handles at zero, the next text_window_init creates pen and brush anew.
    shared_text_pen = shared_text_brush = 0;
    txt_window = 1;
    sheet_window_type = 3;
    sheet_open = 0;
    current_text_type = -1;
    new_page_pending = 0;
    output_overflow = 0;
    scrollbar_update_type = -1;
    wide_sheet_lines = 0;
    mouse_hold = 0;
    marked_line = -1;
    text_page_mode = 0;
    scrollbar_info_calls = 1;
    text_sheet_service = {};
}

// Takes a storage slot, not a line number counted from the oldest, and does not check it against
// line_count.
char* text_record_text(text_window_record& r, int slot)
{
    return r.text_ring ? text_slot(r, slot) : nullptr;
}

std::uint8_t* text_record_attributes(text_window_record& r, int slot)
{
    return r.attr_ring ? attr_slot(r, slot) : nullptr;
}
