// Painting sheet lines: marker characters in the text become a light grid (column bars, rules
// under a row), cells get their decorations by kind (raised buttons, radio buttons, greyed
// text), and the current cell is shown inverted. Also the hit test of a point in a sheet and
// the mouse of the sheet windows.
#include <algorithm>
#include <cstring>
#include <string>

#include "output/sheet_cells.h"
#include "output/text_window.h"
#include "runtime/flags.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"

namespace {

// The bar draws a vertical line, the at sign asks for a rule across the whole line, and the grave
// marks an end of a shorter rule without drawing a bar.
constexpr char BAR = '|', AT = '@', GRAVE = '`';

// Reads two bytes with the high byte first, so 0x12 0x34 gives 0x1234 on any host.
int be16(const std::uint8_t* p) { return (p[0] << 8) | p[1]; }

// The grid, button edge pens and the button-face brush, made for one painted line (the
// platform may be reset between paints, so none is kept).
struct sheet_pens {
    plat_hgdiobj grid, highlight, shadow, face_brush;
    sheet_pens()
        : grid(plat_create_pen(PLAT_PS_SOLID, 1, plat_get_sys_colour(PLAT_COLOR_BTNFACE))),
          highlight(
              plat_create_pen(PLAT_PS_SOLID, 1, plat_get_sys_colour(PLAT_COLOR_BTNHIGHLIGHT))),
          shadow(plat_create_pen(PLAT_PS_SOLID, 1, plat_get_sys_colour(PLAT_COLOR_BTNSHADOW))),
          face_brush(plat_create_solid_brush(plat_get_sys_colour(PLAT_COLOR_BTNFACE)))
    {
    }
    // Runs when the painter returns, after it has selected the old pen back, so no pen is deleted
    // while the dc still uses it.
    ~sheet_pens()
    {
        for (plat_hgdiobj o : {grid, highlight, shadow, face_brush})
            if (o) plat_delete_object(o);
    }
    // A copy would hold the same handles and delete them a second time.
    sheet_pens(const sheet_pens&) = delete;
    sheet_pens& operator=(const sheet_pens&) = delete;
};

void line(plat_hdc dc, int x0, int y0, int x1, int y1)
{
    plat_move_to(dc, x0, y0, nullptr);
    plat_line_to(dc, x1, y1);
}

// Pixel x of the middle of text column c after scrolling: with left_margin 4, first_column 2 and
// char_width 8, column 5 gives 4 + 24 + 4 = 32.
int column_middle(const text_window_record& r, int c)
{
    return r.left_margin + (c - r.first_column) * r.char_width + r.char_width / 2;
}

bool is_button_kind(int kind)
{
    return kind == CELL_BUTTON || kind == CELL_ROW_RANGE || kind == CELL_BUTTON_BLANKED;
}

}  // namespace

// The current record's address tells whether the head is being painted; otherwise the line belongs
// to the window of current_text_type.
void sheet_paint_line(int y, int slot, int draw_cell)
{
    text_window_record& r = text_window_current();
    sheet_paint_record_line(&r == &sheet_head_record ? SHEET_HEAD : current_text_type, y, slot,
                            draw_cell);
}

