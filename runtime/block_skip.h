// The lines of a table block whose opening line was refused. A block of table lines (the
// variables, operands, ray sets, spot-diagram sets, configuration items) runs between its
// opening line and END; when the opening line is refused, the lines that follow it up to END
// would otherwise change the table that is already there one by one (a line command outside
// its block opens and closes the block around itself), and END would be an unknown name.
// They are skipped instead, and the skip is reported in one line.
#pragma once

// The running command opened a block and was refused: the lines that follow at the same
// level of command strings, up to and including END, are skipped.
void block_opening_refused();

// Called before a line runs: true when the line belongs to a refused block and was skipped.
// A line at an outer level (the source of the block has ended without END) ends the skip
// and runs.
bool block_line_skipped(const char* text);
