#include "app/sheet_typing.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/command_line.h"
#include "app/history.h"
#include "app/main_loop.h"
#include "app/spreadsheet_levels.h"
#include "output/sheet_cells.h"
#include "output/text_window.h"
#include "platform/gdi.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/name_index.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/qdl_command_line.h"
#include "runtime/service_tables.h"
#include "messages/spreadsheet.h"

namespace {

bool blank(const char* text)
{
    for (const char* p = text; *p; ++p)
        if (*p != ' ' && *p != '\t') return false;
    return true;
}

// The line waits until the cell edit has closed (pending action 107); the cell code compares
// it with the text it showed for the cell.
void defer(const char* text)
{
    std::snprintf(sheet_edit_text, sizeof sheet_edit_text, "%s", text);
    pending_action = 107;
}

// Whether a word of a typed text names something that does a job rather than give a value: a
// command without a result (print, first_order, EBR ...) or a function of the language.
bool names_a_command(const std::string& word)
{
    const int n = symbol_find_word(word.c_str());
    if (n < 0) return false;  // a variable
    if (n >= 0x2000 || size_t(n) >= rt_defs.descriptors.size()) return true;
    return (rt_defs.descriptors[size_t(n)].result_flags & 3) == 0;
}

// A value for a number cell: a text that changes nothing when it is worked out. An
// assignment ("=", "+=", ...), "++" or "--" outside a string, or a word that names a command
// make the line a command even while a cell is current: "b = 7" sets b, never the cell.
bool plain_value_text(const char* text)
{
    bool quoted = false;
    for (const char* p = text; *p; ++p) {
        if (*p == '"' && (p == text || p[-1] != '\\')) quoted = !quoted;
        if (quoted) continue;
        if (std::isdigit(static_cast<unsigned char>(*p)) || (*p == '.' && p[1] != '.')) {
            // a number, its exponent included ("1e-3")
            while (std::isalnum(static_cast<unsigned char>(p[1])) || p[1] == '.' ||
                   ((p[1] == '-' || p[1] == '+') && (*p == 'e' || *p == 'E')))
                ++p;
            continue;
        }
        if (std::isalpha(static_cast<unsigned char>(*p)) || *p == '_') {
            const char* q = p;
            while (std::isalnum(static_cast<unsigned char>(q[1])) || q[1] == '_') ++q;
            if (names_a_command(std::string(p, size_t(q - p + 1)))) return false;
            p = q;
            continue;
        }
        if ((p[0] == '+' && p[1] == '+') || (p[0] == '-' && p[1] == '-')) return false;
        if (*p != '=') continue;
        if (p[1] == '=') {
            ++p;  // "==" compares
            continue;
        }
        if (p == text || std::strchr("<>!", p[-1]) == nullptr) return false;
    }
    return true;
}

// Whether a text typed over the current cell is a command for after the edit rather than a
// value for the cell, as spreadsheet_route_line takes it when it is entered.
bool typed_command(const char* line)
{
    if (current_cell.value_kind == VALUE_TEXT) {
        const int format_bits = (current_cell.item_code & SHEET_KIND_MASK) >> 11;
        if (blank(line) || line[0] == '"' || format_bits == 3) return false;
        return qdl_compile_check(line) == 0;
    }
    return *line && !plain_value_text(line);
}

bool echo_shown = false;  // the current cell shows typed text rather than its value

// The current cell drawn again from its value, over what its echo showed.
void redraw_current_cell()
{
    echo_shown = false;
    call_if(text_sheet_service.redraw_cell_or_frame);
}

}  // namespace

void store_cell_text(const char* text)
{
    pending_action = 0;
    char work[HISTORY_LINE];
    std::snprintf(work, sizeof work, "%s", text ? text : "");
    str_trim_quotes(work);
    const int width = std::min(current_cell.cell_width, SHEET_TEXT_MAX);
    if (int(std::strlen(work)) > width) {
        work[std::max(width, 0)] = '\0';
        report_error(msg_cell_text_cut);
    }
    std::snprintf(sheet_edit_text, sizeof sheet_edit_text, "%s", work);
    sheet_format_current();
    current_cell.modified = 1;
    pending_action = 106;
}

