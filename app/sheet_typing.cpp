#include "app/sheet_typing.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/history.h"
#include "app/main_loop.h"
#include "app/spreadsheet_levels.h"
#include "output/sheet_cells.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/qdl_command_line.h"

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

int spreadsheet_route_line(const char* text)
{
    if (sheet_depth == 0 || pending_action != 106 || current_cell.item_code == 0) return 0;
    const char* line = text ? text : "";
    const int kind = current_cell.value_kind;
    if (prompt_state > 0 || flag_test(flag::row_range_mode) || kind == VALUE_NONE) {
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
    value_temp v;
    const int rc = qdl_evaluate_text(line, v);
    if (rc != 0) {
        // not a value: the line is a command for after the edit, or its error is shown
        if (prompt_state >= 0 && rc != -76) {
            defer(line);
        } else {
            report_error(rc);
            pending_action = 0;
        }
        return 1;
    }
    if (kind == VALUE_DOUBLE) {
        if (v.kind != 1 && v.kind != 2) return 1;
        current_cell.cell_value.d = v.kind == 1 ? double(v.int_value) : v.real_value;
    } else {
        if (v.kind != 1) return 1;  // an int cell takes an int only
        const int low = current_cell.cell_width < 5 ? -99 : -9999;
        const int high = current_cell.cell_width < 5 ? 999 : 99999;
        if (v.int_value < low || v.int_value > high) return 1;
        current_cell.cell_value.i = v.int_value;
    }
    sheet_format_current();
    current_cell.modified = 1;
    return 1;
}
