// The current cell of a sheet and the events it turns into: finding fields in the sheet's
// lines, moving between cells, editing states, posted sheet commands, and the central routine
// that fills a sheet_event and hands it to the level's callback.
//
// Design: a sheet is text lines with fields; the cell the user is on is current_cell, the one
// that becomes current next pending_cell. An entered cell or typed line posts a pending
// action to the main loop, which calls sheet_cell_event with the entry, so that the callback
// runs between commands. A callback is never entered twice: sheet_callback_running turns a
// nested entry away, and a follow-up asked for meanwhile waits for run_follow_up.
// sheet_cell_event turns the entry into one sheet_event: fill or close; the cell became
// current; a line step; a value handed back or changed; a typed command line; or a row
// command on a row item or a selected range. While the callback runs, the current cell is
// cleared, since the callback may rebuild the sheet; afterwards the old cell, or the pending
// one, is found again in the new lines by its item and value field.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "output/sheet_cells.h"
#include "output/text_selection.h"
#include "output/text_window.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/qdl_calls.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"

sheet_level_services sheet_level_service;

void sheet_level_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, sheet_level_service, VK_ENTRY(dispatch_event), VK_ENTRY(level_cursor),
                  VK_ENTRY(post_action), VK_ENTRY(pending_action), VK_ENTRY(cell_to_argument),
                  VK_ENTRY(argument_text), VK_ENTRY(set_command_text), VK_ENTRY(popup),
                  VK_ENTRY(draw_flag));
}
int sheet_callback_running = 0;
int sheet_activate_start = 0;
int sheet_edit_state = -1;
int sheet_reported_cell = 0;
char sheet_command_text[256] = {};
char sheet_edit_text[256] = {};
int sheet_posted_code = 0, sheet_posted_argument = 0;

namespace {

char saved_text[256] = {};
// The rows selected as a range: the row-range item, the signed count of rows from the current
// cell, the continuation lines below the last row and the row value at the far end.
struct row_range_state {
    int item_code = 0;
    int count = 0;
    int extra = 0;
    int far_end = 0;
    bool posted_with_range = false;  // a posted command runs on the range that was selected
};
row_range_state row_range{};
sheet_cell_state reported_state{};  // the cell being reported, found again after a rebuild
int refresh_needed = 0;
int deferred_follow_up = 0;

constexpr int KEY_LEFT = 37, KEY_UP = 38, KEY_RIGHT = 39, KEY_DOWN = 40;
// Pending actions of the main loop besides the entries of sheet_cell_event: the posted sheet
// command runs, and a spreadsheet level opens, closes or is abandoned.
constexpr int action_sheet_command = 112;
constexpr int action_level_open = 108, action_level_abandon = 110;

text_window_record& record_of(int which)
{
    return which == SHEET_HEAD ? sheet_head_record : text_windows[std::clamp(which, 0, 4)];
}

int be16(const std::uint8_t* p) { return (p[0] << 8) | p[1]; }

bool head_lines_shown() { return sheet_window_type == 3 && sheet_head_record.line_count > 0; }

int which_of(const sheet_cell_state& c) { return c.in_head ? SHEET_HEAD : sheet_window_type; }

void fill_from_field(sheet_cell_state& cell, int which, int slot, const std::uint8_t* f, int column,
                     int mode)
{
    text_window_record& r = record_of(which);
    cell.item_code = be16(f);
    cell.value_field = be16(f + 2);
    cell.cell_line = slot;
    cell.cell_first = f[4];
    cell.cell_end = f[5];
    cell.cell_width = cell.cell_end - cell.cell_first;
    cell.caret_column = mode == 0 ? column : cell.cell_first;
    cell.value_kind = VALUE_NONE;
    cell.modified = 0;
    cell.decimals = 0;
    cell.number_style = 0;
    cell.in_head = which == SHEET_HEAD;
    cell.screen_row = which == SHEET_HEAD ? slot : slot - r.top_line;
    const char* text = text_record_text(r, slot);
    cell.cell_text = text ? text + std::min<std::size_t>(std::strlen(text), cell.cell_first) : "";
}

// Insert, catalog and file act on the selected range, or wait for the cell the prompt left.
bool posted_range_command()
{
    return sheet_posted_code == SHEET_ROW_INSERT || sheet_posted_code == SHEET_ROW_CATALOG ||
           sheet_posted_code == SHEET_ROW_FILE;
}

bool is_row_item(const sheet_cell_state& c)
{
    const int kind = c.item_code & SHEET_KIND_MASK;
    return kind == CELL_ROW_RANGE || (kind == CELL_LABEL && c.cell_first == 0);
}

void post(int code) { call_if(sheet_level_service.post_action, code); }

int dispatch(sheet_event& e)
{
    // a typed line starts with the mark of changed data clear: the commands it runs set it
    if (e.event_code == SHEET_COMMAND_LINE) command_effect_word = 0;
    sheet_callback_running = 1;
    const int rc = call_or(sheet_level_service.dispatch_event, 0, &e);
    sheet_callback_running = 0;
    return rc;
}

void report(int rc)
{
    if (rc != 0) report_error(rc);
}

void redraw_current() { call_if(text_sheet_service.redraw_cell_or_frame); }
void redraw_line_of(const sheet_cell_state& c);

void after_cell(int n);

void run_follow_up()
{
    const int n = deferred_follow_up;
    deferred_follow_up = 0;
    if (n > 0) after_cell(n);
}

// The follow-up after a cell became current: event 3 (mode 1 waits for the row-select
// timer in the window; without one it is sent at once).
void after_cell(int n)
{
    if (sheet_callback_running) {
        deferred_follow_up = n;
        return;
    }
    if (n >= 1 && n <= 3) sheet_cell_event(SHEET_CELL_CURRENT);
}

}  // namespace

