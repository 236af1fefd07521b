// The steps the optimiser's list sheets (variables, rays, operand definitions) share when
// they open and close: the sheet's own condition flag, its entry block with the context
// letter, the clipboard flag, the fixed head lines, the blank rows dropped on closing and the
// lens checkpoint.
#pragma once

#include "optim/opt_sheet_frame.h"

// Condition flags of the optimiser's list sheets.
namespace opt_list_flag {
enum : int {
    clipboard = 16,
    variables_open = 30,
    rays_open = 31,
    operand_defs_open = 33,
};
}

struct opt_list_sheet {
    int open_flag;   // set from the opening to the real close
    int block_flag;  // the entry block the sheet keeps open (opt_flag)
    char letter;     // the call context letter of the block
    int close_code;  // the code that closes the block (opt_close_code)
    int head_lines;  // fixed lines at the top
    void (*rows)();  // prints the sheet
    int (*purge)();  // drops the blank rows
};

// Event 8 after the sheet's own opening steps: the flags, the context letter, the head lines
// and the rows; the end of the fill's result.
int opt_list_sheet_fill(const opt_list_sheet& s, bool clipboard_holds_rows);
// Event 7: the blank rows are dropped, the block closed and the checkpoint kept (covered),
// restored or dropped. True when the sheet really closes.
bool opt_list_sheet_close(const opt_list_sheet& s, opt_sheet_checkpoint& c, int close_code);