// Paints in layers: background, grid, decorations, text, greyed text, inverted cell. Each layer
// covers the one before, so the order matters. A negative draw_cell leaves out the inverted cell.
void sheet_paint_record_line(int which, int y, int slot, int draw_cell)
{
    text_window_record& r =
        which == SHEET_HEAD ? sheet_head_record : text_windows[std::clamp(which, 0, 4)];
    if (!r.dc || !r.text_ring || r.capacity <= 0) return;
    const bool head = which == SHEET_HEAD;
    // Wraps any slot into the ring, negative ones too: with capacity 100, slot -1 becomes 99 and
    // 250 becomes 50.
    slot = ((slot % r.capacity) + r.capacity) % r.capacity;
    const plat_rect band{0, y - 3, std::max(r.line_width_px, 1), y - 3 + r.line_height};
    // Filled before the text is looked at, so an empty line still erases what was there.
    plat_fill_rect(r.dc, band, r.back_brush);
    const char* stored = text_record_text(r, slot);
    if (!stored || !*stored) return;
    std::string text = stored;
    sheet_pens p;
    const plat_hgdiobj old_pen = plat_select_object(r.dc, p.grid);
    // The last pixel row inside the band, whose bottom edge is exclusive.
    const int rule_y = y + r.line_height - 4;
    int ats = 0, graves = 0;
    // Columns of the first two bars or graves, in pixels; later ones don't move the ends of the
    // rule.
    int ends[2] = {-1, -1};
    int end_count = 0;
    for (std::size_t c = 0; c < text.size(); ++c) {
        const char ch = text[c];
        if (ch != BAR && ch != AT && ch != GRAVE) continue;
        // Blanked in the copy rather than removed, so the columns after it keep their positions
        // and the stored line keeps its markers.
        text[c] = ' ';
        if (ch == AT) {
            ++ats;
            continue;
        }
        if (ch == GRAVE) ++graves;
        if (end_count < 2) ends[end_count++] = column_middle(r, int(c));
        if (ch == BAR)
            line(r.dc, column_middle(r, int(c)), y - 3, column_middle(r, int(c)), rule_y + 2);
    }
    // The last head line gets a double rule, two pixels apart; with line_height 20 it lies at y +
    // 13 and y + 15.
    const bool last_head = head && slot == r.line_count - 1;
    auto rule = [&](int x0, int x1) {
        if (last_head) {
            line(r.dc, x0, y + r.line_height - 7, x1, y + r.line_height - 7);
            line(r.dc, x0, y + r.line_height - 5, x1, y + r.line_height - 5);
        } else {
            line(r.dc, x0, rule_y, x1, rule_y);
        }
    };
    // At signs win over graves, and two or more switch the rule to the text pen. Graves need two
    // ends, otherwise the rule runs the full width. The last head line is ruled even without
    // markers.
    if (ats > 0) {
        if (ats >= 2) plat_select_object(r.dc, r.text_pen);
        rule(0, r.line_width_px);
        plat_select_object(r.dc, p.grid);
    } else if (graves > 0) {
        if (end_count >= 2) rule(ends[0], ends[1]);
        else rule(0, r.line_width_px);
    } else if (last_head) {
        rule(0, r.line_width_px);
    }
    // raised buttons under their text, radio buttons as circles
    const std::uint8_t* a = text_record_attributes(r, slot);
    // The first byte is the length of the attributes in bytes, and the fields follow it. Without
    // attributes the count is 0, so neither field loop touches the null pointer.
    const int fields = a ? a[0] / LINE_ATTRIBUTE_SIZE : 0;
    for (int k = 0; k < fields; ++k) {
        const std::uint8_t* f = a + 1 + k * LINE_ATTRIBUTE_SIZE;
        const int code = be16(f), kind = code & SHEET_KIND_MASK;
        // Byte 4 is the field's first column and byte 5 the column after its last.
        const int first = f[4], width = f[5] - f[4];
        // Starts two pixels left of the text. With left_margin 4, no scrolling, char_width 8 and a
        // field of columns 3 to 6, the text covers 28 to 60 and the button face 26 to 62.
        const int x = r.left_margin + (first - r.first_column) * r.char_width - 2;
        if (is_button_kind(kind)) {
            const plat_rect face{x, y - 2, x + width * r.char_width + 4, y + r.char_height + 2};
            plat_fill_rect(r.dc, face, p.face_brush);
            plat_select_object(r.dc, p.highlight);
            line(r.dc, face.left, face.bottom - 1, face.left, face.top);
            line(r.dc, face.left, face.top, face.right - 1, face.top);
            plat_select_object(r.dc, p.shadow);
            line(r.dc, face.right - 1, face.top, face.right - 1, face.bottom - 1);
            line(r.dc, face.right - 1, face.bottom - 1, face.left, face.bottom - 1);
            plat_select_object(r.dc, p.grid);
        } else if (kind == CELL_RADIO_OFF || kind == CELL_RADIO_ON) {
            // Centres an 11-pixel box on the boundary between the field's first and second
            // columns.
            const int cx = r.left_margin + (first - r.first_column + 1) * r.char_width - 5;
            const int cy = y + (r.char_height - 11) / 2;
            plat_select_object(r.dc, (code & SHEET_GREYED) ? p.grid : r.text_pen);
            plat_rectangle(r.dc, cx, cy, cx + 11, cy + 11);
            if (kind == CELL_RADIO_ON) {
                const plat_rect dot{cx + 3, cy + 3, cx + 8, cy + 8};
                plat_fill_rect(r.dc, dot, (code & SHEET_GREYED) ? p.face_brush : r.text_brush);
            }
            plat_select_object(r.dc, p.grid);
        } else if (call_or(sheet_level_service.draw_flag, 0) && code != SHEET_GREYED) {
            const plat_rect frame{x + 1, y - 1, x + width * r.char_width + 3,
                                  y + r.char_height + 1};
            plat_frame_rect(r.dc, frame, (code & SHEET_GREYED) ? p.face_brush : r.text_brush);
        }
    }
    plat_select_object(r.dc, old_pen);
    plat_set_bk_mode(r.dc, PLAT_TRANSPARENT);
    // Pixel x of column 0, which falls left of the margin once the window is scrolled; the whole
    // string is drawn from there.
    const int tx = r.left_margin - r.first_column * r.char_width;
    plat_text_out(r.dc, tx, y + r.baseline, text.c_str(), int(text.size()));
    // greyed cells again in the button-face colour
    const plat_colour ink = plat_set_text_colour(r.dc, plat_get_sys_colour(PLAT_COLOR_BTNFACE));
    for (int k = 0; k < fields; ++k) {
        const std::uint8_t* f = a + 1 + k * LINE_ATTRIBUTE_SIZE;
        // Fields beyond the end of the text are skipped, and the next line cuts those that run
        // past it.
        if (!(be16(f) & SHEET_GREYED) || f[4] >= text.size()) continue;
        const int n = std::min<int>(f[5], int(text.size())) - f[4];
        plat_text_out(r.dc, tx + f[4] * r.char_width, y + r.baseline, text.c_str() + f[4], n);
    }
    plat_set_text_colour(r.dc, ink);
    // the current cell, inverted
    const sheet_cell_state& c = current_cell;
    // Head and body lines can share a slot number, so in_head must match as well.
    if (draw_cell >= 0 && c.item_code && c.cell_line == slot && (c.in_head != 0) == head &&
        c.value_kind != VALUE_NONE && c.cell_first < int(text.size())) {
        const int n = std::min(c.cell_end, int(text.size())) - c.cell_first;
        const plat_colour back = plat_set_bk_colour(r.dc, r.text_colour);
        const plat_colour fore = plat_set_text_colour(r.dc, r.back_colour);
        // Opaque mode makes the text call fill the cell with the swapped background colour.
        plat_set_bk_mode(r.dc, PLAT_OPAQUE);
        plat_text_out(r.dc, tx + c.cell_first * r.char_width, y + r.baseline,
                      text.c_str() + c.cell_first, n);
        plat_set_bk_mode(r.dc, PLAT_TRANSPARENT);
        plat_set_bk_colour(r.dc, back);
        plat_set_text_colour(r.dc, fore);
    }
}