int text_window_field_at(sheet_cell_state& cell, int which, int slot, int column, int mode)
{
    text_window_record& r = record_of(which);
    if (slot < 0 || slot >= r.line_count) return 0;
    const std::uint8_t* a = text_record_attributes(r, slot);
    if (!a) return 0;
    const int count = a[0] / LINE_ATTRIBUTE_SIZE;
    const std::uint8_t* found = nullptr;
    for (int k = 0; k < count; ++k) {
        const std::uint8_t* f = a + 1 + k * LINE_ATTRIBUTE_SIZE;
        if (be16(f) & SHEET_GREYED) continue;
        const int first = f[4], end = f[5];
        if (mode == 0 && first <= column && column < end) {
            found = f;
            break;
        }
        if (mode > 0 && first >= column) {
            found = f;
            break;
        }
        if (mode < 0 && end <= column) found = f;
    }
    if (!found) return 0;
    fill_from_field(cell, which, slot, found, column, mode);
    return 1;
}

int text_window_find_field(sheet_cell_state& cell)
{
    if (cell.item_code == 0) return 0;
    const int code = cell.item_code, value = cell.value_field;
    auto search = [&](int which) {
        text_window_record& r = record_of(which);
        for (int slot = 0; slot < r.line_count; ++slot) {
            const std::uint8_t* a = text_record_attributes(r, slot);
            if (!a) return 0;
            for (int k = 0; k < a[0] / LINE_ATTRIBUTE_SIZE; ++k) {
                const std::uint8_t* f = a + 1 + k * LINE_ATTRIBUTE_SIZE;
                if (be16(f) == code && be16(f + 2) == value) {
                    fill_from_field(cell, which, slot, f, f[4], 1);
                    return 1;
                }
            }
        }
        return 0;
    };
    if (head_lines_shown() && search(SHEET_HEAD)) return 1;
    return search(sheet_window_type);
}

int sheet_find_cell(int key, int which)
{
    text_window_record& r = record_of(which);
    if (r.line_count <= 0) return 0;
    const int step = key == KEY_LEFT || key == KEY_UP ? -1 : 1;
    const bool vertical = key == KEY_UP || key == KEY_DOWN;
    const int limit = step < 0 ? 0 : r.line_count - 1;
    const bool here = current_cell.item_code != 0 && which_of(current_cell) == which;
    sheet_cell_state found{};
    int line, column;
    if (here) {
        line = current_cell.cell_line;
        if (!vertical) {
            const int col = step < 0 ? current_cell.cell_first : current_cell.cell_end;
            if (text_window_field_at(found, which, line, col, step)) {
                pending_cell = found;
                return 1;
            }
            column = step < 0 ? 129 : 0;
        } else {
            column = (current_cell.cell_first + current_cell.cell_end) / 2;
        }
        if (line == limit) return 0;
        line += step;
    } else {
        const int top = which == SHEET_HEAD ? 0 : std::clamp(r.top_line, 0, r.line_count - 1);
        line = step < 0 ? std::min(r.line_count - 1, top + std::max(r.visible_rows, 1) - 1) : top;
        column = step < 0 ? 129 : 0;
    }
    for (;; line += step) {
        bool hit;
        if (vertical && here) {
            hit = text_window_field_at(found, which, line, column, 0) ||
                  text_window_field_at(found, which, line, column, -1) ||
                  text_window_field_at(found, which, line, column, 1);
        } else {
            hit = text_window_field_at(found, which, line, step < 0 ? 129 : 0, step);
        }
        if (hit) {
            pending_cell = found;
            return 1;
        }
        if (line == limit) return 0;
    }
}

int sheet_key_move(int key)
{
    if (!head_lines_shown()) return sheet_find_cell(key, sheet_window_type);
    const bool has = current_cell.item_code != 0;
    const sheet_cell_state keep = current_cell;
    int rc = 0;
    if (key == KEY_RIGHT || key == KEY_DOWN) {
        if (has && !current_cell.in_head) return sheet_find_cell(key, sheet_window_type);
        rc = sheet_find_cell(key, SHEET_HEAD);
        if (!rc && !has) rc = sheet_find_cell(KEY_RIGHT, sheet_window_type);
        else if (!rc && has && key == KEY_DOWN) {
            current_cell.item_code = 0;  // from the head down into the body's first line
            rc = sheet_find_cell(KEY_RIGHT, sheet_window_type);
        }
    } else {
        if (has && current_cell.in_head) return sheet_find_cell(key, SHEET_HEAD);
        rc = sheet_find_cell(key, sheet_window_type);
        if (!rc && !has) rc = sheet_find_cell(KEY_LEFT, SHEET_HEAD);
    }
    current_cell = keep;
    return rc;
}

char* sheet_cell_text(const sheet_cell_state& cell)
{
    if (cell.item_code == 0) return nullptr;
    text_window_record& r = record_of(which_of(cell));
    char* line = text_record_text(r, cell.cell_line);
    if (!line) return nullptr;
    return line;
}

