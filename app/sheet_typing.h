// Lines typed while a spreadsheet cell is being edited: a value goes into a number cell, a
// text into a text cell, anything else waits until the edit has closed and then runs.
#pragma once

// Reported when a typed text is longer than its cell (the text is cut).
constexpr int msg_cell_text_cut = -115;

// Takes the pending command line when the current cell is being edited (pending action 106):
// 1 when the cell took it (nothing is to run now), 0 when it runs as a command line.
int spreadsheet_route_line(const char* text);
// Stores a typed text into the current text cell (cut to its width, reported with -115).
void store_cell_text(const char* text);
