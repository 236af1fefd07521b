// The spreadsheet of the lens's image-evaluation parameters (the extended-object image).
#pragma once

struct sheet_event;

// Opens the sheet with its twelve rows; 0 or a negative message number.
int image_eval_sheet_open();
// The callback: fills, edits and closes the sheet over the lens's record; the lens is taken
// as a checkpoint when it opens (not again when it was closed to be opened again at once)
// and read back when it is cancelled.
int image_eval_sheet(sheet_event* event);
// Prints the twelve rows from the record.
void image_eval_sheet_rows();
