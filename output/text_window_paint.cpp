// Painting of text window records into their client areas, scrolling by lines and columns,
// and the scroll bars that follow the rings.
#include <algorithm>
#include <cstring>

#include "output/sheet_cells.h"
#include "output/text_selection.h"
#include "output/text_window.h"
#include "runtime/flags.h"
#include "output/window_slots.h"
#include "runtime/service_tables.h"

namespace {

// Draws stored lines into a window's client area, scrolls the view over the ring and sets the
// scroll bars to match. Nearly all of it works on the current record, so entry points select the
// type first and the helpers read it through cur(). A scroll by one copies pixels and repaints the
// exposed edge, while a longer one repaints the whole view. The view is top_line and first_column:
// text_window_paint_lines stores a new top_line as it paints, and first_column must be changed
// before painting because each line's x position derives from it.
bool is_sheet_type(int type) { return type == 3 || type == 4; }
int mod(int a, int m) { return m > 0 ? ((a % m) + m) % m : 0; }

text_window_record& cur() { return text_window_current(); }
bool cur_is_sheet() { return is_sheet_type(current_text_type); }
// Top of the band of row i. A sheet's band starts 2 pixels above its text, so callers that want
// the text position add the 2 back. Text window: margin 2, line height 17, row 3 gives 53. Sheet:
// margin 3, line height 23, row 1 gives 24.
int row_top(const text_window_record& r, int i)
{
    return r.top_margin + i * r.line_height - (cur_is_sheet() ? 2 : 0);
}
int position_of(const text_window_record& r) { return mod(r.top_line - r.ring_start, r.capacity); }
// How far the view can still move down: 100 lines with 60 above a view of 25 rows give 15. A view
// that reaches past the last line gives 0.
int lines_below_view(const text_window_record& r)
{
    return std::max(0, r.line_count - position_of(r) - r.visible_rows);
}
const char* slot_text(const text_window_record& r, int slot)
{
    return r.text_ring + std::size_t(mod(slot, r.capacity)) * (r.columns + 1);
}

// The suppression of one one-row blit after a resize moved the current sheet cell.
bool suppress_one_row_blit = false;

// The region last made by text_window_clip, kept so that the next call can delete it.
plat_hgdiobj clip_region = 0;

// Whether a slot lies in the line selection, in display order across the wrap point.
bool slot_selected(const text_window_record& r, int slot)
{
    if (r.sel_anchor < 0 || r.sel_end < 0) return false;
    // Slots become distances from the oldest line before they are compared. With capacity 100,
    // ring_start 98, anchor 99 and end 1 the selection runs from 1 to 3, so slot 0, at distance 2,
    // is inside. The anchor may lie after the end.
    const int a = mod(r.sel_anchor - r.ring_start, r.capacity),
              b = mod(r.sel_end - r.ring_start, r.capacity);
    const int s = mod(slot - r.ring_start, r.capacity);
    return s >= std::min(a, b) && s <= std::max(a, b);
}

void update_now(const text_window_record& r)
{
    if (r.paint_window) plat_update_window(r.paint_window);
}

int client_height_of(const text_window_record& r)
{
    plat_rect c{};
    if (r.paint_window) plat_get_client_rect(r.paint_window, &c);
    return c.height();
}

int client_width_of(const text_window_record& r)
{
    plat_rect c{};
    if (r.paint_window) plat_get_client_rect(r.paint_window, &c);
    return c.width();
}

void set_bar(plat_hwnd window, int bar, int max, int pos, int page)
{
    plat_scroll_info now;
    plat_get_scroll_info(window, bar, &now);
    if (now.min == 0 && now.max == max && now.pos == pos && int(now.page) == page &&
        plat_scroll_bar_shown(window, bar))
        return;  // written only where a value changed
    plat_scroll_info want;
    // PLAT_SIF_DISABLENOSCROLL greys a bar with nothing to scroll instead of removing it, so the
    // client width and height do not change with the number of lines.
    want.mask = PLAT_SIF_RANGE | PLAT_SIF_PAGE | PLAT_SIF_POS | PLAT_SIF_DISABLENOSCROLL;
    want.min = 0;
    want.max = max;
    want.pos = pos;
    want.page = unsigned(std::max(page, 0));
    plat_set_scroll_info(window, bar, want, true);
}

// Here max is the largest position itself, not the line count that set_bar gets. A bar with
// nothing to scroll is set to the range 0 to 1 at position 0, with both arrows disabled.
void set_bar_older(plat_hwnd window, int bar, bool scrollable, int max, int pos)
{
    int lo = 0, hi = 0;
    plat_get_scroll_range(window, bar, &lo, &hi);
    if (scrollable) {
        if (lo != 0 || hi != max) plat_set_scroll_range(window, bar, 0, max, true);
        if (plat_get_scroll_pos(window, bar) != pos) plat_set_scroll_pos(window, bar, pos, true);
        plat_enable_scroll_bar(window, bar, PLAT_ESB_ENABLE_BOTH);
    } else {
        if (lo != 0 || hi != 1) plat_set_scroll_range(window, bar, 0, 1, true);
        plat_set_scroll_pos(window, bar, 0, true);
        plat_enable_scroll_bar(window, bar, PLAT_ESB_DISABLE_BOTH);
    }
}

}  // namespace