void sheet_store_cell_text(const sheet_cell_state& cell, const char* text)
{
    char* line = sheet_cell_text(cell);
    if (!line || !text) return;
    text_window_record& r = record_of(which_of(cell));
    const int end = std::min(cell.cell_end, r.columns);
    const int length = int(std::strlen(line));
    for (int k = length; k < end; ++k) line[k] = ' ';  // a short line grows to the cell
    for (int k = cell.cell_first; k < end && text[k - cell.cell_first]; ++k)
        line[k] = text[k - cell.cell_first];
    if (length < end) line[end] = '\0';
}

namespace {

// The cell's characters (its width) from the ring.
std::string current_text(const sheet_cell_state& c)
{
    const char* line = sheet_cell_text(c);
    std::string s(std::size_t(std::max(c.cell_width, 0)), ' ');
    if (!line) return s;
    const int length = int(std::strlen(line));
    for (int k = 0; k < c.cell_width && c.cell_first + k < length; ++k)
        s[std::size_t(k)] = line[c.cell_first + k];
    return s;
}

std::string trimmed(std::string s)
{
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

void sheet_format_current()
{
    char out[SHEET_TEXT_MAX + 2];
    sheet_cell_state& c = current_cell;
    if (c.cell_width > SHEET_TEXT_MAX) return;
    sheet_format_cell(c, out, sheet_edit_text);
    sheet_store_cell_text(c, out);
    redraw_current();
}

void sheet_take_pending_cell(int mode)
{
    const sheet_cell_state left = current_cell;
    bool scrolled = false;
    if (!pending_cell.in_head && pending_cell.item_code) {
        text_window_record& r = record_of(sheet_window_type);
        int rows = std::max(r.visible_rows, 1);
        if (rows > 1 && r.line_height * rows > r.view_height_px - r.top_margin + 4) --rows;
        const int top = r.top_line;
        if (pending_cell.screen_row >= rows) {
            r.top_line += pending_cell.screen_row - rows + 1;
            pending_cell.screen_row = rows - 1;
            text_window_scrollbars(sheet_window_type);
        } else if (pending_cell.screen_row < 0) {
            r.top_line = std::max(0, r.top_line + pending_cell.screen_row);
            pending_cell.screen_row = 0;
            text_window_scrollbars(sheet_window_type);
        }
        // the view moved to show the cell: every row shows another line now
        scrolled = r.top_line != top;
        if (scrolled && r.paint_window) plat_invalidate_rect(r.paint_window, nullptr, true);
    }
    current_cell = pending_cell;
    // one cell is current: the line of the cell left is drawn again without it (a view that
    // moved is drawn again whole)
    const bool moved =
        left.item_code != pending_cell.item_code || left.value_field != pending_cell.value_field ||
        left.in_head != pending_cell.in_head || left.cell_line != pending_cell.cell_line;
    if (mode != 0 && left.item_code && moved && !scrolled) redraw_line_of(left);
    if (mode != 0) {
        if (sheet_enter_current()) return;
    }
    if (mode < 3) redraw_current();
    if (mode > 0) after_cell(mode);
}

int sheet_enter_current()
{
    {
        sheet_edit_state = 0;
        current_cell.value_kind = VALUE_NONE;
        const std::string text = current_text(current_cell);
        sheet_parse_cell(current_cell, text.c_str(), 0);
        current_cell.saved_value = current_cell.cell_value;
        if (current_cell.value_kind == VALUE_TEXT) {
            std::snprintf(saved_text, sizeof saved_text, "%s", trimmed(text).c_str());
            std::snprintf(sheet_edit_text, sizeof sheet_edit_text, "%s", saved_text);
        }
        sheet_command_text[0] = '\0';
        if (sheet_activate_start) {
            sheet_activate_start = 0;
            if ((current_cell.item_code & SHEET_KIND_MASK) == CELL_ROW_RANGE) {
                after_cell(3);
                return 1;
            }
        }
    }
    return 0;
}

void sheet_edit_mode(int mode)
{
    sheet_cell_state& c = current_cell;
    if (c.item_code == 0) {
        flag_clear(flag::row_range_mode);
        return;
    }
    c.cell_value = c.saved_value;
    if (c.value_kind == VALUE_TEXT)
        std::snprintf(sheet_edit_text, sizeof sheet_edit_text, "%s", saved_text);
    if (c.value_kind == VALUE_DOUBLE && c.cell_width == 11) c.number_style = 0;
    c.modified = 0;
    sheet_step.first_step = 1;
    int state = mode <= 0 ? mode : 0;
    if (mode > 0) {
        if (sheet_step.caret_mode == 0) sheet_step.caret_mode = 1;
        const int kind = c.item_code & SHEET_KIND_MASK;
        if (kind == CELL_LINE_NUMBER && sheet_edit_state <= 1) state = 2;
        else if (sheet_edit_state == 0 && c.value_kind != VALUE_TEXT) state = 1;
        else sheet_step.caret_mode = 0;
    }
    sheet_edit_state = state;
    if (state == 2) {
        sheet_cell_event(SHEET_LINE_EDIT);
        return;
    }
    if (c.value_kind != VALUE_NONE) sheet_format_current();
    sheet_step.caret_mode = 0;
}

void sheet_arrow_key(int key)
{
    if (current_cell.item_code && sheet_edit_state == 1 && (key == KEY_UP || key == KEY_DOWN)) {
        const std::string text = current_text(current_cell);
        char out[SHEET_TEXT_MAX + 2];
        if (current_cell.cell_width <= SHEET_TEXT_MAX &&
            sheet_spin_value(current_cell, key, text.c_str(), out) == 0)
            sheet_store_cell_text(current_cell, out);
        return;
    }
    if (!sheet_key_move(key)) return;
    if (current_cell.item_code && current_cell.modified) {
        // the edited value goes to the callback first; the move follows
        sheet_cell_event(SHEET_ENTER_CELL);
        return;
    }
    sheet_take_pending_cell(2);
}

void sheet_fill_finish(int fill_state)
{
    const bool first_fill = fill_state == 1;
    // The lines of a fill are stored, not painted, while the level writes them, and the reset
    // before a refill erased the window: the whole sheet is painted again at the next paint,
    // not only the current cell's line drawn below.
    if (const plat_hwnd window = record_of(sheet_window_type).paint_window)
        plat_invalidate_rect(window, nullptr, true);
    if (fill_state == 2) {
        // a plain refill keeps the cell the user is on: while a callback runs, the cell it
        // reports is put back when the callback returns; otherwise the current cell is found
        // again where the new fill placed it
        if (sheet_callback_running) return;
        sheet_cell_state again = current_cell;
        if (again.item_code && text_window_find_field(again) && !again.in_head) {
            pending_cell = again;
            sheet_take_pending_cell(0);
            sheet_enter_current();
            redraw_current();
            return;
        }
    }
    sheet_cell_state cell{};
    int code = 0, row = 0;
    call_if(sheet_level_service.level_cursor, &code, &row);
    cell.item_code = code;
    cell.value_field = row;
    const bool found = text_window_find_field(cell) != 0;
    if (found && !cell.in_head) {
        text_window_record& r = record_of(sheet_window_type);
        if (cell.screen_row < 0) {
            r.top_line = cell.cell_line;
            cell.screen_row = 0;
        } else if (cell.screen_row >= r.visible_rows && r.visible_rows > 0) {
            r.top_line = cell.cell_line - r.visible_rows + 1;
            cell.screen_row = r.visible_rows - 1;
        }
    }
    if (!first_fill && !found) return;
    if (!found) {
        current_cell = sheet_cell_state{};
        if (!sheet_key_move(KEY_RIGHT)) {
            current_cell.item_code = 0;
            return;
        }
        cell = pending_cell;
    }
    pending_cell = cell;
    sheet_take_pending_cell(0);
    sheet_enter_current();
    redraw_current();
}

void sheet_cells_reset()
{
    current_cell = pending_cell = hit_cell = sheet_cell_state{};
    sheet_step = sheet_step_state{};
    sheet_edit_state = -1;
    sheet_reported_cell = 0;
    sheet_command_text[0] = sheet_edit_text[0] = saved_text[0] = '\0';
    sheet_posted_code = sheet_posted_argument = 0;
    row_range = row_range_state{};
    refresh_needed = 0;
    deferred_follow_up = 0;
    sheet_callback_running = 0;
    sheet_activate_start = 0;
}

namespace {

text_window_record& body_record() { return text_windows[std::clamp(sheet_window_type, 0, 4)]; }

// First field of a stored body line: its item code and value; false for a line without fields.
bool first_field(int slot, int* code, int* value)
{
    text_window_record& r = body_record();
    if (slot < 0 || slot >= r.line_count) return false;
    const std::uint8_t* a = text_record_attributes(r, slot);
    if (!a || a[0] < LINE_ATTRIBUTE_SIZE) return false;
    *code = (a[1] << 8) | a[2];
    *value = (a[3] << 8) | a[4];
    return true;
}

// Lines below the range's last row that continue it: lines with fields whose first field is
// not the row item and does not end the table, up to the line before the table's last line.
int continuation_lines()
{
    if ((row_range.item_code & SHEET_KIND_MASK) == CELL_LABEL) return 0;
    text_window_record& r = body_record();
    const int last = current_cell.cell_line + std::max(row_range.count, 0);
    int n = 0;
    for (int slot = last + 1; slot < r.line_count - 1; ++slot) {
        int code = 0, value = 0;
        if (!first_field(slot, &code, &value) || code == row_range.item_code ||
            value == SHEET_RANGE_END)
            break;
        ++n;
    }
    return n;
}

}  // namespace

int sheet_row_step(int n)
{
    if (n == 0) {
        row_range.far_end = current_cell.value_field;
        return 0;
    }
    text_window_record& r = body_record();
    const int slot = current_cell.cell_line + n;
    int code = 0, value = 0;
    if (slot < 0 || slot >= r.line_count - 1 || !first_field(slot, &code, &value) ||
        code != row_range.item_code || value == SHEET_RANGE_END)
        return -1;
    row_range.far_end = value;
    return 0;
}

int sheet_extend_rows(int direction)
{
    text_window_record& r = body_record();
    const int from = current_cell.cell_line + row_range.count;
    for (int slot = from + direction, steps = 1; slot >= 0 && slot < r.line_count - 1;
         slot += direction, ++steps) {
        int code = 0, value = 0;
        const bool fields = first_field(slot, &code, &value);
        if (fields && code == row_range.item_code && value != SHEET_RANGE_END) return steps;
        // lines in between are passed over only while a row-range item is current
        if ((current_cell.item_code & SHEET_KIND_MASK) != CELL_ROW_RANGE) return 0;
    }
    return 0;
}

void sheet_event_rows(sheet_event& e)
{
    e.argument_index = -1;
    e.row_count = std::abs(row_range.count);
    const int here = current_cell.value_field;
    if (row_range.count >= 0) {
        e.first_row = here;
        e.last_row = row_range.far_end;
    } else {
        e.first_row = row_range.far_end;
        e.last_row = here;
    }
    if (row_range.extra > 0) {
        // the rows run to the line before the item's next row, or to the table's end
        const int last = current_cell.cell_line + std::max(row_range.count, 0) + row_range.extra;
        int code = 0, value = 0;
        if (first_field(last + 1, &code, &value) && code == row_range.item_code &&
            value != SHEET_RANGE_END)
            e.last_row = value - 1;
        else e.last_row = -1;
    }
}

int sheet_range_count() { return flag_test(flag::row_range_mode) ? row_range.count : 0; }

void sheet_end_row_select()
{
    if (!flag_test(flag::row_range_mode)) return;
    sheet_posted_code = 0;
    flag_clear(flag::row_range_mode);
    pending_cell = current_cell;
    pending_cell.item_code = row_range.item_code ? row_range.item_code : current_cell.item_code;
    sheet_take_pending_cell(2);
}

// Shift with Up or Down in row-range mode: the range grows to the next row of the item.
void sheet_range_key(int key)
{
    const int direction = key == KEY_UP ? -1 : 1;
    const int n = sheet_extend_rows(direction);
    if (n == 0) return;
    row_range.count += direction * n;
    if (sheet_row_step(row_range.count) != 0) {
        row_range.count -= direction * n;
        return;
    }
    row_range.extra = continuation_lines();
    sheet_event e{};
    e.item_code = row_range.item_code & ~SHEET_KIND_MASK;
    e.value_kind = VALUE_TEXT;
    e.event_code = SHEET_CELL_CURRENT;
    sheet_event_rows(e);
    sheet_command_text[0] = '\0';
    e.value.text = sheet_command_text;
    report(dispatch(e));
}

void sheet_command(int code, int argument)
{
    if (code != 0) {
        sheet_posted_code = code;
        sheet_posted_argument = argument;
        post(action_sheet_command);
        return;
    }
    const bool range_on = flag_test(flag::row_range_mode);
    // the Delete key in row-range mode deletes the rows
    if (sheet_posted_code == 0 && range_on) sheet_posted_code = SHEET_ROW_DELETE;
    if (sheet_posted_code == 0 || current_cell.item_code == 0) return;
    flag_clear(flag::row_range_mode);
    row_range.posted_with_range = range_on;
    pending_cell = current_cell;
    if (range_on) {
        int code = 0, value = 0;
        const int top = current_cell.cell_line + row_range.count;
        if (row_range.count < 0 && first_field(top, &code, &value) && code == row_range.item_code &&
            value == row_range.far_end) {
            // an upward range is reported from its top row down
            sheet_cell_state found{};
            if (text_window_field_at(found, sheet_window_type, top, 0, 1)) pending_cell = found;
            row_range.count = -row_range.count;
            row_range.far_end = current_cell.value_field;
        } else {
            pending_cell.item_code = row_range.item_code;
        }
    }
    sheet_take_pending_cell(0);
    current_cell.click_modifier = 1;
    sheet_cell_event(SHEET_ENTER_CELL);
    row_range.posted_with_range = false;
}

namespace {

// ---- the parts of sheet_cell_event ----

// Fill and close go to the callback without a cell.
void fill_or_close_event(int n)
{
    sheet_event e{};
    e.event_code = n == SHEET_FILL ? SHEET_FILL : SHEET_CLOSE;
    e.sub_code = n == SHEET_FILL ? 0 : (n & 3) - 1;
    e.argument_index = -1;
    const int rc = dispatch(e);
    if (rc != 0) {
        sheet_activate_start = 0;
        report(rc);
    }
    run_follow_up();
}

// The cell's item and rows: a value field from 16 << 10 up is an argument of the prompted
// command (its index above 16, its row below).
void event_of_cell(sheet_event& e, const sheet_cell_state& c)
{
    e.item_code = c.item_code & ~SHEET_KIND_MASK;
    if ((c.value_field >> 10) >= 16) {
        e.argument_index = (c.value_field >> 10) - 16;
        e.first_row = c.value_field & 0x3FF;
    } else {
        e.argument_index = -1;
        e.first_row = c.value_field;
    }
    e.last_row = e.first_row;
    e.value_kind = c.value_kind == VALUE_NONE ? VALUE_TEXT : c.value_kind;
}

// The cell became current: the callback gives the command-box text.
void cell_current_event(sheet_event& e, const sheet_cell_state& c)
{
    sheet_command_text[0] = '\0';
    const int kind = c.item_code & SHEET_KIND_MASK;
    if (e.argument_index >= 0 &&
        (kind == CELL_NUMBER || kind == CELL_CLICK_NUMBER || kind == CELL_CLICK_TEXT)) {
        // an argument cell shows its argument's text; the callback is not asked
        call_if(sheet_level_service.argument_text, e.argument_index, sheet_command_text,
                int(sizeof sheet_command_text));
    } else {
        e.value.text = sheet_command_text;
        report(dispatch(e));
    }
    if (sheet_command_text[0]) call_if(sheet_level_service.set_command_text, sheet_command_text);
    run_follow_up();
}

// A line step (up, down) or line edit: the callback changes the value in place, the cell
// shows it as typed (modified 2) and stays current.
void line_step_event(sheet_event& e, sheet_cell_state& c, int n)
{
    e.event_code = n;
    if (dispatch(e) == 0) {
        if (c.value_kind == VALUE_INT) c.cell_value.i = e.value.i;
        else if (c.value_kind == VALUE_DOUBLE) c.cell_value.d = e.value.d;
        sheet_format_current();
        c.modified = 2;
    }
}

// A row item acted on: a posted row command runs on it (or on the selected range), a click
// with a modifier inserts, and a plain click selects its row as a range. False when the event
// ends here (the range selected).
bool row_item_event(sheet_event& e, const sheet_cell_state& c)
{
    if (sheet_posted_code) {
        e.event_code = sheet_posted_code;
        if (sheet_posted_code == SHEET_ROW_INSERT || sheet_posted_code == SHEET_ROW_GROUP ||
            sheet_posted_code == SHEET_ROW_SCALE)
            e.sub_code = sheet_posted_argument;
        if (row_range.posted_with_range) {
            sheet_event_rows(e);
        } else {
            e.argument_index = -1;
            e.first_row = e.last_row = std::max(0, e.first_row);
        }
        sheet_posted_code = 0;
        return true;
    }
    if (c.click_modifier) {
        e.event_code = SHEET_ROW_INSERT;
        return true;
    }
    // a plain click on a row item selects its row as a range
    flag_set(flag::row_range_mode);
    row_range = row_range_state{};
    row_range.item_code = c.item_code;
    row_range.far_end = c.value_field;
    row_range.extra = continuation_lines();
    if (row_range.extra > 0) {
        e.event_code = SHEET_CELL_CURRENT;
        e.sub_code = 0;
        sheet_event_rows(e);
        sheet_command_text[0] = '\0';
        e.value.text = sheet_command_text;
        report(dispatch(e));
    }
    refresh_needed = 0;
    run_follow_up();
    return false;
}

// After the callback: the old cell stays current when nothing needs a refresh or the
// callback failed; else the pending cell (or the old one found again in the rebuilt sheet)
// becomes current, unless the callback opened or closed a level.
void cell_after_dispatch(const sheet_cell_state& old, int rc)
{
    const bool level_change = [] {
        const int p = call_or(sheet_level_service.pending_action, 0);
        return p >= action_level_open && p <= action_level_abandon;
    }();
    if (!refresh_needed || rc != 0) {
        // the old cell stays current; the edit ends
        current_cell = old;
        if (text_window_find_field(current_cell)) {
            if (rc == 0 && pending_cell.item_code &&
                (pending_cell.item_code != old.item_code ||
                 pending_cell.value_field != old.value_field) &&
                text_window_find_field(pending_cell))
                sheet_take_pending_cell(2);
            else {
                // found again, the cell has lost its value: it is read anew, so that it is
                // drawn as current and a value typed next goes into it
                sheet_enter_current();
                sheet_edit_state = 0;
                sheet_edit_mode(0);
                if (rc != 0) call_if(sheet_level_service.cell_to_argument);
            }
        }
    } else if (!level_change) {
        sheet_cell_state next = pending_cell.item_code ? pending_cell : old;
        if ((next.item_code & SHEET_KIND_MASK) == CELL_RADIO_OFF &&
            next.item_code == old.item_code && next.value_field == old.value_field)
            next.item_code = (next.item_code & ~SHEET_KIND_MASK) | CELL_RADIO_ON;
        pending_cell = next;
        if (text_window_find_field(pending_cell) ||
            (current_cell = sheet_cell_state{}, sheet_key_move(KEY_RIGHT)))
            sheet_take_pending_cell(2);
    }
}

}  // namespace

// ---- the central routine ----

void sheet_cell_event(int n)
{
    if (sheet_callback_running) return;
    if (n == SHEET_FILL || (n & SHEET_CLOSE_ENTRY)) {
        fill_or_close_event(n);
        return;
    }
    sheet_event e{};
    e.event_code = n;
    sheet_cell_state& c = current_cell;
    if (c.item_code == 0 && !flag_test(flag::row_range_mode) && !posted_range_command()) {
        if (pending_cell.item_code) {
            sheet_take_pending_cell(2);
        }
        return;
    }
    event_of_cell(e, c);
    if (n == SHEET_CELL_CURRENT) {
        cell_current_event(e, c);
        return;
    }
    // the cell's value goes back to the callback, unless a typed line is a command of its own
    e.event_code = SHEET_HAND_BACK;
    e.value.text = sheet_edit_text;
    if (n == SHEET_ENTER_LINE) {
        // a line equal to the cell's command-box text hands the cell back
        if (flag_test(flag::row_range_mode) || c.value_kind == VALUE_NONE ||
            std::strcmp(sheet_edit_text, sheet_command_text) != 0)
            e.event_code = SHEET_COMMAND_LINE;
    }
    if (e.event_code != SHEET_COMMAND_LINE) {
        if (c.value_kind == VALUE_INT) e.value.i = c.cell_value.i;
        else if (c.value_kind == VALUE_DOUBLE) e.value.d = c.cell_value.d;
        else {
            std::snprintf(sheet_edit_text, sizeof sheet_edit_text, "%s",
                          trimmed(current_text(c)).c_str());
            e.value.text = sheet_edit_text;
        }
    }
    if (n == SHEET_LINE_DOWN || n == SHEET_LINE_UP || n == SHEET_LINE_EDIT) {
        line_step_event(e, c, n);
        return;
    }
    // an edited value is reported as changed; an unedited one moves on or ends the edit
    if (c.value_kind != VALUE_NONE && n != SHEET_ENTER_LINE && c.modified) {
        e.event_code = SHEET_VALUE_CHANGED;
        e.sub_code = c.modified == 2 ? 1 : 0;
    } else if (e.event_code == SHEET_HAND_BACK && c.value_kind != VALUE_NONE &&
               !posted_range_command()) {
        const bool elsewhere =
            pending_cell.item_code &&
            (pending_cell.item_code != c.item_code || pending_cell.value_field != c.value_field);
        if (elsewhere) {
            sheet_take_pending_cell(1);
            return;
        }
        if (sheet_edit_state > 0 || (c.item_code & SHEET_KIND_MASK) != CELL_CLICK_NUMBER) {
            sheet_edit_mode(0);
            return;
        }
    }
    if (e.event_code == SHEET_COMMAND_LINE) {
        refresh_needed = 0;
        if (sheet_edit_state != 0 && c.value_kind != VALUE_NONE) sheet_edit_state = -1;
    } else {
        refresh_needed = 1;
        if (c.value_kind == VALUE_NONE || posted_range_command()) e.sub_code = c.click_modifier;
        if ((is_row_item(c) || posted_range_command()) && !row_item_event(e, c)) return;
        sheet_edit_state = -1;
    }
    // the dispatch: the cell is forgotten while the callback may rebuild the sheet
    const sheet_cell_state old = c;
    sheet_edit_state = -1;
    c.item_code = 0;
    sheet_reported_cell = old.item_code;
    reported_state = old;
    // an entered line (SHEET_COMMAND_LINE) is the callback's to run: it runs there once
    const int rc = dispatch(e);
    if (sheet_reported_cell) {
        current_cell = old;
        if (rc != 0) refresh_needed = 0;
    } else {
        refresh_needed = 1;
    }
    report(rc);
    cell_after_dispatch(old, rc);
    sheet_reported_cell = 0;
    refresh_needed = 0;
    run_follow_up();
}

namespace {

bool moved_on_scroll = false;

// The view scrolls n lines (n > 0 down): the current cell moves with it while it stays
// visible; a cell that is not being edited moves on to the next cell that will be visible;
// an edited one limits the scroll so that it stays on screen.
int keep_cell_on_scroll(int n)
{
    text_window_record& r = body_record();
    if (n == 0 || r.visible_rows < 2 || mouse_hold || sheet_reported_cell) return 0;
    sheet_cell_state& c = current_cell;
    if (!c.item_code || c.in_head) return n;
    const int rows = r.visible_rows;
    if (c.screen_row - n >= 0 && c.screen_row - n < rows) {
        c.screen_row -= n;
        return n;
    }
    if (sheet_edit_state <= 0 && !c.modified) {
        const sheet_cell_state keep = c;
        const int key = n > 0 ? KEY_DOWN : KEY_UP;
        while (sheet_find_cell(key, sheet_window_type)) {
            const int after = pending_cell.screen_row - n;
            if (after >= 0 && after < rows) {
                pending_cell.screen_row = after;
                current_cell = pending_cell;
                moved_on_scroll = true;
                return n;
            }
            if ((n > 0 && after >= rows) || (n < 0 && after < 0)) break;
            current_cell = pending_cell;
        }
        current_cell = keep;
    }
    // the cell stays: the scroll goes only as far as keeps it on screen
    const int limited = n > 0 ? std::min(n, c.screen_row) : std::max(n, c.screen_row - rows + 1);
    c.screen_row -= limited;
    return limited;
}

// The line of a cell painted again (the current cell drawn as current in it).
void redraw_line_of(const sheet_cell_state& c)
{
    if (!c.item_code) return;
    text_window_record& r = c.in_head ? sheet_head_record : body_record();
    if (!r.dc) return;
    const int y = r.top_margin + (c.in_head ? c.cell_line : c.screen_row) * r.line_height;
    sheet_paint_record_line(c.in_head ? SHEET_HEAD : sheet_window_type, y, c.cell_line, 1);
}

void redraw_cell_line() { redraw_line_of(current_cell); }

// The sheet window got smaller: a current body cell now below the last row is made current
// again with the view scrolled to show it; otherwise only the scroll bars follow the size.
void resized_cell_check()
{
    const text_window_record& r = body_record();
    if (current_cell.item_code && !current_cell.in_head &&
        current_cell.screen_row >= r.visible_rows) {
        pending_cell = current_cell;
        current_cell.item_code = 0;
        sheet_take_pending_cell(0);
    } else {
        text_window_scrollbars(sheet_window_type);
    }
}

}  // namespace

void sheet_calls_install()
{
    sheet_paint_install();
    fill_given(text_sheet_service,
               {.redraw_cell_or_frame = redraw_cell_line,
                .scroll_keep_cell = keep_cell_on_scroll,
                .after_scroll =
                    [] {
                        redraw_cell_line();
                        if (moved_on_scroll) {
                            moved_on_scroll = false;
                            after_cell(1);
                        }
                    },
                .hide_cell = [] { current_cell.item_code = 0; },
                .resized_cell_check = resized_cell_check,
                .forget_reported_cell = [] { sheet_reported_cell = 0; },
                .key =
                    [](int key, int type) {
                        if (type != sheet_window_type) return;
                        const bool shift = (plat_get_key_state(PLAT_VK_SHIFT) & 0x8000) != 0;
                        switch (key) {
                        case KEY_UP:
                        case KEY_DOWN:
                            if (flag_test(flag::row_range_mode)) {
                                if (shift) {
                                    sheet_range_key(key);
                                    return;
                                }
                                sheet_end_row_select();
                            }
                            sheet_arrow_key(key);
                            return;
                        case KEY_LEFT:
                        case KEY_RIGHT:
                            if (flag_test(flag::row_range_mode)) sheet_end_row_select();
                            sheet_arrow_key(key);
                            return;
                        default: break;
                        }
                        text_window_record& r = record_of(type);
                        const int page = std::max(r.visible_rows - 1, 1);
                        if (key == 33) r.top_line = std::max(0, r.top_line - page);  // Page Up
                        else if (key == 34)                                          // Page Down
                            r.top_line =
                                std::clamp(r.top_line + page, 0, std::max(r.line_count - 1, 0));
                        text_window_scrollbars(type);
                    },
                .list_mark_line = list_window_mark_line});
}

void sheet_begin_edit(int modifier)
{
    if (current_cell.item_code == 0) return;
    if (flag_test(flag::row_range_mode)) {
        if (modifier) sheet_command(SHEET_ROW_INSERT, 0);
        return;
    }
    if (sheet_edit_state > 0) sheet_edit_mode(0);
    current_cell.click_modifier = modifier;
    pending_cell = current_cell;
    post(SHEET_ENTER_CELL);
}

void sheet_click_cell(int modifier)
{
    // a plain click elsewhere ends a selected range; with a modifier it acts on the range
    if (flag_test(flag::row_range_mode) && modifier == 0) {
        flag_clear(flag::row_range_mode);
        row_range = row_range_state{};
    }
    pending_cell = hit_cell;
    const bool same = current_cell.item_code == hit_cell.item_code &&
                      current_cell.value_field == hit_cell.value_field &&
                      current_cell.in_head == hit_cell.in_head;
    if (!same) {
        if (current_cell.item_code && current_cell.modified) {
            // the edited value is handed back first; the click's cell follows
            post(SHEET_ENTER_CELL);
            return;
        }
        // the cell left is drawn plain again
        const sheet_cell_state left = current_cell;
        current_cell.item_code = 0;
        redraw_line_of(left);
        sheet_take_pending_cell(2);
    }
    const sheet_cell_state& c = current_cell;
    if (c.item_code == 0) return;
    const int kind = c.item_code & SHEET_KIND_MASK;
    if (c.value_kind == VALUE_NONE) {
        if (kind == CELL_LABEL && c.cell_first != 0) return;
        sheet_begin_edit(modifier);
        return;
    }
    // a number or text that edits on a click hands itself back when clicked again
    if (same && (kind == CELL_CLICK_NUMBER || kind == CELL_CLICK_TEXT) && sheet_edit_state == 0)
        sheet_begin_edit(0);
}

int sheet_hit_text(int row, int column, sheet_cell_state& cell)
{
    cell = sheet_cell_state{};
    const int head = sheet_window_type == 3 ? sheet_head_record.line_count : 0;
    if (row < 0 || column < 0) return 0;
    if (row < head) return text_window_field_at(cell, SHEET_HEAD, row, column, 0);
    return text_window_field_at(cell, sheet_window_type, row - head, column, 0);
}

void sheet_right_press(int type, int x, int y, bool hit)
{
    const int kind = hit ? hit_cell.item_code & SHEET_KIND_MASK : 0;
    const bool range_on = flag_test(flag::row_range_mode);
    if ((kind == CELL_BUTTON || kind == CELL_BUTTON_BLANKED) && !range_on) {
        sheet_click_cell(3);
        return;
    }
    if (type == 3 && flag_test(flag::sheet_mode_1)) {
        if (hit && !is_row_item(hit_cell) && !range_on) sheet_click_cell(3);
        call_if(sheet_level_service.popup, x, y);
        return;
    }
    sheet_end_row_select();
}

void sheet_click_at(int row, int column, int modifier, int right)
{
    if (sheet_callback_running) return;
    const bool hit = sheet_hit_text(row, column, hit_cell) != 0;
    if (right) {
        const text_window_record& r = record_of(sheet_window_type);
        sheet_right_press(sheet_window_type, column * std::max(r.char_width, 1),
                          row * std::max(r.line_height, 1), hit);
        return;
    }
    if (hit) sheet_click_cell(modifier);
}

std::string sheet_render()
{
    std::string out;
    // while a cell is reported its callback may refill the sheet: the cell is shown where
    // it is found again
    sheet_cell_state shown = current_cell;
    if (!shown.item_code && sheet_callback_running && reported_state.item_code) {
        shown = reported_state;
        if (!text_window_find_field(shown)) shown.item_code = 0;
    }
    auto add = [&](text_window_record& r, int slot, bool head) {
        const char* text = text_record_text(r, slot);
        std::string line = text ? text : "";
        const sheet_cell_state& c = shown;
        if (c.item_code && c.cell_line == slot && (c.in_head != 0) == head) {
            if (int(line.size()) < c.cell_end) line.resize(std::size_t(c.cell_end), ' ');
            line.insert(std::size_t(c.cell_end), "]");
            line.insert(std::size_t(c.cell_first), "[");
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line;
        out += '\n';
    };
    if (sheet_window_type == 3)
        for (int k = 0; k < sheet_head_record.line_count; ++k) add(sheet_head_record, k, true);
    text_window_record& body = record_of(sheet_window_type);
    for (int k = 0; k < body.line_count; ++k) add(body, k, false);
    return out;
}
