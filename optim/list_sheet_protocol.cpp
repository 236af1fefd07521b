/*
 * Opens and closes a list sheet from its opt_list_sheet record: the flags and block are set before
 * the rows print, and closing undoes them.
 */
#include "optim/list_sheet_protocol.h"

#include "optim/opt_blocks.h"
#include "runtime/flags.h"
#include "runtime/service_tables.h"

int opt_list_sheet_fill(const opt_list_sheet& s, bool clipboard_holds_rows)
{
    flag_set(s.open_flag);
    opt_block_open(s.block_flag, s.letter);
    if (clipboard_holds_rows) flag_set(opt_list_flag::clipboard);
    else flag_clear(opt_list_flag::clipboard);
    call_if(opt_sheet_service.set_columns, s.head_lines);
    s.rows();
    return call_or(opt_sheet_service.end_output_block, 0);
}

bool opt_list_sheet_close(const opt_list_sheet& s, opt_sheet_checkpoint& c, int close_code)
{
    s.purge();
    opt_block_close(s.close_code, 0);
    // A refused close leaves the open flag set, though the block is already closed.
    if (!opt_checkpoint_close(c, close_code)) return false;
    flag_clear(s.open_flag);
    return true;
}