void text_window_scrollbars(int type)
{
    if (type < 0 || type >= TEXT_WINDOW_TYPES) return;
    text_window_select(type);
    text_window_record& r = text_windows[type];
    if (r.vscroll_window && r.capacity > 0) {
        // When all lines fit, none should stay hidden above the view, so it goes back to the
        // oldest. Page mode is exempt in types 0 to 2, because a new page starts at the top with
        // earlier lines above it.
        if (!(text_page_mode && type <= 2) && r.line_count <= r.visible_rows &&
            r.top_line != r.ring_start)
            text_window_scroll_up(position_of(r));
        const int pos = position_of(r);
        if (scrollbar_info_calls) {
            // The largest thumb position is the maximum less the page plus 1. With 100 lines, 25
            // rows and a page of 26 it is 75, which puts the last line on the last row.
            int max = std::max(r.line_count, r.visible_rows);
            // A page may start closer to the end than the normal limit allows. With 100 lines, 25
            // rows and position 90 the maximum grows to 115, so that 90 becomes the largest thumb
            // position.
            if (type <= 2 && pos > max - r.visible_rows) max += r.visible_rows - r.line_count + pos;
            set_bar(r.vscroll_window, PLAT_SB_VERT, max, pos, r.visible_rows + 1);
        } else {
            set_bar_older(r.vscroll_window, PLAT_SB_VERT,
                          r.line_count > r.visible_rows || r.top_line != 0,
                          std::max(r.line_count - r.visible_rows, 1), pos);
        }
    }
    if (r.hscroll_window) {
        // Once the widest line fits, the view returns to the first column, or text would stay
        // hidden on the left with nothing to scroll.
        if (type != 3 && r.widest_line <= r.visible_columns && r.first_column != 0)
            text_window_scroll_left(r.first_column);
        if (scrollbar_info_calls) {
            if (type == 3) {
                // a hidden bar of the sheet stays hidden (and untouched) while no line is wide
                if (wide_sheet_lines || plat_scroll_bar_shown(r.hscroll_window, PLAT_SB_HORZ)) {
                    // In the sheet window the horizontal bar counts columns reported by the sheet
                    // service. Without that service both values stay 0.
                    int last = 0, first = 0;
                    call_if(text_sheet_service.db_columns, &last, &first);
                    set_bar(r.hscroll_window, PLAT_SB_HORZ, last, first, 1);
                }
            } else {
                set_bar(r.hscroll_window, PLAT_SB_HORZ, r.widest_line, r.first_column,
                        r.visible_columns + 1);
            }
        } else {
            set_bar_older(r.hscroll_window, PLAT_SB_HORZ,
                          r.widest_line > r.visible_columns || r.first_column != 0,
                          std::max(r.widest_line - r.visible_columns, 1), r.first_column);
        }
        // Comes after the update above, so the number of wide lines has the last word on whether
        // the bar shows.
        if (type == 3) plat_show_scroll_bar(r.hscroll_window, PLAT_SB_HORZ, wide_sheet_lines != 0);
    }
    // The request for this type has now been met; one for another type stays pending.
    if (scrollbar_update_type == type) scrollbar_update_type = -1;
}

