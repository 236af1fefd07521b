/*
 * Holds the service table of the spreadsheet layer and the steps that the list sheets share. The
 * covered flag links the two checkpoint steps: a close by covering sets it, and the next open
 * clears it and keeps the snapshot already taken.
 */
#include "optim/opt_sheet_frame.h"

#include <algorithm>
#include <cstdio>

#include "lens/lens_file_services.h"
#include "runtime/service_tables.h"

opt_sheet_services opt_sheet_service;

void opt_sheet_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, opt_sheet_service, VK_ENTRY(begin), VK_ENTRY(set_flag), VK_ENTRY(set_cursor),
                  VK_ENTRY(set_columns), VK_ENTRY(close), VK_ENTRY(end_spreadsheet),
                  VK_ENTRY(end_output_block), VK_ENTRY(refresh_word));
}

bool opt_checkpoint_open(opt_sheet_checkpoint& c)
{
    if (c.covered) {
        c.covered = 0;
        return false;
    }
    call_if(lens_file_service.snapshot_save, c.name);
    return true;
}

bool opt_checkpoint_close(opt_sheet_checkpoint& c, int close_code)
{
    if (close_code == SHEET_COVERED) {
        c.covered = 1;
        return false;
    }
    c.covered = 0;
    call_if(lens_file_service.snapshot_restore, c.name,
            close_code == SHEET_CLOSE_ABANDONED ? 1 : 0);
    return true;
}

int opt_checkpoint_unchanged(const opt_sheet_checkpoint& c)
{
    return call_or(lens_file_service.snapshot_unchanged, 1, c.name);
}

// A last row before the first is not a range, so row_count + 1 rows are taken: first_row 2,
// last_row -1 and row_count 3 give 4 rows from 2, while rows 4 to 6 give 3.
void opt_sheet_range(const sheet_event& e, int* first, int* count)
{
    *first = std::max(e.first_row, 0);
    *count = e.last_row >= *first ? e.last_row - *first + 1 : e.row_count + 1;
    *count = std::max(*count, 1);
}

int opt_sheet_refill(void (*rows)())
{
    call_if(opt_sheet_service.end_spreadsheet);
    rows();
    return call_or(opt_sheet_service.end_output_block, 0);
}

void opt_sheet_cell_text(sheet_event* e, const char* text)
{
    // The buffer needs 256 bytes; longer text is cut to 255 characters.
    if (e->value.text) std::snprintf(const_cast<char*>(e->value.text), 256, "%s", text);
}

double opt_sheet_value(const sheet_event& e)
{
    return e.value_kind == VALUE_INT ? e.value.i : e.value.d;
}