// Lets a click on the blanks before a field count as a hit on it. The cell is written only on
// success.
int sheet_hit_gap(sheet_cell_state& cell, int which, int slot, int column)
{
    if (call_or(sheet_level_service.draw_flag, 0)) return 0;
    text_window_record& r = which == SHEET_HEAD ? sheet_head_record : text_windows[which];
    const char* text = text_record_text(r, slot);
    if (!text || column >= int(std::strlen(text))) return 0;
    sheet_cell_state found{};
    if (!text_window_field_at(found, which, slot, column, 1)) return 0;
    // Scans the stored text, where bars are still present: for column 5 and a field starting at 9,
    // a bar at 7 means another grid column, so no hit.
    for (int c = column; c < found.cell_first; ++c)
        if (text[c] == BAR) return 0;
    // Only number and text kinds accept a click beside them; buttons and the rest must be hit
    // directly.
    switch (found.item_code & SHEET_KIND_MASK) {
    case CELL_NUMBER:
    case CELL_TEXT:
    case CELL_LINE_NUMBER:
    case CELL_TEXT_2:
    case CELL_CLICK_NUMBER:
    case CELL_CLICK_TEXT: cell = found; return 1;
    default: return 0;
    }
}

int sheet_hit_test(int x, int y, sheet_cell_state& cell)
{
    // Cleared first, so an early return leaves no item from a previous hit.
    cell.item_code = 0;
    const int type = sheet_window_type;
    text_window_record& body = text_windows[type];
    const bool head = type == 3 && sheet_head_record.line_count > 0 && y < body.top_margin;
    text_window_record& r = head ? sheet_head_record : body;
    const int px = x + r.first_column * r.char_width - r.left_margin;
    const int py = y - r.top_margin;
    if (px < 0 || py < 0 || r.line_height <= 0 || r.char_width <= 0) return 0;
    const int row = py / r.line_height;
    // Head lines don't scroll vertically, so their row is the slot; body rows count from top_line.
    const int slot = head ? row : r.top_line + row;
    if (slot >= r.line_count || (!head && row >= std::max(r.visible_rows, 1))) return 0;
    if (py - row * r.line_height > r.char_height + 2) return 0;  // the gap between rows
    const int column = px / r.char_width;
    const int which = head ? SHEET_HEAD : type;
    if (!text_window_field_at(cell, which, slot, column, 0) &&
        !sheet_hit_gap(cell, which, slot, column))
        return 0;
    cell.screen_row = row;
    return 1;
}

void sheet_mouse(int type, plat_wparam keys, plat_lparam point, unsigned message)
{
    if (mouse_hold || sheet_callback_running) return;
    if (message == PLAT_WM_KEYDOWN) {
        sheet_move_cell(int(keys), type);
        return;
    }
    const bool left = message == PLAT_WM_LBUTTONDOWN || message == PLAT_WM_LBUTTONDBLCLK;
    const bool right = message == PLAT_WM_RBUTTONDOWN;
    if (!left && !right) return;
    // The cast to short keeps the sign of coordinates outside the window: 0xFFFF becomes -1, not
    // 65535.
    const int x = short(plat_loword(std::uintptr_t(point)));
    const int y = short(plat_hiword(std::uintptr_t(point)));
    const bool hit = sheet_hit_test(x, y, hit_cell) != 0;
    // A right press is passed on even when no cell was hit, while a left click needs one.
    if (right) {
        sheet_right_press(type, x, y, hit);
        return;
    }
    if (!hit) return;
    const int modifier = (keys & (PLAT_MK_SHIFT | PLAT_MK_CONTROL)) ? 1 : 0;
    sheet_click_cell(modifier);
}

void sheet_paint_install() { fill_given(text_sheet_service, {.paint_line = sheet_paint_line}); }