// The record's device context is swapped for the paint one while drawing, since the line painters
// draw into r.dc, and is put back afterwards. Begin and end run even for an empty rectangle,
// because they mark the window as painted.
void text_window_paint(int type, plat_wparam, plat_lparam, plat_hwnd window)
{
    text_window_select(type);
    text_window_record& r = text_windows[type];
    plat_paintstruct ps;
    const plat_hdc own = r.dc;
    plat_begin_paint(window, &ps);
    r.dc = ps.dc;
    if (!ps.paint.empty())
        text_window_paint_rect(ps.dc, ps.paint.left, ps.paint.top, ps.paint.width(),
                               ps.paint.height());
    plat_end_paint(window, &ps);
    r.dc = own;
}

void text_window_paint_rect(plat_hdc dc, int x, int y, int width, int height)
{
    const int type = current_text_type;
    if (type < 0) return;
    text_window_record& r = text_windows[type];
    if (type == 3 && sheet_head_record.line_count > 0) {
        const int head_end = sheet_head_record.line_height * sheet_head_record.line_count;
        // The part that overlaps the head is painted from the head record and cut off the
        // rectangle. With two head lines of 23 pixels, y = 10 and height 100 become y = 46 and
        // height 64 for the body.
        if (y < head_end) {
            sheet_paint_fixed_lines(y / std::max(sheet_head_record.line_height, 1), 0, dc);
            call_if(text_sheet_service.redraw_cell_or_frame);
            height -= head_end - y;
            y = head_end;
            if (height <= 0) return;
        }
    }
    const plat_hdc own = r.dc;
    r.dc = dc;
    // Starts one row early, so that a line reaching down into the rectangle is included. With
    // margin 2, line height 17 and y = 60 the division gives 3, painting starts at row 2, and top
    // is 36.
    int row = (y - r.top_margin) / r.line_height;
    if (row > 0) --row;
    row = std::max(row, 0);
    const int top = r.line_height * row + r.top_margin - (is_sheet_type(type) ? 2 : 0);
    // Moving the top up must not move the bottom edge, so the difference is added to the height.
    const int h = height + (y - top);
    const int shown = std::min(r.line_count - position_of(r), r.visible_rows);
    if (h > 0 && row <= shown) {
        // Lines are painted whole, and the clip keeps them inside the columns and rows asked for.
        // The call with zeros further down lifts it again.
        text_window_clip(dc, x, top, width, h);
        text_window_paint_lines(r.top_line, top, top + h, 0);
        if (type == sheet_window_type && sheet_open && text_sheet_service.redraw_cell_or_frame)
            text_sheet_service.redraw_cell_or_frame();
    }
    text_window_clip(dc, 0, 0, 0, 0);
    r.dc = own;
}

// Paints the rows between y_from and y_to with slot as the top line, and makes that slot the new
// top_line, which is how longer scrolls take effect. A y_to of 0 stands for the full view height.
// erase_rest also blanks the area to the right of and below the lines.
void text_window_paint_lines(int slot, int y_from, int y_to, int erase_rest)
{
    // After a head line the current record is still the head; the body has to be selected before
    // cur() is read.
    if (text_window_head_current()) text_window_select(3);
    text_window_record& r = cur();
    if (y_to == 0) y_to = r.view_height_px;
    int rows_passed = 0;
    if (r.line_count > 0) {
        // One correction is enough, because callers move top_line by less than a full ring.
        if (slot < 0) slot += r.capacity;
        else if (slot >= r.capacity) slot -= r.capacity;
        r.top_line = slot;
        const int pos = position_of(r);
        for (int i = 0; i < r.visible_rows; ++i) {
            const int t = row_top(r, i) + (cur_is_sheet() ? 2 : 0);
            // A line starting up to one character height above y_from still reaches into the band.
            // With y_from 36 and height 16, a row at 19 is skipped and one at 36 is painted.
            if (t >= y_from - r.char_height && t <= y_to)
                text_window_paint_line(t, r.top_line + i, erase_rest);
            // Rows outside the band count too, so the area blanked below starts after the last
            // stored line and not after the last painted one.
            rows_passed = i + 1;
            if (pos + i + 1 >= r.line_count) break;
        }
    } else {
        r.top_line = 0;
    }
    if (erase_rest && rows_passed < r.visible_rows && r.paint_window && r.dc) {
        const int from = row_top(r, rows_passed);
        plat_rect band{0, from, std::max(r.line_width_px, client_width_of(r)), client_height_of(r)};
        plat_fill_rect(r.dc, band, r.back_brush);
    }
}