namespace {

// Takes the line for the current cell, or defers it as a command for after the edit; 0 when
// it is no cell's.
int route_line(const char* text)
{
    if (sheet_depth == 0 || pending_action != 106 || current_cell.item_code == 0) return 0;
    const char* line = text ? text : "";
    const int kind = current_cell.value_kind;
    if (dispatcher.prompt_state > 0 || flag_test(flag::row_range_mode) || kind == VALUE_NONE) {
        if (*line) defer(line);
        return 1;
    }
    if (kind == VALUE_TEXT) {
        const int format_bits = (current_cell.item_code & SHEET_KIND_MASK) >> 11;
        if (blank(line) || line[0] == '"' || format_bits == 3) store_cell_text(line);
        else if (qdl_compile_check(line) == 0) defer(line);  // a command: it runs afterwards
        else store_cell_text(line);
        return 1;
    }
    if (!*line) return 1;
    if (!plain_value_text(line)) {
        // a command typed while the cell is current: it runs once the edit has closed
        defer(line);
        return 1;
    }
    value_temp v;
    const int rc = qdl_evaluate_text(line, v);
    if (rc != 0) {
        // not a value: the line is a command for after the edit, or its error is shown
        if (dispatcher.prompt_state >= 0 && rc != -76) {
            defer(line);
        } else {
            report_error(rc);
            pending_action = 0;
        }
        return 1;
    }
    if (kind == VALUE_DOUBLE) {
        if (v.kind != qdl::KIND_INT && v.kind != qdl::KIND_DOUBLE) return 1;
        current_cell.cell_value.d = v.kind == qdl::KIND_INT ? double(v.int_value) : v.real_value;
    } else {
        if (v.kind != qdl::KIND_INT) return 1;  // an int cell takes an int only
        const int low = current_cell.cell_width < 5 ? -99 : -9999;
        const int high = current_cell.cell_width < 5 ? 999 : 99999;
        if (v.int_value < low || v.int_value > high) return 1;
        current_cell.cell_value.i = v.int_value;
    }
    sheet_format_current();
    current_cell.modified = 1;
    return 1;
}

}  // namespace

int spreadsheet_route_line(const char* text)
{
    const int routed = route_line(text);
    // a value typed into a cell is the cell's, not a command line: History keeps the lines
    // that run as commands (a deferred one runs once the edit has closed)
    if (routed && pending_action != 107) history_forget_pending();
    return routed;
}

int sheet_echo_offset(int caret, int text_length, int cell_width, int offset)
{
    if (cell_width <= 0) return 0;
    if (caret >= offset && caret - offset >= cell_width) offset = caret - cell_width + 1;
    if (caret < offset) offset = caret;
    while (offset > 0 && text_length - offset < cell_width) --offset;
    while (caret - offset >= cell_width) ++offset;
    return offset;
}

void sheet_echo_edit()
{
    static int offset = 0;
    const sheet_cell_state& c = current_cell;
    if (!c.item_code || c.value_kind == VALUE_NONE || command_prompt_state != 0) return;
    text_window_record& r = c.in_head ? sheet_head_record : text_windows[sheet_window_type];
    const int width = c.cell_width > 0 ? c.cell_width : c.cell_end - c.cell_first;
    if (!r.dc || width <= 0) return;
    std::string text = command_box_text().substr(0, 256);
    // a cell shows its value, or the value being typed into it, never a command line
    if (typed_command(text.c_str())) {
        if (echo_shown) redraw_current_cell();
        return;
    }
    const int caret = std::clamp(command_box_caret(), 0, int(text.size()));
    offset = sheet_echo_offset(caret, int(text.size()), width, offset);
    std::string shown = text.substr(std::min<size_t>(offset, text.size()), width);
    shown.resize(width, ' ');
    const int x = r.left_margin + (c.cell_first - r.first_column) * r.char_width;
    const int y = r.top_margin + (c.in_head ? c.cell_line : c.screen_row) * r.line_height;
    const int old_mode = plat_set_bk_mode(r.dc, PLAT_OPAQUE);
    plat_text_out(r.dc, x, y + r.baseline, shown.c_str(), width);
    plat_set_bk_mode(r.dc, PLAT_TRANSPARENT);
    plat_text_out(r.dc, x + (caret - offset) * r.char_width, y + r.baseline, "_", 1);
    plat_set_bk_mode(r.dc, old_mode);
    echo_shown = true;
}

void sheet_echo_end()
{
    if (echo_shown) redraw_current_cell();
}
