// Lines typed while a spreadsheet cell is being edited: a value goes into a number cell, a
// text into a text cell, anything else waits until the edit has closed and then runs.
#pragma once

// Takes the pending command line when the current cell is being edited (pending action 106):
// 1 when the cell took it (nothing is to run now), 0 when it runs as a command line.
int spreadsheet_route_line(const char* text);
// Stores a typed text into the current text cell (cut to its width, reported with -115).
void store_cell_text(const char* text);

// The first text column shown in a cell of cell_width columns so that the caret is on it: from
// the offset of the last echo, moved as little as keeps the caret inside the cell, and back as
// far as the text fills the cell.
int sheet_echo_offset(int caret, int text_length, int cell_width, int offset);
// Shows the command box's text inside the current cell while it is typed, the caret as an
// underscore; nothing without a current cell that takes a value, or during an argument prompt.
// A text that is a command rather than a value shows the cell's value instead.
void sheet_echo_edit();
// After a typed line has gone (run, or taken by the cell): a cell that still shows the echo of
// typing shows its value again.
void sheet_echo_end();