// Paints the head lines from first_line down, then blanks head rows that have no line yet. Does
// nothing unless the sheet is the current type. A null dc draws into the head's own context, and
// another one is used just for this call.
void sheet_paint_fixed_lines(int first_line, int erase_rest, plat_hdc dc)
{
    if (current_text_type != 3 || sheet_head_record.line_count == 0) return;
    text_window_record& h = sheet_head_record;
    const plat_hdc own = h.dc;
    if (dc) h.dc = dc;
    for (int i = std::max(first_line, 0); i < h.line_count; ++i) {
        const int y = h.top_margin + i * h.line_height;
        if (text_sheet_service.paint_line) sheet_paint_record_line(SHEET_HEAD, y, i, erase_rest);
        else if (h.dc) {
            const char* t = slot_text(h, i);
            plat_text_out(h.dc, h.left_margin, y + h.baseline, t, int(std::strlen(t)));
        }
    }
    if (h.dc && h.visible_rows > h.line_count) {
        plat_rect band{0, h.top_margin + h.line_count * h.line_height, h.line_width_px,
                       h.top_margin + h.visible_rows * h.line_height};
        plat_fill_rect(h.dc, band, h.back_brush);
    }
    h.dc = own;
}

// Paints one line at y into the current record's device context. Both text colours are put back to
// the window's after each text, since the context keeps them and the next caller relies on them.
void text_window_paint_line(int y, int slot, int erase_rest)
{
    text_window_record& r = cur();
    if (!r.dc || !r.text_ring) return;
    if (cur_is_sheet() && text_sheet_service.paint_line) {
        // The slot goes out before it is wrapped, so the service can receive one past the end:
        // with capacity 100 and top_line 98, row 5 arrives as 103.
        text_sheet_service.paint_line(y, slot, erase_rest);
        return;
    }
    slot = mod(slot, r.capacity);
    const char* text = slot_text(r, slot);
    const int length = int(std::strlen(text));
    // Scrolled lines are drawn from their first character, starting left of the window. With
    // margin 2, width 8 and first_column 3, x is -22 and the fourth character lands at 2.
    const int x = r.left_margin - r.first_column * r.char_width;
    const int ty = y + r.baseline;
    const plat_colour window_colour = plat_get_sys_colour(PLAT_COLOR_WINDOW);
    const plat_colour text_colour = plat_get_sys_colour(PLAT_COLOR_WINDOWTEXT);
    if (current_text_type == 0 && slot == marked_line) {
        // The marked line is shown with text and window colours exchanged, over a row blanked
        // first.
        plat_fill_rect(r.dc, {x, y, x + r.char_width * r.columns, y + r.char_height}, r.back_brush);
        if (length > 0) {
            plat_set_bk_colour(r.dc, text_colour);
            plat_set_text_colour(r.dc, window_colour);
            plat_text_out(r.dc, x, ty, text, length);
            plat_set_bk_colour(r.dc, window_colour);
            plat_set_text_colour(r.dc, text_colour);
        }
        return;
    }
    if (length > 0) {
        plat_colour back = r.line_back_colours ? r.line_back_colours[slot] : window_colour;
        plat_colour fore = r.line_text_colours ? r.line_text_colours[slot] : text_colour;
        // A selected line is shown by exchanging its own two colours.
        if (slot_selected(r, slot)) std::swap(back, fore);
        plat_set_bk_colour(r.dc, back);
        plat_set_text_colour(r.dc, fore);
        plat_text_out(r.dc, x, ty, text, length);
        plat_set_bk_colour(r.dc, window_colour);
        plat_set_text_colour(r.dc, text_colour);
    }
    // Clears the part of a scrolled-off character that was drawn into the left margin, so it has
    // to follow the text.
    plat_fill_rect(r.dc, {0, y, r.left_margin, y + r.char_height}, r.back_brush);
    if (erase_rest) {
        // Blanks from the end of the text to the full line width. With margin 2, width 8, length
        // 10, first_column 3 and 128 columns it runs from 58 to 1026. If the text lies wholly to
        // the left, the start is raised to the margin.
        const int ex = r.left_margin + (length - r.first_column) * r.char_width;
        const int ew = r.char_width * (r.columns - length + r.first_column);
        if (ew > 0)
            plat_fill_rect(r.dc, {std::max(ex, r.left_margin), y, ex + ew, y + r.line_height},
                           r.back_brush);
    }
}

void text_window_scroll(int type, unsigned message, plat_wparam wparam, plat_lparam)
{
    text_window_select(type);
    text_window_record& r = text_windows[type];
    const unsigned code = plat_loword(wparam);
    // The thumb position comes from the high word of wparam and is limited to 16 bits, so 65535 is
    // the highest line or column that dragging can reach.
    const int thumb = int(plat_hiword(wparam));
    const bool row_range =
        type == sheet_window_type && sheet_open && text_sheet_service.redraw_cell_or_frame;
    // The same call is made before and after the move, so both have to depend on the one condition
    // kept in row_range.
    if (row_range) text_sheet_service.redraw_cell_or_frame();
    if (message == PLAT_WM_VSCROLL) {
        // Rows below the last line are empty here, so the bar was set up for a view past the end
        // and needs a new range once the view moves.
        if (r.line_count - position_of(r) < r.visible_rows) scrollbar_update_type = type;
        switch (code) {
        case PLAT_SB_LINEUP: text_window_scroll_up(1); break;
        case PLAT_SB_LINEDOWN: text_window_scroll_down(1); break;
        case PLAT_SB_PAGEUP: text_window_scroll_up(r.visible_rows); break;
        case PLAT_SB_PAGEDOWN: text_window_scroll_down(r.visible_rows); break;
        case PLAT_SB_THUMBTRACK: {
            // Dragging gives an absolute position, turned into a distance from the current one:
            // thumb 40 with 25 lines above the view scrolls down by 15.
            const int n = thumb - position_of(r);
            if (n > 0) text_window_scroll_down(n);
            else if (n < 0) text_window_scroll_up(-n);
            break;
        }
        default: break;
        }
        // The sheet window refreshes its bars here just when it has wide lines; the other types do
        // so after each vertical message.
        if (type == 3 && wide_sheet_lines) {
            call_if(text_sheet_service.hide_cell);
            text_window_scrollbars(type);
        } else if (type != 3) {
            text_window_scrollbars(type);  // the thumb follows the lines shown
        }
    } else if (message == PLAT_WM_HSCROLL) {
        if (type != 3) {
            switch (code) {
            case PLAT_SB_LINELEFT: text_window_scroll_left(1); break;
            case PLAT_SB_LINERIGHT: text_window_scroll_right(1); break;
            // A page sideways is a quarter of the widest line: 25 columns for a width of 100.
            case PLAT_SB_PAGELEFT: text_window_scroll_left(r.widest_line / 4); break;
            case PLAT_SB_PAGERIGHT: text_window_scroll_right(r.widest_line / 4); break;
            case PLAT_SB_THUMBTRACK: {
                const int n = thumb - r.first_column;
                if (n > 0) text_window_scroll_right(n);
                else if (n < 0) text_window_scroll_left(-n);
                break;
            }
            default: break;
            }
            text_window_scrollbars(type);
        } else {
            // The sheet window moves by whole columns through the sheet service: 1 for an arrow, 3
            // for a page, and the distance from the first shown column for the thumb.
            int n = 0;
            switch (code) {
            case PLAT_SB_LINELEFT: n = -1; break;
            case PLAT_SB_LINERIGHT: n = 1; break;
            case PLAT_SB_PAGELEFT: n = -3; break;
            case PLAT_SB_PAGERIGHT: n = 3; break;
            case PLAT_SB_THUMBTRACK: {
                int last = 0, first = 0;
                call_if(text_sheet_service.db_columns, &last, &first);
                n = thumb - first;
                break;
            }
            default: break;
            }
            if (n != 0 && text_sheet_service.db_move_row) {
                text_sheet_service.db_move_row(n);
                call_if(text_sheet_service.hide_cell);
            }
            text_window_scrollbars(type);
        }
    }
    if (row_range) text_sheet_service.redraw_cell_or_frame();
}

// Moves the view down by at most n lines and stops when the last line reaches the last row. For a
// sheet, the service may shorten the step or cancel it with 0.
void text_window_scroll_down(int n)
{
    text_window_record& r = cur();
    n = std::min(n, lines_below_view(r));
    if (n <= 0) return;
    if (cur_is_sheet() && text_sheet_service.scroll_keep_cell) {
        n = text_sheet_service.scroll_keep_cell(n);
        if (n <= 0) return;
    } else if (!cur_is_sheet()) {
        // While mouse_hold is set the view stays put, and the type is noted so that its bars can
        // be refreshed later.
        if (mouse_hold) {
            scrollbar_update_type = current_text_type;
            return;
        }
        if (r.visible_rows < 2) return;
    }
    if (n == 1 && !suppress_one_row_blit) {
        // Pixels move first, then top_line, and then the bottom row is painted from the new top.
        // Slots past the end are wrapped further on.
        text_window_scroll_pixels(0, r.visible_rows - 1, 0);
        r.top_line = mod(r.top_line + 1, r.capacity);
        text_window_paint_line(row_top(r, r.visible_rows - 1) + (cur_is_sheet() ? 2 : 0),
                               r.top_line + r.visible_rows - 1, 1);
        // The sheet's last row can be cut off by the window edge, since text_window_resized counts
        // a partial row there. The copy moves that incomplete row up, so it is painted again in
        // its new place.
        if (current_text_type == 3 && r.visible_rows >= 2)
            text_window_paint_line(row_top(r, r.visible_rows - 2) + 2,
                                   r.top_line + r.visible_rows - 2, 1);
        update_now(r);
    } else {
        text_window_paint_lines(r.top_line + n, 0, 0, 1);
    }
    // The suppression is used up by a scroll that really happens; the early returns above leave it
    // in place.
    suppress_one_row_blit = false;
    if (cur_is_sheet() && text_sheet_service.after_scroll) text_sheet_service.after_scroll();
}

// The mirror of text_window_scroll_down, limited by the number of lines above the view, so it
// stops at the oldest line.
void text_window_scroll_up(int n)
{
    text_window_record& r = cur();
    n = std::min(n, position_of(r));
    if (n <= 0) return;
    if (cur_is_sheet() && text_sheet_service.scroll_keep_cell) {
        // The service counts upward scrolls as negative, hence the sign change on both sides. A
        // result of 0 cancels the scroll.
        n = -text_sheet_service.scroll_keep_cell(-n);
        if (n <= 0) return;
    } else if (!cur_is_sheet()) {
        if (mouse_hold) {
            scrollbar_update_type = current_text_type;
            return;
        }
        if (r.visible_rows < 2) return;
    }
    if (n == 1 && !suppress_one_row_blit) {
        // top_line steps back before the top row is painted from it; mod carries it from slot 0 to
        // the last slot.
        r.top_line = mod(r.top_line - 1, r.capacity);
        text_window_scroll_pixels(0, r.visible_rows - 1, 1);
        text_window_paint_line(row_top(r, 0) + (cur_is_sheet() ? 2 : 0), r.top_line, 1);
        update_now(r);
    } else {
        text_window_paint_lines(r.top_line - n, 0, 0, 1);
    }
    suppress_one_row_blit = false;
    if (cur_is_sheet() && text_sheet_service.after_scroll) text_sheet_service.after_scroll();
}

namespace {

// Repaints the rows within a band of columns [x0, x1) of the client area.
void repaint_columns(text_window_record& r, int x0, int x1)
{
    if (!r.dc) return;
    // With the clip in place, all rows can be painted in the usual way while just this band
    // changes on the screen.
    text_window_clip(r.dc, x0, 0, x1 - x0, std::max(client_height_of(r), r.view_height_px));
    plat_fill_rect(r.dc, {x0, 0, x1, std::max(client_height_of(r), r.view_height_px)},
                   r.back_brush);
    text_window_paint_lines(r.top_line, 0, 0, 1);
    text_window_clip(r.dc, 0, 0, 0, 0);
}

}  // namespace

void text_window_scroll_right(int n)
{
    text_window_record& r = cur();
    // The highest first_column: with a widest line of 122 and 81 visible columns it is 41. If the
    // lines fit, it is zero or negative and nothing scrolls.
    const int room = r.widest_line - r.visible_columns;
    if (r.first_column >= room) return;
    n = std::min(n, room - r.first_column);
    if (n <= 0) return;
    if (n == 1) {
        text_window_scroll_pixels(0, r.visible_columns, 2);
        // Has to change before the repaint, which takes its x positions from it.
        ++r.first_column;
        const int w = std::max(client_width_of(r), r.line_width_px);
        // The copy leaves the right edge stale, including the column that was cut off there, so
        // the last two columns and all beyond are repainted. With margin 2, width 8 and 81 columns
        // this starts at 634.
        repaint_columns(r, r.left_margin + (r.visible_columns - 2) * r.char_width, w);
    } else {
        r.first_column += n;
        if (r.dc)
            plat_fill_rect(
                r.dc, {0, 0, std::max(client_width_of(r), r.line_width_px), client_height_of(r)},
                r.back_brush);
        text_window_paint_lines(r.top_line, 0, 0, 1);
    }
    update_now(r);
}

void text_window_scroll_left(int n)
{
    text_window_record& r = cur();
    if (r.first_column <= 0) return;
    n = std::min(n, r.first_column);
    if (n <= 0) return;
    if (n == 1) {
        text_window_scroll_pixels(0, r.visible_columns, 3);
        --r.first_column;
        // Repaints the margin and the first two columns, where the copy to the right has left old
        // pixels.
        repaint_columns(r, 0, r.left_margin + 2 * r.char_width);
    } else {
        r.first_column -= n;
        if (r.dc)
            plat_fill_rect(
                r.dc, {0, 0, std::max(client_width_of(r), r.line_width_px), client_height_of(r)},
                r.back_brush);
        text_window_paint_lines(r.top_line, 0, 0, 1);
    }
    update_now(r);
}

// Copies part of the window by one row or one column: mode 0 up, 1 down, 2 left, 3 right. a and b
// count rows for modes 0 and 1 and columns for the others, and b - a of them are moved. The strip
// left behind keeps its old pixels until the caller repaints it.
void text_window_scroll_pixels(int a, int b, int mode)
{
    if (b <= a) return;
    text_window_record& r = cur();
    if (!r.dc) return;
    const int span = b - a;
    if (mode == 0 || mode == 1) {
        const int lh = r.line_height;
        const int width = std::max(client_width_of(r), r.line_width_px);
        const int top_a = row_top(r, a);
        const int src = mode == 0 ? top_a + lh : top_a;
        const int dst = mode == 0 ? top_a : top_a + lh;
        // With 25 rows of 17 pixels and margin 2, scrolling down one line copies 408 pixels from y
        // = 19 to y = 2.
        plat_bit_blt(r.dc, 0, dst, width, span * lh, r.dc, 0, src, PLAT_SRCCOPY);
    } else {
        const int cw = r.char_width;
        const int height = std::max(client_height_of(r), r.view_height_px);
        const int x_a = r.left_margin + a * cw;
        // The width is cut so that the copied strip starts and ends within the wider of client
        // area and line.
        const int width = std::min(span * cw, std::max(client_width_of(r), r.line_width_px) - x_a);
        const int src = mode == 2 ? x_a + cw : x_a;
        const int dst = mode == 2 ? x_a : x_a + cw;
        plat_bit_blt(r.dc, dst, 0, width, height, r.dc, src, 0, PLAT_SRCCOPY);
    }
}

// Replaces the clip of the last call, and a zero width or height removes clipping altogether. The
// region may be deleted while its clip is in use, because selecting it gives the context a copy.
void text_window_clip(plat_hdc dc, int x, int y, int width, int height)
{
    if (clip_region) {
        plat_delete_object(clip_region);
        clip_region = 0;
    }
    if (width == 0 || height == 0) {
        plat_select_clip_rgn(dc, 0);
        return;
    }
    clip_region = plat_create_rect_rgn(x, y, x + width, y + height);
    plat_select_clip_rgn(dc, clip_region);
}

// Recomputes rows and columns after a size change. Records without a window or ring are skipped,
// which also keeps the divisions below away from zero sizes.
void text_window_resized(int type, plat_wparam, plat_lparam)
{
    if (type < 1 || type >= TEXT_WINDOW_TYPES) return;
    text_window_record& r = text_windows[type];
    if (!r.owner_window || !r.text_ring) return;
    text_window_select(type);
    plat_rect c;
    plat_get_client_rect(r.owner_window, &c);
    r.visible_columns = c.width() / r.char_width + 1;
    r.view_height_px = c.height();
    int rows;
    // Sheet types count a partial row at the bottom, text windows just full ones. A text window
    // 428 pixels high with margin 2 and line height 17 has 25 rows; a sheet window 300 high with
    // margin 3 and line height 23 has 14.
    if (type == 4) rows = c.height() / r.line_height + 1;
    else if (type == 3) rows = (c.height() - r.top_margin + 4) / r.line_height + 1;
    else rows = (c.height() - r.top_margin + 2) / r.line_height;
    rows = std::clamp(rows, 1, r.capacity);
    bool update = false;
    if (rows < r.visible_rows) {
        // With fewer rows, the strip under the last one still shows part of an old line and no row
        // covers it any more, so it is marked for erasing.
        const int end = r.top_margin + rows * r.line_height;
        if (end < c.height()) {
            const plat_rect band{0, end, r.line_width_px, c.height()};
            plat_invalidate_rect(r.owner_window, &band, true);
            update = true;
        }
    }
    r.visible_rows = rows;
    if (type == sheet_window_type && sheet_open && text_sheet_service.resized_cell_check) {
        // Set before the check, which may scroll the sheet to keep its cell in view; that scroll
        // then repaints everything instead of copying pixels.
        suppress_one_row_blit = true;
        text_sheet_service.resized_cell_check();
    } else {
        text_window_scrollbars(type);
    }
    if (update) plat_update_window(r.owner_window);
}

// Handles a movement key for any window type. An open sheet with a key service gets the key first,
// then Shift selection in text windows, and what remains scrolls the view.
void sheet_move_cell(int key, int type)
{
    if (type < 0 || type >= TEXT_WINDOW_TYPES) return;
    // a sheet is open while it fills and while a level is shown
    const bool open_sheet =
        type == sheet_window_type && (sheet_open || flag_test(flag::spreadsheet_shown));
    if (open_sheet && text_sheet_service.key) {
        text_sheet_service.key(key, type);
        return;
    }
    // Shift with the vertical keys selects lines of a text window
    if ((type == 1 || type == 2) && (plat_get_key_state(PLAT_VK_SHIFT) & 0x8000) &&
        text_window_selection_key(key, type))
        return;
    text_window_select(type);
    text_window_record& r = text_windows[type];
    switch (key) {
    case PLAT_VK_LEFT:
        text_window_scroll_left(1);
        text_window_scrollbars(type);
        return;
    case PLAT_VK_RIGHT:
        text_window_scroll_right(1);
        text_window_scrollbars(type);
        return;
    default: break;
    }
    // Sideways keys are dealt with above for all types, but a sheet area scrolls vertically from
    // here just while a sheet is open.
    if (is_sheet_type(type) && !open_sheet) return;
    if (r.line_count <= r.visible_rows) return;
    switch (key) {
    case PLAT_VK_PRIOR: text_window_scroll_up(r.visible_rows); break;
    case PLAT_VK_NEXT: text_window_scroll_down(r.visible_rows); break;
    case PLAT_VK_UP: text_window_scroll_up(1); break;
    case PLAT_VK_DOWN: text_window_scroll_down(1); break;
    default: return;
    }
    text_window_scrollbars(type);
}
